#pragma once

// One line of the legacy command language taken apart: the command word, the target id, the five
// state values (a "*" leaves a value absent) and the qualifiers.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace rts::emulator {

enum class LegacyCommandKind {
    TGTINIT,
    // "tgtset ID ...": full when all five values are given, selective otherwise.
    TGTSET,
    // "tgtset" followed by qualifiers only: applies to every target ("tgtset /-s").
    TGTSET_ALL,
    TGTRESET,
    PAUSE,
    CONTINUE,
    ACLATCH,
    ACUNLATCH,
    RESET,
    // "name=value" settings such as "mex.t_rows=80": accepted, no effect.
    SETTING,
};

// Indices into `LegacyCommand::values`, in the order of the command line.
enum LegacyValue : std::size_t { RANGE_NM = 0, AZIMUTH_DEG, SPEED_FPS, HEADING_DEG, ALTITUDE_FT, VALUE_COUNT };

struct LegacyCommand {
    LegacyCommandKind kind = LegacyCommandKind::PAUSE;
    int target_id = -1;
    std::array<std::optional<double>, VALUE_COUNT> values;
    // Qualifiers: "/s" "/-s", "/t" "/-t", "/r"; absent when not given.
    std::optional<bool> active;
    std::optional<bool> traceable;
    bool restart = false;
};

struct LegacyParseError {
    enum class Kind { UNKNOWN, MALFORMED };
    Kind kind = Kind::MALFORMED;
    std::string reason;
};

using LegacyParseResult = std::variant<LegacyCommand, LegacyParseError>;

// One line without its line end. Words are separated by blanks; the command word is matched
// without regard to case. An unknown command word is UNKNOWN; a known one with bad fields is
// MALFORMED.
LegacyParseResult parse_legacy_command(std::string_view line);

}  // namespace rts::emulator
