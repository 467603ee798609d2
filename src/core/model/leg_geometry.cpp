/*
 * Turns trajectory legs into points, speeds and distances in the radar's frame. The two functions
 * that take waypoints build the path anew on each call and read the answer from its vertices, so
 * nothing is kept between calls and the cost grows with the path's length.
 */
#include "core/model/leg_geometry.hpp"

#include "core/model/trajectory.hpp"
#include "core/model/units.hpp"

#include <algorithm>
#include <cmath>

namespace rts {

// Azimuth 0 lies along x and 90 along y, so 1 NM at 90 degrees gives x near 0 and y equal to
// NM_TO_FT.
PositionFt fly_to_point_destination_ft(double range_nm, double azimuth_deg, double altitude_ft) {
    const double range_ft = range_nm * NM_TO_FT;
    const double azimuth_rad = radians(azimuth_deg);
    return {range_ft * std::cos(azimuth_rad), range_ft * std::sin(azimuth_rad), altitude_ft};
}

std::optional<double> resultant_speed_kn(const PositionFt& from, const PositionFt& to, double duration_s) {
    // Written as a negated test so that a NaN duration is refused too.
    if (!(duration_s > 0.0)) return std::nullopt;
    const double distance_ft = std::hypot(to.x_ft - from.x_ft, to.y_ft - from.y_ft, to.z_ft - from.z_ft);
    return distance_ft / duration_s * FPS_TO_KNOTS;
}

PositionFt leg_end_position_ft(const std::vector<Waypoint>& waypoints, std::size_t count) {
    const std::vector<Waypoint> earlier(
        waypoints.begin(), waypoints.begin() + static_cast<std::ptrdiff_t>(std::min(count, waypoints.size())));
    const TimedPath path = generate_path_from_waypoints(earlier, false);
    if (path.vertices.empty()) return {};
    const PathVertex& end = path.vertices.back();
    return {end.x_ft, end.y_ft, end.z_ft};
}

// Measured at the path's vertices, not at the waypoints, so a spline that swings wider than its
// waypoints counts.
double path_reach_nm(const std::vector<Waypoint>& waypoints, bool use_spline) {
    double reach_nm = 0.0;
    for (const PathVertex& vertex : generate_path_from_waypoints(waypoints, use_spline).vertices) {
        reach_nm = std::max(reach_nm, range_nm_of(vertex.x_ft, vertex.y_ft));
    }
    return reach_nm;
}

}  // namespace rts
