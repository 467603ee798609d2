/*
 * Builds a short parameter line for a waypoint, with one formatter per maneuver type chosen by a
 * switch. Numbers mostly pass through one rounding helper, so that small negative values do not
 * show as a negative zero.
 */
#include "core/model/waypoint_summary.hpp"

#include "core/model/units.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <vector>

namespace rts {

namespace {

// Fixed decimals; a value that rounds to zero reads "0.0", not "-0.0".
std::string fixed(double value, int decimals) {
    const std::string text = fmt::format("{:.{}f}", value, decimals);
    // Text made only of '-', '0' and '.' is a zero: -0.04 at one decimal formats as "-0.0" and
    // loses its sign, while "-0.1" keeps it.
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') return text.substr(1);
    return text;
}

std::string fly_to_point_summary(const Waypoint& waypoint) {
    return fmt::format("R:{} NM, Az:{}°, Alt:{} ft", fixed(waypoint.target_range_nm.value_or(0.0), 1),
                       fixed(waypoint.target_azimuth_deg.value_or(0.0), 1),
                       fixed(waypoint.target_altitude_ft.value_or(0.0), 0));
}

std::string fly_for_duration_summary(const Waypoint& waypoint) {
    // Stored speeds are in feet per second and shown in knots: 843.905 reads "500.0".
    return fmt::format("Vel:{} kn, Hdg:{}°, T:{}s", fixed(waypoint.target_velocity_fps.value_or(0.0) * FPS_TO_KNOTS, 1),
                       fixed(waypoint.target_heading_deg.value_or(0.0), 1),
                       fixed(waypoint.duration_s.value_or(0.0), 1));
}

std::string dynamic_maneuver_summary(const Waypoint& waypoint) {
    std::vector<std::string> parts;
    const double longitudinal_g = waypoint.longitudinal_acceleration_g.value_or(0.0);
    const double lateral_g = waypoint.lateral_acceleration_g.value_or(0.0);
    const double vertical_g = waypoint.vertical_acceleration_g.value_or(0.0);
    // The test is on the exact value, before rounding, so 0.04 g is still listed, as "+0.0". The
    // sign is always shown because it separates speeding up from slowing down.
    if (longitudinal_g != 0.0) parts.push_back(fmt::format("Lon G:{:+.1f}", longitudinal_g));
    if (lateral_g != 0.0) {
        // A missing direction reads "L", matching the path generation, which turns left unless the
        // direction is RIGHT.
        const bool right = waypoint.turn_direction == TurnDirection::RIGHT;
        parts.push_back(fmt::format("Lat G:{} {}", fixed(lateral_g, 1), right ? "R" : "L"));
    }
    if (vertical_g != 0.0) parts.push_back(fmt::format("Ver G:{:+.1f}", vertical_g));
    parts.push_back(fmt::format("T:{}s", fixed(waypoint.duration_s.value_or(0.0), 1)));
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

std::string waypoint_parameter_summary(const Waypoint& waypoint) {
    switch (waypoint.maneuver_type) {
    case ManeuverType::FLY_TO_POINT:
        return fly_to_point_summary(waypoint);
    case ManeuverType::FLY_FOR_DURATION:
        return fly_for_duration_summary(waypoint);
    case ManeuverType::DYNAMIC_MANEUVER:
        return dynamic_maneuver_summary(waypoint);
    }
    return {};
}

}  // namespace rts
