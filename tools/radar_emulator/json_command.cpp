/*
 * Parses a JSON command text in two layers. parse_json_command checks the document itself, where a
 * fault rejects the whole text; read_entry checks one target, where a fault costs only that
 * target. Inside an entry the readers report trouble by throwing EntryError, which the loop over
 * the targets catches and turns into a message. Optional fields absent from the text stay unset,
 * which keeps them distinct from a zero.
 */
#include "radar_emulator/json_command.hpp"

#include "radar_emulator/target_table.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>

namespace rts::emulator {

namespace {

using Json = nlohmann::ordered_json;

struct EntryError {
    std::string reason;
};

// Missing and null both mean "not given"; a value of the wrong type, such as "100" in quotes,
// rejects the entry instead of being converted.
std::optional<double> read_number(const Json& entry, const char* key) {
    const auto member = entry.find(key);
    if (member == entry.end() || member->is_null()) return std::nullopt;
    if (!member->is_number()) throw EntryError{fmt::format("\"{}\" is not a number", key)};
    const double value = member->get<double>();
    if (!std::isfinite(value)) throw EntryError{fmt::format("\"{}\" is not finite", key)};
    return value;
}

std::optional<bool> read_flag(const Json& entry, const char* key) {
    const auto member = entry.find(key);
    if (member == entry.end() || member->is_null()) return std::nullopt;
    if (member->is_boolean()) return member->get<bool>();
    // A nonzero number counts as true, so 2 and 0.5 do as well as 1.
    if (member->is_number()) return member->get<double>() != 0.0;
    throw EntryError{fmt::format("\"{}\" is not 0/1 or a boolean", key)};
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

JsonTargetEntry read_entry(const Json& entry) {
    if (!entry.is_object()) throw EntryError{"entry is not an object"};
    const auto id_member = entry.find("ID");
    if (id_member == entry.end()) throw EntryError{"entry has no \"ID\""};
    // A floating-point number is refused even when it is whole: 5 passes, 5.0 does not.
    if (!id_member->is_number_integer()) throw EntryError{"\"ID\" is not an integer"};
    // Read as 64 bits so that the range is checked before the value is narrowed to int.
    const auto id = id_member->get<std::int64_t>();
    if (id < MIN_COMMAND_TARGET_ID || id > MAX_COMMAND_TARGET_ID)
        throw EntryError{fmt::format("\"ID\" {} outside {}..{}", id, MIN_COMMAND_TARGET_ID, MAX_COMMAND_TARGET_ID)};

    JsonTargetEntry result;
    result.target_id = static_cast<int>(id);
    result.active = read_flag(entry, "a");
    result.traceable = read_flag(entry, "t");
    if (const auto cmd = entry.find("CMD"); cmd != entry.end() && !cmd->is_null()) {
        if (!cmd->is_string()) throw EntryError{"\"CMD\" is not a text"};
        const std::string word = upper(cmd->get<std::string>());
        if (word == "CONTINUE") {
            result.cmd_continue = true;
        } else if (word == "STOP") {
            result.cmd_continue = false;
        } else {
            throw EntryError{fmt::format("unknown \"CMD\" '{}'", cmd->get<std::string>())};
        }
    }
    result.range_m = read_number(entry, "R");
    result.azimuth_deg = read_number(entry, "NAZ");
    result.ground_speed_mps = read_number(entry, "GV");
    result.vertical_speed_mps = read_number(entry, "VV");
    result.heading_deg = read_number(entry, "H");
    result.altitude_m = read_number(entry, "A");
    result.turn_rate_dps = read_number(entry, "TR");
    result.turn_duration_s = read_number(entry, "TD");
    // Only distance and duration must not be negative; the other numbers keep their sign, which
    // for the turn rate gives the direction.
    if (result.range_m && *result.range_m < 0.0) throw EntryError{"\"R\" is negative"};
    if (result.turn_duration_s && *result.turn_duration_s < 0.0) throw EntryError{"\"TD\" is negative"};
    return result;
}

}  // namespace

// Decides on the first character that is not white space, without checking the rest. An array
// counts too, though parse_json_command refuses it as not an object; empty or blank text gives
// false.
bool looks_like_json(std::string_view text) {
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '{' || c == '[';
    }
    return false;
}

JsonParseResult parse_json_command(std::string_view text) {
    // The last argument turns exceptions off, so a syntax error comes back as a discarded value.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) return JsonParseError{"not valid JSON"};
    if (!document.is_object()) return JsonParseError{"the document is not a JSON object"};

    JsonCommandDocument result;
    const auto targets = document.find("TGTS");
    const auto cmd = document.find("CMD");
    if (targets == document.end() && cmd == document.end()) return JsonParseError{"neither \"TGTS\" nor \"CMD\""};
    if (cmd != document.end()) {
        // Unlike in an entry, a null "CMD" is an error here. The word itself is not checked.
        if (!cmd->is_string()) return JsonParseError{"\"CMD\" is not a text"};
        result.global_cmd = cmd->get<std::string>();
    }
    if (targets != document.end()) {
        if (!targets->is_array()) return JsonParseError{"\"TGTS\" is not an array"};
        std::size_t index = 0;
        for (const auto& entry : *targets) {
            try {
                result.entries.push_back(read_entry(entry));
            } catch (const EntryError& error) {
                // With a bad second entry out of three, `entries` holds two and the message begins
                // "TGTS[1]": the index starts at zero and counts rejected entries as well.
                result.entry_errors.push_back(fmt::format("TGTS[{}]: {}", index, error.reason));
            }
            ++index;
        }
    }
    return result;
}

}  // namespace rts::emulator
