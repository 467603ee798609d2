/*
 * Takes script text apart into one JSON document or a series of legacy lines, parses each and
 * changes the target table accordingly. What does not parse is counted and logged on arrival; what
 * does is either held while latched or carried out at once. Carrying out first advances the table
 * to the current time, then applies the change, then tells the listener. Requests that would clear
 * or deactivate targets pass through the settings first and may be refused.
 */
#include "radar_emulator/command_interpreter.hpp"

#include "radar_emulator/emulator_logger.hpp"

#include <algorithm>
#include <cctype>

namespace rts::emulator {

namespace {

// The result is a view into the caller's text and lives no longer than it. The casts are needed
// because isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Range and azimuth are one polar position: a command that gives one of them keeps the other.
void set_position(EmulatedTarget& target, const std::optional<double>& range_m,
                  const std::optional<double>& azimuth_rad) {
    // Without this return, a command with neither value would send x and y through polar form and
    // back, with rounding. Given azimuth 90 degrees alone, a target at x = 1000, y = 0 moves to x
    // = 0, y = 1000.
    if (!range_m && !azimuth_rad) return;
    target.set_polar(range_m.value_or(target.range_m()), azimuth_rad.value_or(target.azimuth_rad()));
}

std::optional<double> scaled(const std::optional<double>& value, double factor) {
    if (!value) return std::nullopt;
    return *value * factor;
}

}  // namespace

std::string_view command_kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::LEGACY:
            return "legacy";
        case CommandKind::JSON:
            return "json";
        case CommandKind::SYNC:
            return "sync";
    }
    // Reached only by a value outside the enum.
    return "legacy";
}

CommandInterpreter::CommandInterpreter(TargetTable& table, InterpreterSettings settings)
    : table_(table), settings_(settings) {}

void CommandInterpreter::execute_script(std::string_view text, double now_s) {
    execute_script(text, now_s, now_s);
}

void CommandInterpreter::execute_script(std::string_view text, double received_s, double now_s) {
    // The cut comes before the JSON test, so neither parser sees what follows the NUL.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (looks_like_json(text)) {
        receive_json(trimmed(text), received_s, now_s);
        return;
    }
    while (!text.empty()) {
        const auto end = text.find('\n');
        // With no line feed left, substr takes the whole rest. Trimming also removes the CR of a
        // CR LF ending.
        const std::string_view line = trimmed(text.substr(0, end));
        if (!line.empty()) receive_legacy_line(line, received_s, now_s);
        // Needed for the last line: npos + 1 wraps to 0, so nothing would be removed and the loop
        // would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

void CommandInterpreter::receive_legacy_line(std::string_view line, double received_s, double now_s) {
    // An owned copy, because a held command outlives the buffer that `line` points into.
    const std::string text(line);
    const auto parsed = parse_legacy_command(line);
    if (const auto* error = std::get_if<LegacyParseError>(&parsed)) {
        if (error->kind == LegacyParseError::Kind::UNKNOWN) {
            ++counters_.unknown;
            emulator_logger().warning("Unknown command '{}': {}.", loggable(text), loggable(error->reason));
        } else {
            ++counters_.malformed;
            emulator_logger().warning("Malformed command '{}': {}.", loggable(text), loggable(error->reason));
        }
        return;
    }
    const auto& command = std::get<LegacyCommand>(parsed);
    // Must be tested before `latched_`, or the unlatch would itself be held and nothing could
    // release the list.
    if (command.kind == LegacyCommandKind::ACUNLATCH) {
        unlatch(text, received_s, now_s);
        return;
    }
    if (command.kind == LegacyCommandKind::ACLATCH) {
        // Latches do not nest: a second one keeps the held list, and a single unlatch releases all
        // of it.
        if (latched_) emulator_logger().info("aclatch while already latched: {} commands stay held.", held_.size());
        latched_ = true;
        report(CommandKind::LEGACY, text, received_s, now_s);
        return;
    }
    if (latched_) {
        // The parsed command is stored, so its errors were already counted on arrival and only its
        // effect waits for the unlatch.
        held_.push_back(HeldCommand{CommandKind::LEGACY, text, received_s, command, {}});
        return;
    }
    carry_out_legacy(command, text, received_s, now_s);
}

void CommandInterpreter::receive_json(std::string_view text, double received_s, double now_s) {
    const std::string copy(text);
    auto parsed = parse_json_command(text);
    if (const auto* error = std::get_if<JsonParseError>(&parsed)) {
        ++counters_.malformed;
        emulator_logger().warning("Malformed JSON command ({}): {}", error->reason, loggable(copy));
        return;
    }
    auto& document = std::get<JsonCommandDocument>(parsed);
    // A bad entry costs only itself; the rest of the document is still carried out or held.
    for (const auto& problem : document.entry_errors) {
        ++counters_.malformed;
        emulator_logger().warning("Malformed JSON target entry left out: {}.", loggable(problem));
    }
    if (latched_) {
        held_.push_back(HeldCommand{CommandKind::JSON, copy, received_s, {}, std::move(document)});
        return;
    }
    carry_out_json(document, copy, received_s, now_s);
}

void CommandInterpreter::unlatch(const std::string& text, double received_s, double now_s) {
    latched_ = false;
    // Moved out first: a held command cannot latch again, but the list must not change under the loop.
    std::vector<HeldCommand> held;
    held.swap(held_);
    if (!held.empty()) emulator_logger().debug("acunlatch: carrying out {} held commands.", held.size());
    // Held commands take effect at the unlatch time but keep their own arrival time: one received
    // at 10.0 s and released at 12.5 s is reported with both.
    for (const auto& command : held) {
        if (command.kind == CommandKind::JSON) {
            carry_out_json(command.json, command.text, command.received_s, now_s);
        } else {
            carry_out_legacy(command.legacy, command.text, command.received_s, now_s);
        }
    }
    // Reported last, so the listener sees the released commands before the unlatch that released
    // them.
    report(CommandKind::LEGACY, text, received_s, now_s);
}

void CommandInterpreter::carry_out_legacy(const LegacyCommand& command, const std::string& text, double received_s,
                                          double now_s) {
    // Must come before any change: the time up to now is flown with the old speed and heading, and
    // the new values count from now on.
    table_.advance_to(now_s);
    switch (command.kind) {
        case LegacyCommandKind::TGTINIT:
        case LegacyCommandKind::TGTSET:
            apply_target_state(command, now_s);
            break;
        case LegacyCommandKind::TGTSET_ALL:
            // The active and traceable parts are independent: a refused deactivation still lets
            // the traceable flag through.
            if (command.active) {
                if (*command.active) {
                    table_.activate_all(now_s);
                } else if (clear_allowed(text)) {
                    table_.deactivate_all(now_s);
                }
            }
            if (command.traceable) table_.set_traceable_all(*command.traceable);
            break;
        case LegacyCommandKind::TGTRESET:
            // A refused reset leaves only the switch, so it is still reported and counted as
            // executed.
            if (!clear_allowed(text)) break;
            // The id -1 stands for every target.
            if (command.target_id == -1) {
                table_.clear();
            } else {
                table_.remove(command.target_id);
            }
            break;
        case LegacyCommandKind::PAUSE:
            table_.pause(now_s);
            emulator_logger().info("Paused: targets hold their positions.");
            break;
        case LegacyCommandKind::CONTINUE:
            table_.resume(now_s);
            emulator_logger().info("Continued.");
            break;
        case LegacyCommandKind::RESET:
            if (!clear_allowed(text)) break;
            table_.clear();
            // A reset also ends a pause, so targets set afterwards move.
            table_.resume(now_s);
            emulator_logger().info("Reset: all targets cleared.");
            break;
        case LegacyCommandKind::SETTING:
            emulator_logger().info("Setting '{}' accepted (no effect).", loggable(text));
            break;
        // receive_legacy_line deals with both before this point, so they have no work here.
        case LegacyCommandKind::ACLATCH:
        case LegacyCommandKind::ACUNLATCH:
            break;
    }
    report(CommandKind::LEGACY, text, received_s, now_s);
}

void CommandInterpreter::apply_target_state(const LegacyCommand& command, double now_s) {
    // Must be looked up before find_or_create, after which the target exists in any case.
    const bool existed = table_.find(command.target_id) != nullptr;
    EmulatedTarget& target = table_.find_or_create(command.target_id, now_s);
    const auto& values = command.values;
    set_position(target, scaled(values[RANGE_NM], NM_TO_M), scaled(values[AZIMUTH_DEG], DEG_TO_RAD));
    if (values[SPEED_FPS]) target.ground_speed_mps = *values[SPEED_FPS] * FPS_TO_MPS;
    // A heading of -90 degrees is stored as 270 degrees in radians, and 450 as 90.
    if (values[HEADING_DEG]) target.heading_rad = normalize_angle_rad(*values[HEADING_DEG] * DEG_TO_RAD);
    if (values[ALTITUDE_FT]) target.z_m = *values[ALTITUDE_FT] * FT_TO_M;
    // The legacy language has no turn or climb: between updates a target flies level and straight.
    target.turn_rate_rad_s = 0.0;
    target.turn_remaining_s.reset();
    // TGTSET leaves the vertical speed alone, so a climb set by a JSON command goes on through it.
    if (command.kind == LegacyCommandKind::TGTINIT) target.vertical_speed_mps = 0.0;
    // Comes after position and altitude are both set, so the listener gets the complete new state.
    // A command with only speed or heading reports none.
    if (values[RANGE_NM] || values[AZIMUTH_DEG] || values[ALTITUDE_FT]) report_state(target, now_s);

    if (command.kind == LegacyCommandKind::TGTINIT) {
        // TGTINIT fills in missing flags as true, whereas TGTSET changes only the flags it is
        // given.
        request_active(target, existed, command.active.value_or(true), now_s);
        target.traceable = command.traceable.value_or(true);
    } else {
        if (command.active) request_active(target, existed, *command.active, now_s);
        if (command.traceable) target.traceable = *command.traceable;
    }
    // Comes after the activation above, so that a target activated by this same command also
    // counts as active here.
    if (command.restart && target.active) target.active_since_s = now_s;
}

void CommandInterpreter::carry_out_json(const JsonCommandDocument& document, const std::string& text, double received_s,
                                        double now_s) {
    table_.advance_to(now_s);
    // A document that resets and updates at once means "start over with these".
    if (document.global_cmd) {
        if (equals_ignoring_case(*document.global_cmd, "reset")) {
            // Tested before clear_allowed, so a reset refused under both settings is counted once.
            if (settings_.ignore_json_reset) {
                ++counters_.ignored_clears;
                emulator_logger().info("JSON global reset ignored (--ignore-json-reset).");
            } else if (clear_allowed("JSON global reset")) {
                table_.clear();
                emulator_logger().info("JSON global reset: all targets cleared.");
            }
        } else {
            ++counters_.unknown;
            emulator_logger().warning("Unknown JSON global \"CMD\" '{}' ignored.", loggable(*document.global_cmd));
        }
    }
    // The entries are applied even when the reset was refused or the global command is unknown.
    for (const auto& entry : document.entries) apply_json_entry(entry, now_s);
    report(CommandKind::JSON, text, received_s, now_s);
}

void CommandInterpreter::apply_json_entry(const JsonTargetEntry& entry, double now_s) {
    const bool existed = table_.find(entry.target_id) != nullptr;
    EmulatedTarget& target = table_.find_or_create(entry.target_id, now_s);
    set_position(target, entry.range_m, scaled(entry.azimuth_deg, DEG_TO_RAD));
    if (entry.ground_speed_mps) target.ground_speed_mps = *entry.ground_speed_mps;
    if (entry.vertical_speed_mps) target.vertical_speed_mps = *entry.vertical_speed_mps;
    if (entry.heading_deg) target.heading_rad = normalize_angle_rad(*entry.heading_deg * DEG_TO_RAD);
    if (entry.altitude_m) target.z_m = *entry.altitude_m;
    // Each update describes the motion until the next one: without "TR" the target flies straight.
    target.turn_rate_rad_s = entry.turn_rate_dps.value_or(0.0) * DEG_TO_RAD;
    // A rate without a duration turns until the next update. With 3 degrees/s for 10 s,
    // dead_reckon turns the target by 30 degrees and then flies it straight. A duration without a
    // rate is dropped.
    target.turn_remaining_s = entry.turn_rate_dps ? entry.turn_duration_s : std::nullopt;
    if (entry.range_m || entry.azimuth_deg || entry.altitude_m) report_state(target, now_s);

    if (entry.active || entry.cmd_continue) {
        // Either flag can stop the target, and a missing one counts as true: active true with
        // cmd_continue false makes it inactive.
        request_active(target, existed, entry.active.value_or(true) && entry.cmd_continue.value_or(true), now_s);
    }
    if (entry.traceable) target.traceable = *entry.traceable;
}

void CommandInterpreter::request_active(EmulatedTarget& target, bool existed, bool active, double now_s) {
    // A target that is already inactive loses nothing, so the request is not counted as an ignored
    // clear.
    if (existed && !active && target.active && settings_.never_clear) {
        ++counters_.ignored_clears;
        emulator_logger().info("Deactivation of target {} ignored (--never-clear).", target.id);
        return;
    }
    TargetTable::set_active(target, active, now_s);
}

void CommandInterpreter::report_state(const EmulatedTarget& target, double now_s) {
    // Calling an empty std::function would throw, so having no listener is allowed.
    if (state_listener_) state_listener_(AppliedTargetState{target.id, now_s, target.x_m, target.y_m, target.z_m});
}

// Ask only when a clear is really due, and once for each: every refusal is counted and logged.
bool CommandInterpreter::clear_allowed(std::string_view what) {
    if (!settings_.never_clear) return true;
    ++counters_.ignored_clears;
    emulator_logger().info("'{}' ignored (--never-clear).", loggable(what));
    return false;
}

// Runs after the table has changed, so a listener that looks at the table sees the command's
// result.
void CommandInterpreter::report(CommandKind kind, const std::string& text, double received_s, double now_s) {
    ++counters_.executed;
    emulator_logger().debug("Carried out {} command: {}", command_kind_name(kind), loggable(text));
    if (listener_) listener_(ExecutedCommand{kind, text, received_s, now_s});
}

}  // namespace rts::emulator
