/*
 * Builds waypoints for tests in one call, setting the fields that matter for one maneuver type and
 * leaving the others at the defaults of Waypoint.
 */
#pragma once

#include "core/model/waypoint.hpp"

#include <optional>

namespace rts::testing {

// Passing std::nullopt as the duration leaves it absent, which differs from a duration of zero.
inline Waypoint fly_to(double range_nm, double azimuth_deg, double altitude_ft,
                       std::optional<double> duration_s = 10.0) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::FLY_TO_POINT;
    waypoint.target_range_nm = range_nm;
    waypoint.target_azimuth_deg = azimuth_deg;
    waypoint.target_altitude_ft = altitude_ft;
    waypoint.duration_s = duration_s;
    return waypoint;
}

// An absent speed or heading stays absent in the waypoint.
inline Waypoint straight(double duration_s, std::optional<double> speed_fps, std::optional<double> heading_deg) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::FLY_FOR_DURATION;
    waypoint.duration_s = duration_s;
    waypoint.target_velocity_fps = speed_fps;
    waypoint.target_heading_deg = heading_deg;
    return waypoint;
}

}  // namespace rts::testing
