#pragma once

namespace rts {

class Target;

// The state of one target as the radar is told it: what the command builder reads. A live Target
// and a target projected ahead in time both give one.
struct TargetRecord {
    int target_id = 0;
    bool active = false;
    bool traceable = false;
    bool restart = false;
    double rcs = 0.0;
    double amplitude = 0.0;
    double current_range_nm = 0.0;
    double current_azimuth_deg = 0.0;
    double current_velocity_fps = 0.0;
    double current_vertical_velocity_fps = 0.0;
    double current_heading_deg = 0.0;
    double current_altitude_ft = 0.0;

    TargetRecord() = default;
    // A snapshot of the target's current fields.
    TargetRecord(const Target& target);  // NOLINT(google-explicit-constructor): any target is a record
};

}  // namespace rts
