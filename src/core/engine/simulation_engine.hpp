#pragma once

// Plays a scenario out in real time on its own thread: about 50 ticks a second, each advancing the
// targets by the measured elapsed time, recording them in the hub and the run's archive and, once
// per update interval, sending them to the radar (or, for a preview, publishing them on a queue).

#include "core/links/communicator_interface.hpp"
#include "core/model/scenario.hpp"
#include "core/model/simulated_trail_recorder.hpp"
#include "utils/bounded_queue.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rts {

class SimulationStateHub;

// Snapshots for a preview: the targets themselves, read by the consumer while the engine moves them.
using TargetSnapshot = std::vector<std::shared_ptr<Target>>;
using TargetUpdateQueue = BoundedQueue<TargetSnapshot>;

// Records each position sent to the radar: (tick time, target id, x, y, z, command text).
using SentPositionTrace = std::function<void(double, int, double, double, double, const std::string&)>;

class SimulationEngine {
public:
    static constexpr double TICK_RATE_HZ = 50.0;
    static constexpr double TICK_INTERVAL_S = 1.0 / TICK_RATE_HZ;
    static constexpr double STOP_TIMEOUT_S = 2.0;

    // Every collaborator is optional. With a link, the engine reads its protocol once, here. The
    // trace defaults to the process-wide sent-position trace.
    SimulationEngine(std::shared_ptr<CommunicatorInterface> communicator,
                     std::shared_ptr<SimulationStateHub> simulation_hub = nullptr,
                     std::shared_ptr<SimulatedTrailRecorder> archive = nullptr,
                     std::shared_ptr<TargetUpdateQueue> update_queue = nullptr, SentPositionTrace trace = {});
    ~SimulationEngine();
    SimulationEngine(const SimulationEngine&) = delete;
    SimulationEngine& operator=(const SimulationEngine&) = delete;

    // Before start.
    void set_archive(std::shared_ptr<SimulatedTrailRecorder> archive);
    void load_scenario(std::shared_ptr<Scenario> scenario);
    void set_update_interval(double interval_s);
    // Replaces the monotonic clock (seconds) the loop reads; tests drive time with it.
    void set_clock_for_testing(std::function<double()> clock);

    // Any time; a change takes effect at the next tick.
    void set_prediction_horizon(double horizon_s);
    void set_time_multiplier(double multiplier);
    void pause();
    void resume();
    // Seek: every target to its position at time t, between two ticks.
    void set_simulation_time(double new_time_s);

    void start();
    // Ends the loop, waiting up to STOP_TIMEOUT_S; a thread that does not end is abandoned.
    void stop();
    // True from start until the loop ends (raised before start returns, so a start is never taken
    // for a natural end).
    bool is_running() const;

    bool use_json_protocol() const;
    double prediction_horizon_s() const;
    double update_interval_s() const;
    double time_multiplier() const;
    bool is_paused() const;
    std::shared_ptr<Scenario> scenario() const;

    // One pass of the loop at monotonic time `now_s`, as the thread runs it (without its sleep);
    // false when the scenario has finished. Lets tests step the loop without a thread.
    bool tick_for_testing(double now_s);

    static double _calculate_heading_delta(double start_deg, double end_deg);

private:
    // Everything the loop touches, co-owned by its thread so that an abandoned thread never reaches
    // freed memory.
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace rts
