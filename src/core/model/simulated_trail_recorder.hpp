#pragma once

namespace rts {

// Where the engine records every simulated position of a run (the run's archive).
class SimulatedTrailRecorder {
public:
    virtual ~SimulatedTrailRecorder() = default;
    virtual void add_simulated_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) = 0;
};

}  // namespace rts
