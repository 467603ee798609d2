#pragma once

// Where legs of a trajectory begin and end, and the speed a "Fly to Point" leg needs: what the
// editors show while a trajectory is built, before any target flies it.

#include "core/model/waypoint.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace rts {

// A point of the frame in feet: x North, y West, z up.
struct PositionFt {
    double x_ft = 0.0;
    double y_ft = 0.0;
    double z_ft = 0.0;

    bool operator==(const PositionFt&) const = default;
};

// The point a "Fly to Point" leg flies to: range and azimuth from the radar, at the altitude.
PositionFt fly_to_point_destination_ft(double range_nm, double azimuth_deg, double altitude_ft);

// The speed in knots of a straight flight from `from` to `to` in `duration_s` seconds; nothing
// for a duration of 0 or less, which no finite speed flies.
std::optional<double> resultant_speed_kn(const PositionFt& from, const PositionFt& to, double duration_s);

// Where the path of the first `count` waypoints ends (without spline): the leg after them starts
// there. The origin when they give no path (none, or not starting with a "Fly to Point").
PositionFt leg_end_position_ft(const std::vector<Waypoint>& waypoints, std::size_t count);

// How far from the radar (horizontal range, NM) the path of the trajectory reaches; 0 without a path.
double path_reach_nm(const std::vector<Waypoint>& waypoints, bool use_spline);

}  // namespace rts
