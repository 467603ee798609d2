#pragma once

// One JSON command document taken apart: the target entries of "TGTS" and the global "CMD". Values
// keep the units of the wire: metres, degrees, metres per second, degrees per second, seconds.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rts::emulator {

struct JsonTargetEntry {
    int target_id = 0;
    // "a" and "t" (1/0 or true/false).
    std::optional<bool> active;
    std::optional<bool> traceable;
    // "CMD" of the entry: "CONTINUE" or "STOP" (any case).
    std::optional<bool> cmd_continue;
    std::optional<double> range_m;             // "R"
    std::optional<double> azimuth_deg;         // "NAZ"
    std::optional<double> ground_speed_mps;    // "GV"
    std::optional<double> vertical_speed_mps;  // "VV"
    std::optional<double> heading_deg;         // "H"
    std::optional<double> altitude_m;          // "A"
    std::optional<double> turn_rate_dps;       // "TR", positive toward West
    std::optional<double> turn_duration_s;     // "TD"
};

struct JsonCommandDocument {
    std::vector<JsonTargetEntry> entries;
    // What is wrong with each entry that was left out.
    std::vector<std::string> entry_errors;
    // The global "CMD", as written.
    std::optional<std::string> global_cmd;
};

struct JsonParseError {
    std::string reason;
};

using JsonParseResult = std::variant<JsonCommandDocument, JsonParseError>;

// True when the text looks like a JSON document rather than legacy commands.
bool looks_like_json(std::string_view text);

// A document is an object with a "TGTS" array, a "CMD" text, or both; anything else is an error.
// A bad entry is left out and described in `entry_errors`; the other entries still count.
JsonParseResult parse_json_command(std::string_view text);

}  // namespace rts::emulator
