/*
 * Converts waypoints to and from their stored JSON form and maps the two enums to their texts. Two
 * text tables serve both directions of the enum mapping, and one field table drives both writing
 * and reading of the real numbers, so the two sides cannot drift apart. Reading starts from a
 * default Waypoint and overwrites only what the data holds, after checking each value. Bad input
 * ends in std::invalid_argument, and no partly filled waypoint is returned.
 */
#include "core/model/waypoint.hpp"

#include "utils/json_text.hpp"
#include "utils/printable_text.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// These texts are stored in files, so changing one makes waypoints saved with the old text
// unreadable.
constexpr std::array<std::pair<ManeuverType, std::string_view>, 3> MANEUVER_TEXTS{{
    {ManeuverType::FLY_TO_POINT, "Fly to Point"},
    {ManeuverType::FLY_FOR_DURATION, "Fly for Duration"},
    {ManeuverType::DYNAMIC_MANEUVER, "Dynamic Maneuver"},
}};
constexpr std::array<std::pair<TurnDirection, std::string_view>, 2> TURN_TEXTS{{
    {TurnDirection::LEFT, "Left"},
    {TurnDirection::RIGHT, "Right"},
}};

// The real-valued fields in stored order, between duration_s and turn_direction inclusive.
using RealField = std::optional<double> Waypoint::*;
// A new real-valued field needs an entry here, and the array size raised, to be stored and read at
// all. The order of the entries is the order of the keys that to_dict writes.
constexpr std::array<std::pair<std::string_view, RealField>, 11> REAL_FIELDS{{
    {"duration_s", &Waypoint::duration_s},
    {"target_range_nm", &Waypoint::target_range_nm},
    {"target_azimuth_deg", &Waypoint::target_azimuth_deg},
    {"target_altitude_ft", &Waypoint::target_altitude_ft},
    {"target_velocity_fps", &Waypoint::target_velocity_fps},
    {"target_heading_deg", &Waypoint::target_heading_deg},
    {"target_vertical_velocity_fps", &Waypoint::target_vertical_velocity_fps},
    {"maneuver_speed_fps", &Waypoint::maneuver_speed_fps},
    {"longitudinal_acceleration_g", &Waypoint::longitudinal_acceleration_g},
    {"lateral_acceleration_g", &Waypoint::lateral_acceleration_g},
    {"vertical_acceleration_g", &Waypoint::vertical_acceleration_g},
}};

// A null gives an empty optional, like a missing key. Since from_dict calls this only for keys
// that are present, a null clears a field's default.
std::optional<double> read_real(const Json& data, std::string_view key) {
    const auto found = data.find(key);
    if (found == data.end() || found->is_null()) return std::nullopt;
    // Booleans are numbers to some writers; here they would be a silent 0 or 1, so they are refused.
    if (!found->is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
    const double value = found->get<double>();
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(key) + " must be a finite number");
    // A leg cannot last less than nothing: the path would run back in time and the target jump.
    if (key == "duration_s" && value < 0.0) throw std::invalid_argument("duration_s must not be negative");
    return value;
}

}  // namespace

std::string_view to_text(ManeuverType type) {
    for (const auto& [value, text] : MANEUVER_TEXTS) {
        if (value == type) return text;
    }
    // Reached only by a value outside the enumerators in the table.
    return "";
}

std::string_view to_text(TurnDirection direction) {
    for (const auto& [value, text] : TURN_TEXTS) {
        if (value == direction) return text;
    }
    return "";
}

std::optional<ManeuverType> maneuver_type_from_text(std::string_view text) {
    for (const auto& [value, name] : MANEUVER_TEXTS) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<TurnDirection> turn_direction_from_text(std::string_view text) {
    for (const auto& [value, name] : TURN_TEXTS) {
        if (name == text) return value;
    }
    return std::nullopt;
}

Json Waypoint::to_dict() const {
    Json data = Json::object();
    data["maneuver_type"] = std::string(to_text(maneuver_type));
    for (const auto& [key, field] : REAL_FIELDS) {
        // Tests whether the field is given, not its value, so a 0 is written.
        if (const auto& value = this->*field) data[std::string(key)] = *value;
    }
    if (turn_direction) data["turn_direction"] = std::string(to_text(*turn_direction));
    return data;
}

Waypoint Waypoint::from_dict(const Json& data) {
    if (!data.is_object()) throw std::invalid_argument("waypoint must be an object");

    const auto type_entry = data.find("maneuver_type");
    // The string check must come before the get_ref below, which throws the library's own
    // exception type on any other kind of value.
    if (type_entry == data.end() || !type_entry->is_string()) {
        throw std::invalid_argument("waypoint has no maneuver_type");
    }
    const auto& type_text = type_entry->get_ref<const std::string&>();
    // Older files stored a level turn as its own kind: a manoeuvre whose longitudinal and vertical
    // accelerations are zero where missing, which the field defaults already give.
    const bool constant_turn = type_text == "Constant Turn";
    // "Constant Turn" is absent from the text table, so it is caught first. Such a waypoint is
    // written back as "Dynamic Maneuver".
    const auto type = constant_turn ? ManeuverType::DYNAMIC_MANEUVER : maneuver_type_from_text(type_text);
    if (!type) {
        throw std::invalid_argument("'" + printable_text(type_text, MAX_ECHOED_JSON_CHARS) +
                                    "' is not a valid ManeuverType");
    }

    Waypoint waypoint;
    waypoint.maneuver_type = *type;
    for (const auto& [key, field] : REAL_FIELDS) {
        // A missing key keeps the member's default: 10 s for duration_s, 0 for the accelerations,
        // and empty for the others.
        if (data.contains(key)) waypoint.*field = read_real(data, key);
    }

    if (const auto turn = data.find("turn_direction"); turn != data.end()) {
        // Null and empty text both mean no direction, which differs from a missing key: that keeps
        // the default of RIGHT.
        if (turn->is_null() || (turn->is_string() && turn->get_ref<const std::string&>().empty())) {
            waypoint.turn_direction = std::nullopt;
        } else {
            // A value that is not a string takes the same path as an unknown text and is refused
            // below. Only the excerpt in the message is built differently.
            const auto direction =
                turn->is_string() ? turn_direction_from_text(turn->get_ref<const std::string&>()) : std::nullopt;
            if (!direction) {
                const auto text = turn->is_string()
                                      ? printable_text(turn->get_ref<const std::string&>(), MAX_ECHOED_JSON_CHARS)
                                      : json_excerpt(*turn);
                throw std::invalid_argument("'" + text + "' is not a valid TurnDirection");
            }
            waypoint.turn_direction = direction;
        }
    }
    return waypoint;
}

}  // namespace rts
