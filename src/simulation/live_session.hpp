#pragma once

// What a live run needs besides a window or a terminal: the state hub, the radar feed behind the
// payload router, the link manager with the link's datagrams wired to the router, the simulation
// controller, the latency monitor of an SFP target link, and the prediction horizon rule. The main
// window and `rtsim run` both drive one, so both run the same code; the host keeps only what it
// shows. Everything here runs on the host's event loop thread.

#include "communication/communicator_manager.hpp"
#include "utils/event_loop.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace rts {

class ConfigManager;
class DebugPayloadRouter;
class LatencyMonitor;
class SimulationController;
class SimulationStateHub;
namespace logging {
class Logger;
}

struct LiveSessionOptions {
    // The host's loop: the latency monitor, the horizon job and the controller's hand-overs run here.
    std::shared_ptr<EventLoop> loop;
    // The settings store the run's metadata reads the prediction offset from; may be null.
    std::shared_ptr<ConfigManager> settings;
    LinkFactory link_factory = make_link;
    // Without an LRU in the settings, set up none and say nothing about it (the command line).
    bool lru_optional = false;
    // Where the router writes persisted datagrams; none: the "Temp" folder beside the executable.
    std::optional<std::string> persist_folder;
};

class LiveSession {
public:
    // The rule's period: the horizon follows the measured latency once a second.
    static constexpr int HORIZON_PERIOD_MS = 1000;
    // The engine's horizon stays within this.
    static constexpr double MAX_PREDICTION_HORIZON_S = 1.0;

    LiveSession(LiveSessionOptions options, logging::Logger& logger);
    // Stops the latency monitor and the horizon job and shuts the links down (when `shutdown` did
    // not already).
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // --- Links
    // The "connection" settings; the links follow at the next `initialize_links`.
    void set_connection_config(const nlohmann::ordered_json& config);
    const nlohmann::ordered_json& connection_config() const;
    // Closes the links and makes them anew from the settings; the latency monitor follows the new
    // target link.
    CommunicatorManager::Links initialize_links();
    // The operator's Connect: true when the target link is open afterwards.
    bool connect_target();
    void disconnect_target();
    // Stops the latency monitor and closes the links; the second and later calls do nothing.
    void shutdown();

    // --- Prediction horizon: measured latency plus the configured offset, limited to 0..1 s.
    double prediction_offset_ms() const { return prediction_offset_ms_; }
    // Off: the engine gets no horizon at all, whatever is measured (a baseline run).
    void set_prediction_enabled(bool enabled) { prediction_enabled_ = enabled; }
    bool prediction_enabled() const { return prediction_enabled_; }
    // The link's one-way latency as measured now; 0 without a measurement.
    double measured_latency_s() const;
    double prediction_horizon_s() const;
    // Gives the running engine the horizon of now (the horizon job does this once a period).
    void apply_prediction_horizon() const;

    // --- What the session holds
    const std::shared_ptr<SimulationStateHub>& hub() const { return hub_; }
    const std::shared_ptr<DebugPayloadRouter>& router() const { return router_; }
    const std::shared_ptr<CommunicatorManager>& manager() const { return manager_; }
    SimulationController& controller() const { return *controller_; }
    // Null unless the target link is an SFP link.
    const std::shared_ptr<LatencyMonitor>& latency_monitor() const { return latency_monitor_; }
    std::shared_ptr<CommunicatorInterface> target_link() const;
    std::shared_ptr<CommunicatorInterface> lru_link() const;

private:
    void restart_latency_monitor();
    void schedule_horizon_job();

    LiveSessionOptions options_;
    logging::Logger& logger_;
    std::shared_ptr<SimulationStateHub> hub_;
    std::shared_ptr<DebugPayloadRouter> router_;
    std::shared_ptr<CommunicatorManager> manager_;
    std::unique_ptr<SimulationController> controller_;
    std::shared_ptr<LatencyMonitor> latency_monitor_;
    std::shared_ptr<CommunicatorInterface> monitored_link_;
    double prediction_offset_ms_ = 0.0;
    bool prediction_enabled_ = true;
    bool shut_down_ = false;
    std::optional<EventLoop::TimerId> horizon_timer_;
    // The horizon job holds this weakly: a job that fires after destruction does nothing.
    std::shared_ptr<LiveSession*> self_;
};

}  // namespace rts
