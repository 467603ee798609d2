#pragma once

// Runs a live simulation for its host: checks that a run can start, clears the radar, fixes the
// simulation origin, sends the scenario, starts the engine and the run's archive on a background
// thread, and ends the run when the operator stops it or it ends by itself: the engine stops, the
// archive is let go by the router and then saved on a thread of its own. Every change to the host
// is made on the host's event loop.

#include "simulation/radar_reset.hpp"
#include "simulation/simulation_host.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace rts {

class CommunicatorManager;
class DebugPayloadRouter;
class ConfigManager;
class EventLoop;
class SimulationStateHub;
class SimulationEngine;
class SimulationArchive;
namespace logging {
class Logger;
}

class SimulationController {
public:
    SimulationController(std::shared_ptr<CommunicatorManager> communicator_manager,
                         std::shared_ptr<SimulationStateHub> simulation_hub,
                         std::shared_ptr<DebugPayloadRouter> payload_router,
                         std::shared_ptr<ConfigManager> config_manager, logging::Logger& logger,
                         std::shared_ptr<EventLoop> host_loop);
    // A start still under way finishes on its own thread but no longer reaches the host. An archive
    // still being saved is waited for: a run that has ended is never lost.
    ~SimulationController();
    SimulationController(const SimulationController&) = delete;
    SimulationController& operator=(const SimulationController&) = delete;

    // The host has already set `_start_in_progress_main`.
    void start_simulation(SimulationHost& host);
    // The reset sequence; true when the radar is clear. Blocks for seconds.
    bool _reset_radar_state_no_ui();
    bool reset_radar_state(SimulationHost& host);
    // The same sequence packaged to run on another thread: the link, hub and time-outs are taken
    // now, on the host's thread, so the task touches nothing the host may change meanwhile.
    std::function<bool()> radar_reset_task() const;
    void _finalize_start_success(SimulationHost& host, std::shared_ptr<SimulationEngine> engine,
                                 std::shared_ptr<SimulationArchive> archive, double total_time_s);
    void _finalize_start_failure(SimulationHost& host);
    void stop_simulation(SimulationHost& host);
    void on_simulation_finished(SimulationHost& host);

    // Called by a host that goes away: nothing scheduled for it runs any more.
    void detach_host(SimulationHost& host);

    std::shared_ptr<SimulationEngine> simulation_engine() const { return simulation_engine_; }
    std::shared_ptr<SimulationArchive> current_archive() const { return current_archive_; }
    // Path of the archive saved when the last run ended; empty when none was saved. Set once its
    // save has finished.
    const std::string& last_archive_path() const { return last_archive_path_; }
    // True from the end of a run until its archive's save has reported back on the host's loop.
    bool archive_save_in_progress() const { return archive_saves_pending_ > 0; }

    void set_reset_timeouts(const RadarResetTimeouts& timeouts) { reset_timeouts_ = timeouts; }
    // The prediction horizon a run starts with, asked on the host's thread at each start; none: 0.
    void set_prediction_horizon_source(std::function<double()> source) {
        prediction_horizon_source_ = std::move(source);
    }

private:
    struct Handover;

    void _stop_or_finish_simulation(SimulationHost& host, bool was_stopped_by_user);
    // Writes the archive on the save thread, after the saves of earlier runs.
    void _save_archive_in_background(std::shared_ptr<SimulationArchive> archive, nlohmann::ordered_json metadata);
    void _on_archive_saved(SimulationHost* host, const std::string& path);

    std::shared_ptr<CommunicatorManager> communicator_manager_;
    std::shared_ptr<SimulationStateHub> simulation_hub_;
    // Records the radar's reports into the run's archive; null when nothing reports.
    std::shared_ptr<DebugPayloadRouter> payload_router_;
    std::shared_ptr<ConfigManager> config_manager_;
    logging::Logger& logger_;
    std::shared_ptr<EventLoop> host_loop_;
    RadarResetTimeouts reset_timeouts_;
    std::function<double()> prediction_horizon_source_;

    std::shared_ptr<SimulationEngine> simulation_engine_;
    std::shared_ptr<SimulationArchive> current_archive_;
    std::string last_archive_path_;
    // The thread saving the last archive; each save first waits for the one before it.
    std::thread archive_save_thread_;
    int archive_saves_pending_ = 0;
    // Shared with the background start, which may outlive the controller and the host.
    std::shared_ptr<Handover> handover_;
};

}  // namespace rts
