#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace rts {

enum class ManeuverType { FLY_TO_POINT, FLY_FOR_DURATION, DYNAMIC_MANEUVER };
enum class TurnDirection { LEFT, RIGHT };

// The value texts are what files store and the operator sees.
std::string_view to_text(ManeuverType type);
std::string_view to_text(TurnDirection direction);
std::optional<ManeuverType> maneuver_type_from_text(std::string_view text);
std::optional<TurnDirection> turn_direction_from_text(std::string_view text);

// One leg of a trajectory. An empty optional means "not given", which is not the same as zero:
// path generation tells the two apart.
struct Waypoint {
    ManeuverType maneuver_type = ManeuverType::FLY_FOR_DURATION;
    std::optional<double> duration_s = 10.0;
    std::optional<double> target_range_nm;
    std::optional<double> target_azimuth_deg;
    std::optional<double> target_altitude_ft;
    std::optional<double> target_velocity_fps;
    std::optional<double> target_heading_deg;
    std::optional<double> target_vertical_velocity_fps;
    std::optional<double> maneuver_speed_fps;
    std::optional<double> longitudinal_acceleration_g = 0.0;
    std::optional<double> lateral_acceleration_g = 0.0;
    std::optional<double> vertical_acceleration_g = 0.0;
    std::optional<TurnDirection> turn_direction = TurnDirection::RIGHT;

    // The stored form: maneuver_type first, then every field that is given, in field order.
    nlohmann::ordered_json to_dict() const;
    // Reads the stored form; "Constant Turn" is read as a Dynamic Maneuver with zero longitudinal
    // and vertical acceleration where those are missing. Unknown keys are dropped. Throws
    // std::invalid_argument naming the problem for a missing or unknown maneuver type, an unknown
    // turn direction or a field of the wrong type.
    static Waypoint from_dict(const nlohmann::ordered_json& data);

    bool operator==(const Waypoint&) const = default;
};

}  // namespace rts
