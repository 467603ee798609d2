/*
 * Turns target records and control orders into command text for the radar. The text commands that
 * carry a full state share state_fields() and flag_qualifiers(); the JSON payloads are built by
 * json_update_document(), which makes one target_entry() per record, and differ in how the
 * document is serialised. Number checks run inside these helpers, so a bad value throws before a
 * command is returned. Text commands keep nautical miles, feet and feet per second, while JSON
 * entries are in metres and metres per second.
 */
#include "core/commands/command_builder.hpp"

#include "config.hpp"
#include "core/model/target.hpp"
#include "core/model/units.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"
#include "utils/number_text.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.command_builder");
    return instance;
}

using NamedValue = std::pair<const char*, double>;

// A number that is not finite has no text the radar accepts ("nan", "inf", or null in JSON): the
// command is refused, loudly, rather than sent with it.
void require_finite(int target_id, std::initializer_list<NamedValue> values) {
    // Stops at the first bad value, so the message names one field even when several are bad.
    for (const auto& [name, value] : values) {
        if (!std::isfinite(value)) {
            throw std::invalid_argument(
                fmt::format("Target {}: {} is not a finite number ({}); no command is built", target_id, name, value));
        }
    }
}

void require_finite_state(const TargetRecord& target) {
    require_finite(target.target_id, {{"current_range_nm", target.current_range_nm},
                                      {"current_azimuth_deg", target.current_azimuth_deg},
                                      {"current_velocity_fps", target.current_velocity_fps},
                                      {"current_heading_deg", target.current_heading_deg},
                                      {"current_altitude_ft", target.current_altitude_ft}});
}

// The fields have no names in the text, so their order is the format: id, range, azimuth,
// velocity, heading, altitude.
std::string state_fields(const TargetRecord& target) {
    require_finite_state(target);
    return fmt::format("{} {} {} {} {} {}", target.target_id, format_fixed2(target.current_range_nm),
                       format_fixed2(target.current_azimuth_deg), format_fixed2(target.current_velocity_fps),
                       format_fixed2(target.current_heading_deg), format_fixed2(target.current_altitude_ft));
}

// Active and traceable are written either way, restart only when set, as it has no negative form
// here. An active, untraceable target without restart gives " /s /-t".
std::string flag_qualifiers(const TargetRecord& target) {
    std::string text = target.active ? " /s" : " /-s";
    text += target.traceable ? " /t" : " /-t";
    if (target.restart) text += " /r";
    return text;
}

// The value as its own text: integers plain, reals in the shortest form that reads back.
std::string value_text(int target_id, const char* key, const Json& value) {
    if (value.is_number_float()) {
        require_finite(target_id, {{key, value.get<double>()}});
        return format_real(value.get<double>());
    }
    // Spelled with a capital, unlike the true and false that dump() would give.
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

Json target_entry(const TargetRecord& target) {
    require_finite_state(target);
    // These three appear only in the JSON entry, so the check shared with the text commands does
    // not cover them.
    require_finite(target.target_id, {{"current_vertical_velocity_fps", target.current_vertical_velocity_fps},
                                      {"rcs", target.rcs},
                                      {"amplitude", target.amplitude}});
    Json entry = Json::object();
    // Derived from the id, so it is unique as long as the ids are: target 7 gets UID 107.
    entry["UID"] = target.target_id + 100;
    entry["ID"] = target.target_id;
    entry["a"] = target.active ? 1 : 0;
    entry["t"] = target.traceable ? 1 : 0;
    entry["R"] = target.current_range_nm * NM_TO_M;
    entry["NAZ"] = target.current_azimuth_deg;
    entry["GV"] = target.current_velocity_fps * FPS_TO_MPS;
    entry["VV"] = target.current_vertical_velocity_fps * FPS_TO_MPS;
    entry["H"] = target.current_heading_deg;
    entry["A"] = target.current_altitude_ft * FT_TO_M;
    entry["CMD"] = target.active ? "CONTINUE" : "STOP";
    entry["RCS"] = target.rcs;
    entry["AMP"] = target.amplitude;
    return entry;
}

std::string compact_payload(const std::vector<TargetRecord>& targets) {
    return dump_compact(json_update_document(targets));
}

}  // namespace

std::string build_tgtinit(const TargetRecord& target) {
    std::string command = "tgtinit " + state_fields(target) + flag_qualifiers(target);
    logger().debug("Built command: '{}'", command);
    return command;
}

std::string build_tgtset_from_target_state(const TargetRecord& target, bool include_flags) {
    std::string command = "tgtset " + state_fields(target);
    if (include_flags) command += flag_qualifiers(target);
    logger().debug("Built command: '{}'", command);
    return command;
}

// The five state positions are always written because position alone tells the fields apart. For
// target 5, {"range_nm": 20, "active": false} gives "tgtset 5 20 * * * * /-s".
std::string build_tgtset_selective(int target_id, const Json& updates) {
    static constexpr std::array<const char*, 5> STATE_KEYS = {"range_nm", "azimuth_deg", "velocity_fps", "heading_deg",
                                                              "altitude_ft"};
    std::string command = fmt::format("tgtset {}", target_id);
    for (const char* key : STATE_KEYS) {
        const auto found = updates.find(key);
        command += ' ';
        command += found == updates.end() ? "*" : value_text(target_id, key, *found);
    }
    // Presence of the key decides whether the flag is written, its truthiness which form: a null
    // "active" gives " /-s", an absent one leaves the flag out.
    if (const auto active = updates.find("active"); active != updates.end()) {
        command += json_truthy(*active) ? " /s" : " /-s";
    }
    if (const auto traceable = updates.find("traceable"); traceable != updates.end()) {
        command += json_truthy(*traceable) ? " /t" : " /-t";
    }
    // A false restart is the same as none.
    if (const auto restart = updates.find("restart"); restart != updates.end() && json_truthy(*restart)) {
        command += " /r";
    }
    logger().debug("Built selective command: '{}'", command);
    return command;
}

std::string build_tgtreset(int target_id) {
    return fmt::format("tgtreset {}", target_id);
}
std::string build_pause() {
    return "pause";
}
std::string build_continue() {
    return "continue";
}
std::string build_aclatch() {
    return "aclatch";
}
std::string build_acunlatch() {
    return "acunlatch";
}
std::string build_reset() {
    return "reset";
}

Json json_update_document(const std::vector<TargetRecord>& targets, const std::optional<std::string>& global_cmd,
                          const TurnParams& turn_params) {
    Json entries = Json::array();
    for (const auto& target : targets) {
        Json entry = target_entry(target);
        // Extras for an id that is not in `targets` are ignored, as are extras that are not an
        // object.
        if (const auto extra = turn_params.find(target.target_id);
            extra != turn_params.end() && extra->second.is_object()) {
            for (const auto& [key, value] : extra->second.items()) {
                if (value.is_number_float()) require_finite(target.target_id, {{key.c_str(), value.get<double>()}});
                // A key the entry already has is overwritten where it stands; a new one goes at
                // the end.
                entry[key] = value;
            }
        }
        entries.push_back(std::move(entry));
    }
    Json document = Json::object();
    document["TGTS"] = std::move(entries);
    // An empty command counts as none, so the document then has no "CMD" member.
    if (global_cmd && !global_cmd->empty()) document["CMD"] = *global_cmd;
    return document;
}

std::string build_json_update(const std::vector<TargetRecord>& targets, const std::optional<std::string>& global_cmd,
                              const TurnParams& turn_params) {
    return dump_indented(json_update_document(targets, global_cmd, turn_params));
}

std::vector<std::string> build_json_reset_ids(int max_id, int max_bytes) {
    std::vector<TargetRecord> entries;
    for (int id = 0; id <= max_id; ++id) {
        // Built through the model so that an id out of range fails as everywhere else.
        Waypoint start;
        start.maneuver_type = ManeuverType::FLY_TO_POINT;
        start.target_range_nm = 0.0;
        start.target_azimuth_deg = 0.0;
        start.target_altitude_ft = 0.0;
        start.target_velocity_fps = 0.0;
        start.target_heading_deg = 0.0;
        // Whatever state the model gives the record is overwritten below with zeros, and active
        // set to false makes target_entry() write "STOP" as the entry's command.
        TargetRecord record(Target(id, {start}));
        record.active = false;
        record.traceable = false;
        record.restart = false;
        record.current_range_nm = record.current_azimuth_deg = record.current_velocity_fps = 0.0;
        record.current_vertical_velocity_fps = record.current_heading_deg = record.current_altitude_ft = 0.0;
        record.rcs = record.amplitude = 0.0;
        entries.push_back(record);
    }

    // The largest leading batch that fits fixes the batch size for all of them.
    std::size_t batch = entries.size();
    // Counts down from all entries, rebuilding the text each time, until the batch fits; a
    // negative max_bytes counts as 0.
    while (batch > 0) {
        const std::vector<TargetRecord> first(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(batch));
        if (compact_payload(first).size() <= static_cast<std::size_t>(std::max(max_bytes, 0))) break;
        --batch;
    }

    std::vector<std::string> payloads;
    // Reached when not even one entry fits, or when a negative max_id leaves no entries:
    // everything then goes into a single payload, whatever its size.
    if (batch == 0) {
        payloads.push_back(compact_payload(entries));
    } else {
        // The last batch takes what is left: 32 entries in batches of 5 start at 0, 5 and so on up
        // to 30, giving seven payloads, the last with two entries.
        for (std::size_t start = 0; start < entries.size(); start += batch) {
            const auto end = std::min(entries.size(), start + batch);
            payloads.push_back(
                compact_payload(std::vector<TargetRecord>(entries.begin() + static_cast<std::ptrdiff_t>(start),
                                                          entries.begin() + static_cast<std::ptrdiff_t>(end))));
        }
    }
    for (auto& payload : payloads) {
        if (payload.empty() || payload.back() != '\n') payload += '\n';
    }
    return payloads;
}

}  // namespace rts
