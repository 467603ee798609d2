/*
 * Flies a target along a timed path and derives its speed, heading and polar position from the
 * steps it takes. reset_simulation builds the path from the trajectory and must run again after
 * the trajectory or use_spline changes, as update_state reads only the built path. Each update
 * adds to the simulated time, interpolates the position there and compares it with the previous
 * one. heading_after replays the same stepping on local copies, so its rules and those of
 * update_state must change together.
 */
#include "core/model/target.hpp"

#include "core/model/units.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

// Below this horizontal step a heading would only be noise.
constexpr double HEADING_MIN_STEP_FT = 0.1;

}  // namespace

Target::Target(int target_id_, std::vector<Waypoint> trajectory_, bool active_, bool traceable_, bool restart_,
               bool use_spline_, std::optional<std::string> target_type_name_, double rcs_, double amplitude_)
    : target_id(target_id_),
      trajectory(std::move(trajectory_)),
      active(active_),
      traceable(traceable_),
      restart(restart_),
      use_spline(use_spline_),
      target_type_name(std::move(target_type_name_)),
      rcs(rcs_),
      amplitude(amplitude_) {
    // Checked before the reset, so a refused id costs no path generation.
    if (target_id < MIN_TARGET_ID || target_id > MAX_TARGET_ID) {
        throw std::invalid_argument(fmt::format("Target ID must be between {} and {}.", MIN_TARGET_ID, MAX_TARGET_ID));
    }
    reset_simulation();
}

// Three separate stores: a reader on another thread may see the new x with the old y. The polar
// fields stay stale until _update_current_polar_coords runs.
void Target::set_position(const PathVertex& position) {
    _pos_x_ft = position.x_ft;
    _pos_y_ft = position.y_ft;
    _pos_z_ft = position.z_ft;
}

void Target::reset_simulation() {
    _sim_time_s = 0.0;
    // The cursor indexes the old path, so it goes back to the start together with the time.
    _segment_cursor = 0;
    _segment_cursor_time_s = 0.0;
    TimedPath generated = generate_path_from_waypoints(trajectory, use_spline);
    _path = std::move(generated.vertices);
    _total_duration_s = generated.duration_s;

    current_velocity_fps = 0.0;
    current_vertical_velocity_fps = 0.0;
    current_heading_deg = 0.0;
    current_pitch_deg = 0.0;
    if (_path.empty()) {
        set_position({});
    } else {
        set_position(_path.front());
        // Before the first step there is no movement to measure, so the first path segment
        // supplies the starting speed and direction. With a single vertex they stay 0.
        if (_path.size() >= 2) {
            const PathVertex& from = _path[0];
            const PathVertex& to = _path[1];
            const double dx = to.x_ft - from.x_ft;
            const double dy = to.y_ft - from.y_ft;
            const double dz = to.z_ft - from.z_ft;
            const double dt = to.time_s - from.time_s;
            const double horizontal = std::sqrt(dx * dx + dy * dy);
            if (horizontal > HEADING_MIN_STEP_FT) {
                // atan2 gives -180 to 180 degrees; floor_mod brings that to 0 up to 360, so a step
                // along -y shows 270 instead of -90.
                current_heading_deg = floor_mod(degrees(std::atan2(dy, dx)), 360.0);
                current_pitch_deg = degrees(std::atan2(dz, horizontal));
            }
            // Two vertices may share a time; the speeds then stay 0 instead of dividing by zero.
            if (dt > 0.0) {
                current_velocity_fps = std::sqrt(dx * dx + dy * dy + dz * dz) / dt;
                current_vertical_velocity_fps = dz / dt;
            }
        }
    }
    _update_current_polar_coords();
    // A trajectory that does not start with a Fly to Point has no path yet counts as flying: it
    // stands at the origin and never finishes.
    active = !trajectory.empty();
}

void Target::update_state(double delta_time_s) {
    if (!active || _path.empty()) return;

    _sim_time_s = _sim_time_s + delta_time_s;
    const double duration_s = _total_duration_s;
    // Only the local t is capped; _sim_time_s itself may run past the end of the path.
    const double t = std::min(_sim_time_s.load(), duration_s);

    // A path of duration 0 ends on the first update, even with a step of 0. Vertical speed is
    // cleared here, while speed, heading and pitch keep the values of the last step.
    if (t >= duration_s) {
        set_position(_path.back());
        current_vertical_velocity_fps = 0.0;
        active = false;
        _update_current_polar_coords();
        return;
    }

    if (t < _segment_cursor_time_s) _segment_cursor = 0;  // time went back (a seek)
    const PathVertex position = position_at(t, _segment_cursor);
    _segment_cursor_time_s = t;

    // Speed and heading describe the step actually flown, in simulated seconds.
    const double dx = position.x_ft - _pos_x_ft;
    const double dy = position.y_ft - _pos_y_ft;
    const double dz = position.z_ft - _pos_z_ft;
    const double horizontal = std::sqrt(dx * dx + dy * dy);
    // A step of 0 moves the position and may turn the heading, but leaves the speeds as they were,
    // since there is no time to divide by.
    if (delta_time_s > 0.0) {
        current_velocity_fps = std::sqrt(dx * dx + dy * dy + dz * dz) / delta_time_s;
        current_vertical_velocity_fps = dz / delta_time_s;
    }
    // A hover or a vertical climb keeps the last heading and pitch. At ticks of 0.1 s the
    // threshold equals 1 ft/s of horizontal speed.
    if (horizontal > HEADING_MIN_STEP_FT) {
        current_heading_deg = floor_mod(degrees(std::atan2(dy, dx)), 360.0);
        current_pitch_deg = degrees(std::atan2(dz, horizontal));
    }
    // Stored only now, because the differences above need the previous position.
    set_position(position);
    _update_current_polar_coords();
}

// The path must not be empty. Between vertices at 10 s and 12 s, t = 10.5 gives a fraction of
// 0.25, a quarter of the way along. Vertices at the same time give a fraction of 1, the later
// vertex.
PathVertex Target::position_at(double t, std::size_t& segment) const {
    segment = find_path_segment(_path, t, segment);
    // No segment holds t: interpolate over the whole path, first vertex to last.
    const bool found = segment + 1 < _path.size();
    const PathVertex& p1 = found ? _path[segment] : _path.front();
    const PathVertex& p2 = found ? _path[segment + 1] : _path.back();
    const double span_s = p2.time_s - p1.time_s;
    const double fraction = span_s > 0.0 ? (t - p1.time_s) / span_s : 1.0;
    return {t, p1.x_ft + (p2.x_ft - p1.x_ft) * fraction, p1.y_ft + (p2.y_ft - p1.y_ft) * fraction,
            p1.z_ft + (p2.z_ft - p1.z_ft) * fraction};
}

double Target::heading_after(double ahead_s, double final_step_s) const {
    double heading_deg = current_heading_deg;
    if (!active || _path.empty()) return heading_deg;

    const double duration_s = _total_duration_s;
    double sim_time_s = _sim_time_s;
    // Starting from the position shown now makes the first step's direction the one update_state
    // would measure.
    PathVertex position{sim_time_s, _pos_x_ft, _pos_y_ft, _pos_z_ft};
    std::size_t segment = _segment_cursor;
    double segment_time_s = _segment_cursor_time_s;
    // The same rules as update_state: the end of the path keeps the last heading, and a step too
    // short to show a direction keeps it too.
    const auto step = [&](double delta_time_s) {
        sim_time_s += delta_time_s;
        const double t = std::min(sim_time_s, duration_s);
        if (t >= duration_s) return false;
        if (t < segment_time_s) segment = 0;
        const PathVertex next = position_at(t, segment);
        segment_time_s = t;
        const double dx = next.x_ft - position.x_ft;
        const double dy = next.y_ft - position.y_ft;
        if (std::sqrt(dx * dx + dy * dy) > HEADING_MIN_STEP_FT)
            heading_deg = floor_mod(degrees(std::atan2(dy, dx)), 360.0);
        position = next;
        return true;
    };
    // For 2.0 s ahead and a final step of 0.1 s, this jumps 1.9 s and then steps 0.1 s. The
    // heading comes from the short step; that of the jump remains only if the short step ends the
    // path or moves too little.
    if (ahead_s > final_step_s) {
        if (!step(ahead_s - final_step_s)) return heading_deg;
        step(final_step_s);
    } else {
        step(ahead_s);
    }
    return heading_deg;
}

// Call after each position change: range and azimuth use x and y only, and altitude is z
// unchanged.
void Target::_update_current_polar_coords() {
    const double x = _pos_x_ft;
    const double y = _pos_y_ft;
    current_range_nm = range_nm_of(x, y);
    current_azimuth_deg = azimuth_deg_of(x, y);
    current_altitude_ft = _pos_z_ft.load();
}

nlohmann::ordered_json Target::to_dict() const {
    nlohmann::ordered_json waypoints = nlohmann::ordered_json::array();
    for (const auto& waypoint : trajectory) waypoints.push_back(waypoint.to_dict());
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["target_id"] = target_id;
    data["active"] = active.load();
    data["traceable"] = traceable.load();
    data["trajectory"] = std::move(waypoints);
    data["use_spline"] = use_spline;
    // Null stands for no type name, and target_from_dict reads it back that way.
    data["target_type_name"] = target_type_name ? nlohmann::ordered_json(*target_type_name) : nullptr;
    data["rcs"] = rcs.load();
    data["amplitude"] = amplitude.load();
    return data;
}

}  // namespace rts
