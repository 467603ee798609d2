#pragma once

#include "core/model/relaxed_atomic.hpp"
#include "core/model/trajectory.hpp"
#include "core/model/waypoint.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rts {

// One simulated target: its trajectory, the flags and signature values sent to the radar, and the
// run-time state that advancing along the path writes. During a live run the engine thread writes
// the run-time fields while the GUI reads them; each field is read and written whole (no reader
// needs a consistent snapshot of several fields). The path and the trajectory change only at a
// reset, which never runs while the engine advances the target.
class Target {
public:
    // Throws std::invalid_argument("Target ID must be between 0 and 32.") for an id out of range.
    // The target is reset at once; it is active exactly when the trajectory has waypoints.
    explicit Target(int target_id, std::vector<Waypoint> trajectory = {}, bool active = true, bool traceable = true,
                    bool restart = false, bool use_spline = false,
                    std::optional<std::string> target_type_name = std::nullopt, double rcs = 0.0,
                    double amplitude = 0.0);

    // A new path from the trajectory, time 0, start position and kinematics.
    void reset_simulation();
    // Advances by delta_time_s simulated seconds (0 allowed: re-reads the position after a seek).
    // At the end of the path the target stops there and becomes inactive.
    void update_state(double delta_time_s);
    void _update_current_polar_coords();

    // The heading the target will show `ahead_s` seconds from now when it gets there in steps of
    // which the last is `final_step_s` long (a tick): what a copy advanced by ahead_s - final_step_s
    // and then by final_step_s would show, without changing the target or copying its path.
    double heading_after(double ahead_s, double final_step_s) const;

    // Whole path without a target (previews, editors).
    static TimedPath generate_path_from_waypoints(const std::vector<Waypoint>& waypoints, bool use_spline) {
        return rts::generate_path_from_waypoints(waypoints, use_spline);
    }

    // The stored form; run-time fields and `restart` are not written.
    nlohmann::ordered_json to_dict() const;

    int target_id;
    std::vector<Waypoint> trajectory;
    RelaxedAtomic<bool> active;
    RelaxedAtomic<bool> traceable;
    RelaxedAtomic<bool> restart;
    bool use_spline;
    std::optional<std::string> target_type_name;
    RelaxedAtomic<double> rcs;
    RelaxedAtomic<double> amplitude;

    RelaxedAtomic<double> current_range_nm;
    RelaxedAtomic<double> current_azimuth_deg;
    RelaxedAtomic<double> current_altitude_ft;
    RelaxedAtomic<double> current_velocity_fps;
    RelaxedAtomic<double> current_vertical_velocity_fps;
    RelaxedAtomic<double> current_heading_deg;
    RelaxedAtomic<double> current_pitch_deg;
    RelaxedAtomic<double> _pos_x_ft;
    RelaxedAtomic<double> _pos_y_ft;
    RelaxedAtomic<double> _pos_z_ft;
    // Written by a seek as well as by advancing; the segment cursor notices when it goes back.
    RelaxedAtomic<double> _sim_time_s;
    RelaxedAtomic<double> _total_duration_s;
    Path _path;

private:
    void set_position(const PathVertex& position);
    // Position on the path at time t (before its end); `segment` is a search hint on entry and
    // the segment found on return.
    PathVertex position_at(double t, std::size_t& segment) const;

    // Segment found by the last advance and the time it was found for: advancing forward resumes
    // the search there, so a long dense path costs each vertex once instead of a scan per tick.
    std::size_t _segment_cursor = 0;
    double _segment_cursor_time_s = 0.0;
};

}  // namespace rts
