#pragma once

#include "core/model/target_record.hpp"

namespace rts {

class Target;

// A target's state projected `horizon_s` ahead along its current velocity: what is sent to the
// radar to make up for the link's latency. A light record, never a copy of the target and its path.
struct PredictedTarget : TargetRecord {
    double _pos_x_ft = 0.0;
    double _pos_y_ft = 0.0;
    double _pos_z_ft = 0.0;
    double current_pitch_deg = 0.0;

    PredictedTarget(const Target& target, double horizon_s);
};

}  // namespace rts
