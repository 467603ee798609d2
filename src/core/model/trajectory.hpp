#pragma once

// Turning a trajectory into a timed path, and finding where a time falls on it.

#include "core/model/waypoint.hpp"

#include <cstddef>
#include <vector>

namespace rts {

struct PathVertex {
    double time_s = 0.0;
    double x_ft = 0.0;
    double y_ft = 0.0;
    double z_ft = 0.0;

    bool operator==(const PathVertex&) const = default;
};

using Path = std::vector<PathVertex>;

struct TimedPath {
    Path vertices;
    double duration_s = 0.0;
};

// Fixed steps of path generation.
constexpr double INTEGRATION_STEP_S = 0.1;
constexpr double DENSIFICATION_STEP_S = 0.1;
constexpr double TURN_RATE_MIN_SPEED_FPS = 0.1;
constexpr double TURN_RATE_SPEED_GUARD_FPS = 1e-06;
constexpr int SPLINE_SAMPLES_PER_VERTEX = 20;
constexpr int SPLINE_MIN_SAMPLES = 200;

// Empty path and duration 0 when the trajectory is empty or does not start with a Fly to Point.
TimedPath generate_path_from_waypoints(const std::vector<Waypoint>& waypoints, bool use_spline);

// How far from the radar a path may reach. Far beyond any radar, yet every range, distance and
// speed computed from positions within it stays a finite number.
constexpr double MAX_PATH_COORDINATE_FT = 1e150;

// Whether a target flying the path can only ever show finite numbers: every vertex finite and
// within MAX_PATH_COORDINATE_FT on each axis, and the speed of every leg finite. Waypoint numbers
// that are each finite can still overflow once combined (a range of 1e308 NM in feet, a leg over
// such a distance, a leg of 1e-300 s), and what overflows would reach the radar as NaN.
bool path_is_finite(const Path& path);

// The segment (i, i + 1) that holds time t: the first i with time(i) <= t <= time(i + 1), as a scan
// from the start would find it. `hint` is a segment already known to lie at or before the answer
// (0 when nothing is known), so a caller moving forward in time pays for each vertex once.
// Returns path.size() - 1 when no segment holds t (or the path has fewer than two vertices).
std::size_t find_path_segment(const Path& path, double t, std::size_t hint = 0);

}  // namespace rts
