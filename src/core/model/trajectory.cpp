/*
 * Flies a list of waypoints leg by leg and records the flight as timed vertices. One FlightState
 * runs through all legs, so the position, speeds and heading that end a leg begin the next, and
 * reordering legs changes the whole path. Straight legs add one vertex at their end, while a
 * manoeuvre also records its integration steps. The recorded vertices are then splined, filled in
 * or returned as they are. The path check and the segment search work on a finished path, and the
 * search relies on its times never decreasing.
 */
#include "core/model/trajectory.hpp"

#include "core/model/units.hpp"
#include "utils/spline.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace rts {

namespace {

// "field or value": the field when given and not zero.
double value_or_if_zero(const std::optional<double>& field, double fallback) {
    return field && *field != 0.0 ? *field : fallback;
}

struct FlightState {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double speed_fps = 0.0;
    double vertical_speed_fps = 0.0;
    double heading_rad = 0.0;
    double time_s = 0.0;

    PathVertex vertex() const { return {time_s, x, y, z}; }
};

// A point given by range and azimuth from the origin.
std::array<double, 2> polar_point(const Waypoint& waypoint) {
    const double azimuth = radians(value_or_if_zero(waypoint.target_azimuth_deg, 0.0));
    const double range_ft = value_or_if_zero(waypoint.target_range_nm, 0.0) * NM_TO_FT;
    return {range_ft * std::cos(azimuth), range_ft * std::sin(azimuth)};
}

// Works backwards from the other legs: the end point is given and the speeds and heading follow
// from it. Flying 3000 ft North and 4000 ft up in 10 s gives a speed of 500 ft/s along the slant
// and a vertical speed of 400 ft/s. Later legs inherit these values where they give none.
void fly_to_point(FlightState& state, const Waypoint& waypoint, double duration_s) {
    const auto [x, y] = polar_point(waypoint);
    // A target altitude of exactly 0 keeps the current altitude, as a missing one does.
    const double z = value_or_if_zero(waypoint.target_altitude_ft, state.z);
    const double dx = x - state.x;
    const double dy = y - state.y;
    const double dz = z - state.z;
    if (duration_s > 0.0) {
        state.speed_fps = std::sqrt(dx * dx + dy * dy + dz * dz) / duration_s;
        state.vertical_speed_fps = dz / duration_s;
        state.heading_rad = std::atan2(dy, dx);
    } else {
        // Without a duration the target jumps to the point. The speeds become 0 rather than a
        // division by zero, and the heading stays as it was.
        state.speed_fps = 0.0;
        state.vertical_speed_fps = 0.0;
    }
    state.x = x;
    state.y = y;
    state.z = z;
    state.time_s += duration_s;
}

// Here a given 0 counts, unlike in value_or_if_zero: a velocity of 0 stops the target, while a
// missing one keeps the speed of the previous leg. Heading and vertical speed follow the same
// rule.
void fly_for_duration(FlightState& state, const Waypoint& waypoint, double duration_s) {
    state.speed_fps = waypoint.target_velocity_fps.value_or(state.speed_fps);
    if (waypoint.target_heading_deg) state.heading_rad = radians(*waypoint.target_heading_deg);
    state.vertical_speed_fps = waypoint.target_vertical_velocity_fps.value_or(state.vertical_speed_fps);
    state.x += state.speed_fps * duration_s * std::cos(state.heading_rad);
    state.y += state.speed_fps * duration_s * std::sin(state.heading_rad);
    state.z += state.vertical_speed_fps * duration_s;
    state.time_s += duration_s;
}

// Integrates in fixed steps, updating speeds first, then heading, then position, so each step
// moves with its new values. A missing turn direction turns left, like LEFT. Time advances by the
// steps taken, not by duration_s, and even a duration of 0 flies one step.
void dynamic_maneuver(FlightState& state, const Waypoint& waypoint, double duration_s, Path& path) {
    state.speed_fps = waypoint.maneuver_speed_fps.value_or(state.speed_fps);
    state.vertical_speed_fps = waypoint.target_vertical_velocity_fps.value_or(state.vertical_speed_fps);
    const double a_lon = value_or_if_zero(waypoint.longitudinal_acceleration_g, 0.0) * G_IN_FPS2;
    const double a_lat = value_or_if_zero(waypoint.lateral_acceleration_g, 0.0) * G_IN_FPS2;
    const double a_ver = value_or_if_zero(waypoint.vertical_acceleration_g, 0.0) * G_IN_FPS2;
    // A right turn turns clockwise seen from above, which lowers a West-positive heading.
    const double direction = waypoint.turn_direction == TurnDirection::RIGHT ? -1.0 : 1.0;
    // Whole steps only: 0.3 s gives two steps, not three.
    const auto steps = std::max<long long>(1, static_cast<long long>(duration_s / INTEGRATION_STEP_S));

    for (long long step = 0; step < steps; ++step) {
        state.speed_fps += a_lon * INTEGRATION_STEP_S;
        state.vertical_speed_fps += a_ver * INTEGRATION_STEP_S;
        // Lateral acceleration over speed is the turn rate in radians per second: 2 g at 500 ft/s
        // gives 64.348 / 500, about 0.129 rad/s or 7.4 degrees per second. Near standstill the
        // quotient would explode, so the heading holds instead.
        const double turn_rate = std::abs(state.speed_fps) > TURN_RATE_MIN_SPEED_FPS
                                     ? a_lat / (state.speed_fps + TURN_RATE_SPEED_GUARD_FPS)
                                     : 0.0;
        state.heading_rad += turn_rate * INTEGRATION_STEP_S * direction;
        state.x += state.speed_fps * INTEGRATION_STEP_S * std::cos(state.heading_rad);
        state.y += state.speed_fps * INTEGRATION_STEP_S * std::sin(state.heading_rad);
        state.z += state.vertical_speed_fps * INTEGRATION_STEP_S;
        state.time_s += INTEGRATION_STEP_S;
        path.push_back(state.vertex());
    }
}

TimedPath splined(const Path& vertices, double duration_s) {
    std::vector<std::array<double, 3>> points;
    points.reserve(vertices.size());
    for (const auto& vertex : vertices) points.push_back({vertex.x_ft, vertex.y_ft, vertex.z_ft});

    // Four vertices would give 80 samples and are raised to 200; fifteen give 300.
    const int samples = std::max(SPLINE_SAMPLES_PER_VERTEX * static_cast<int>(vertices.size()), SPLINE_MIN_SAMPLES);
    const auto curve = catmull_rom_spline(points, samples);

    // Samples are spread evenly over the whole duration, whatever the legs' own durations were.
    TimedPath result;
    result.duration_s = duration_s;
    result.vertices.reserve(curve.size());
    // Dividing by the last index puts the first sample at time 0 and the last exactly at
    // duration_s.
    const auto last = static_cast<double>(curve.size() - 1);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        result.vertices.push_back({static_cast<double>(i) / last * duration_s, curve[i][0], curve[i][1], curve[i][2]});
    }
    return result;
}

// Linear fill every 0.1 s, so that advancing along a manoeuvre follows its curve.
Path densified(const Path& vertices) {
    Path dense;
    // Needs at least one vertex; the caller always records the starting one.
    dense.push_back(vertices.front());
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
        const PathVertex& start = vertices[i];
        const PathVertex& end = vertices[i + 1];
        const double span_s = end.time_s - start.time_s;
        // A manoeuvre's final vertex is recorded twice, by its last step and by the caller's loop.
        // The repeat spans no time and is dropped here.
        if (span_s <= 0.0) continue;
        // Truncation makes pieces no shorter than the step: 0.25 s becomes two of 0.125 s. The
        // minimum of 1 keeps the end vertex of shorter spans, including integration steps that
        // rounding leaves just under 0.1 s.
        const auto pieces = std::max<long long>(1, static_cast<long long>(span_s / DENSIFICATION_STEP_S));
        for (long long j = 1; j <= pieces; ++j) {
            const double fraction = static_cast<double>(j) / static_cast<double>(pieces);
            dense.push_back({start.time_s + fraction * span_s, start.x_ft + (end.x_ft - start.x_ft) * fraction,
                             start.y_ft + (end.y_ft - start.y_ft) * fraction,
                             start.z_ft + (end.z_ft - start.z_ft) * fraction});
        }
    }
    return dense;
}

}  // namespace

TimedPath generate_path_from_waypoints(const std::vector<Waypoint>& waypoints, bool use_spline) {
    if (waypoints.empty() || waypoints.front().maneuver_type != ManeuverType::FLY_TO_POINT) return {};

    const Waypoint& first = waypoints.front();
    // The first waypoint only sets the starting state at time 0; its duration is not used.
    FlightState state;
    const auto [x, y] = polar_point(first);
    state.x = x;
    state.y = y;
    state.z = value_or_if_zero(first.target_altitude_ft, 0.0);
    state.speed_fps = value_or_if_zero(first.target_velocity_fps, 0.0);
    state.vertical_speed_fps = value_or_if_zero(first.target_vertical_velocity_fps, 0.0);
    state.heading_rad = radians(value_or_if_zero(first.target_heading_deg, 0.0));

    Path vertices{state.vertex()};
    bool has_maneuver = false;
    for (std::size_t i = 1; i < waypoints.size(); ++i) {
        const Waypoint& waypoint = waypoints[i];
        const double duration_s = value_or_if_zero(waypoint.duration_s, 0.0);
        switch (waypoint.maneuver_type) {
            case ManeuverType::FLY_TO_POINT:
                fly_to_point(state, waypoint, duration_s);
                break;
            case ManeuverType::FLY_FOR_DURATION:
                fly_for_duration(state, waypoint, duration_s);
                break;
            case ManeuverType::DYNAMIC_MANEUVER:
                has_maneuver = true;
                dynamic_maneuver(state, waypoint, duration_s, vertices);
                break;
        }
        vertices.push_back(state.vertex());
    }

    // The limit counts recorded vertices, not waypoints, so a single manoeuvre of 1 s already
    // passes it. Shorter paths fall through to the unsplined forms.
    if (use_spline && vertices.size() >= 4) return splined(vertices, vertices.back().time_s);
    // Without a manoeuvre the legs are straight, and their end vertices describe them fully.
    if (!has_maneuver) return {std::move(vertices), state.time_s};
    return {densified(vertices), state.time_s};
}

bool path_is_finite(const Path& path) {
    // A NaN coordinate fails this comparison and an infinite one exceeds the limit, so neither
    // needs its own test. The limit also keeps the squares below finite, at around 1e300.
    const auto within = [](double coordinate_ft) { return std::abs(coordinate_ft) <= MAX_PATH_COORDINATE_FT; };
    for (std::size_t i = 0; i < path.size(); ++i) {
        const PathVertex& vertex = path[i];
        if (!std::isfinite(vertex.time_s) || !within(vertex.x_ft) || !within(vertex.y_ft) || !within(vertex.z_ft)) {
            return false;
        }
        if (i == 0) continue;
        const PathVertex& previous = path[i - 1];
        const double span_s = vertex.time_s - previous.time_s;
        // A jump in no time has no leg speed to check, and dividing by its span would reject it.
        if (span_s <= 0.0) continue;
        const double dx = vertex.x_ft - previous.x_ft;
        const double dy = vertex.y_ft - previous.y_ft;
        const double dz = vertex.z_ft - previous.z_ft;
        if (!std::isfinite(std::sqrt(dx * dx + dy * dy + dz * dz) / span_s)) return false;
    }
    return true;
}

std::size_t find_path_segment(const Path& path, double t, std::size_t hint) {
    if (path.size() < 2) return path.empty() ? 0 : path.size() - 1;
    // Keeps i + 1 a valid index even when the hint is the "no segment" result of an earlier call.
    std::size_t i = std::min(hint, path.size() - 2);
    // Times never decrease, so the first segment holding t is the first whose end is not before t.
    while (i + 1 < path.size() && path[i + 1].time_s < t) ++i;
    // With times 0, 10 and 20, t = 10 gives segment 0, the earlier of the two that touch it. Both
    // t = 25, past the end, and t = -1, before the start, give 2.
    if (i + 1 == path.size() || path[i].time_s > t) return path.size() - 1;
    return i;
}

}  // namespace rts
