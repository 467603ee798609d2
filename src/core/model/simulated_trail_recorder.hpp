#pragma once

#include <span>

namespace rts {

// One target's position at a moment that its batch shares: feet, x North, y West, z up.
struct TrailPosition {
    int target_id;
    double x_ft;
    double y_ft;
    double z_ft;
};

// Where the engine records every simulated position of a run (the run's archive).
class SimulatedTrailRecorder {
public:
    virtual ~SimulatedTrailRecorder() = default;
    virtual void add_simulated_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) = 0;
    // A tick's targets at once, in order; a recorder that takes them in one step overrides it.
    virtual void add_simulated_states(double timestamp, std::span<const TrailPosition> positions) {
        for (const TrailPosition& position : positions) {
            add_simulated_state(position.target_id, timestamp, position.x_ft, position.y_ft, position.z_ft);
        }
    }
};

}  // namespace rts
