#pragma once

// Carries out what the tool sends in its command scripts on the emulated target table: legacy
// command lines in order, or one JSON document. Between "aclatch" and "acunlatch" commands are
// checked on arrival but held, and carried out in order at the unlatch.

#include "radar_emulator/json_command.hpp"
#include "radar_emulator/legacy_command.hpp"
#include "radar_emulator/target_table.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rts::emulator {

enum class CommandKind { LEGACY, JSON, SYNC };

// "legacy", "json", "sync": the names in the command log.
std::string_view command_kind_name(CommandKind kind);

struct ExecutedCommand {
    CommandKind kind = CommandKind::LEGACY;
    std::string text;
    // Emulator times (s): when the command arrived and when it took effect (later for latched ones).
    double received_s = 0.0;
    double executed_s = 0.0;
};

// A target state as a command set it: the position received (a value the command left out keeps
// the target's own), in metres in the emulator's frame, at the emulator time it took effect.
struct AppliedTargetState {
    int target_id = 0;
    double applied_s = 0.0;
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
};

struct InterpreterSettings {
    // The JSON global reset is ignored; per-ID entries still stop targets.
    bool ignore_json_reset = false;
    // Every reset and deactivation is ignored, so the tool sees a radar that does not clear.
    bool never_clear = false;
};

struct InterpreterCounters {
    std::uint64_t executed = 0;
    std::uint64_t unknown = 0;
    std::uint64_t malformed = 0;
    // Resets and deactivations left undone by the settings.
    std::uint64_t ignored_clears = 0;
};

class CommandInterpreter {
public:
    using Listener = std::function<void(const ExecutedCommand&)>;
    using StateListener = std::function<void(const AppliedTargetState&)>;

    explicit CommandInterpreter(TargetTable& table, InterpreterSettings settings = {});

    // Called for every command carried out, in the order they take effect.
    void set_listener(Listener listener) { listener_ = std::move(listener); }
    // Called for every target state that a command carrying a position (range, azimuth or
    // altitude) sets, legacy or JSON, as it takes effect.
    void set_state_listener(StateListener listener) { state_listener_ = std::move(listener); }

    // One command-script text received at emulator time `now_s`: a JSON document, or legacy
    // commands one per line (blank lines skipped, a text cut at its first NUL byte).
    void execute_script(std::string_view text, double now_s);
    // The same for a script that arrived at `received_s` and is carried out only now (a slow link).
    void execute_script(std::string_view text, double received_s, double now_s);

    bool latched() const { return latched_; }
    std::size_t held_count() const { return held_.size(); }
    const InterpreterCounters& counters() const { return counters_; }

private:
    struct HeldCommand {
        CommandKind kind;
        std::string text;
        double received_s;
        // Exactly one of the two is used, by `kind`.
        LegacyCommand legacy;
        JsonCommandDocument json;
    };

    void receive_legacy_line(std::string_view line, double received_s, double now_s);
    void receive_json(std::string_view text, double received_s, double now_s);
    void unlatch(const std::string& text, double received_s, double now_s);

    void carry_out_legacy(const LegacyCommand& command, const std::string& text, double received_s, double now_s);
    void carry_out_json(const JsonCommandDocument& document, const std::string& text, double received_s, double now_s);
    void apply_target_state(const LegacyCommand& command, double now_s);
    void apply_json_entry(const JsonTargetEntry& entry, double now_s);
    // Sets the active flag unless that would deactivate an existing target while clears are refused
    // (a target that a command creates inactive is no clear).
    void request_active(EmulatedTarget& target, bool existed, bool active, double now_s);
    // False (and counted, logged) when clears are refused.
    bool clear_allowed(std::string_view what);
    void report(CommandKind kind, const std::string& text, double received_s, double now_s);
    void report_state(const EmulatedTarget& target, double now_s);

    TargetTable& table_;
    InterpreterSettings settings_;
    InterpreterCounters counters_;
    Listener listener_;
    StateListener state_listener_;
    bool latched_ = false;
    std::vector<HeldCommand> held_;
};

}  // namespace rts::emulator
