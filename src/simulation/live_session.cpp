/*
 * Builds the parts of a live run around one link manager and keeps the latency monitor and the
 * engine's prediction horizon in step with the target link. Making or connecting links ends in
 * restart_latency_monitor, which swaps the monitor when the link was replaced. A timer job on the
 * loop combines the measured latency with the configured offset and hands the result to a running
 * engine. Without a loop there is neither monitor nor job.
 */
#include "simulation/live_session.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "simulation/live_readouts.hpp"
#include "simulation/simulation_controller.hpp"

#include <algorithm>

namespace rts {

// Members are initialised in the order the header declares them, so options_ has to stay first:
// the later ones read options_, as the parameter has been moved from. self_ must be set before
// schedule_horizon_job takes a weak pointer to it.
LiveSession::LiveSession(LiveSessionOptions options, logging::Logger& logger)
    : options_(std::move(options)),
      logger_(logger),
      hub_(std::make_shared<SimulationStateHub>()),
      router_(std::make_shared<DebugPayloadRouter>(hub_, options_.persist_folder)),
      manager_(std::make_shared<CommunicatorManager>(router_, &logger_, true, options_.link_factory)),
      controller_(std::make_unique<SimulationController>(manager_, hub_, router_, options_.settings, logger_,
                                                         options_.loop)),
      self_(std::make_shared<LiveSession*>(this)) {
    manager_->set_lru_optional(options_.lru_optional);
    controller_->set_prediction_horizon_source([this] { return prediction_horizon_s(); });
    schedule_horizon_job();
}

LiveSession::~LiveSession() {
    // Dropped first, so that a horizon job that still fires finds nothing to lock and returns
    // before touching the session.
    self_.reset();
    if (horizon_timer_ && options_.loop) options_.loop->cancel(*horizon_timer_);
    shutdown();
}

void LiveSession::set_connection_config(const nlohmann::ordered_json& config) {
    manager_->set_config(config);
    prediction_offset_ms_ = prediction_offset_ms_setting(manager_->config());
}

const nlohmann::ordered_json& LiveSession::connection_config() const {
    return manager_->config();
}

CommunicatorManager::Links LiveSession::initialize_links() {
    auto links = manager_->initialize_communicators();
    restart_latency_monitor();
    return links;
}

bool LiveSession::connect_target() {
    const bool connected = manager_->connect_target();
    // A serial or TFTP connect makes the links anew.
    restart_latency_monitor();
    // The monitor skips its requests while the link is closed; started again now, it asks at once,
    // so that a run started right after connecting is sent ahead from its first updates.
    if (connected && latency_monitor_) {
        latency_monitor_->stop();
        latency_monitor_->start();
    }
    return connected;
}

void LiveSession::disconnect_target() {
    manager_->disconnect_target();
}

void LiveSession::shutdown() {
    if (shut_down_) return;
    // Set before the work, so the destructor's call after an explicit shutdown returns at once.
    // The horizon job is not stopped here but in the destructor.
    shut_down_ = true;
    if (latency_monitor_) latency_monitor_->stop();
    manager_->shutdown();
}

double LiveSession::measured_latency_s() const {
    return latency_monitor_ ? latency_monitor_->get_stable_latency_s() : 0.0;
}

double LiveSession::prediction_horizon_s() const {
    if (!prediction_enabled_) return 0.0;
    const double horizon_s = rts::prediction_horizon_s(measured_latency_s(), prediction_offset_ms_);
    // Catches NaN as well. A latency of 0.04 s with an offset of -60 ms gives -0.02 and so 0; 0.4
    // s with 800 ms gives 1.2, cut to 1.
    if (!(horizon_s > 0.0)) return 0.0;
    return std::min(horizon_s, MAX_PREDICTION_HORIZON_S);
}

void LiveSession::apply_prediction_horizon() const {
    const auto engine = controller_->simulation_engine();
    if (engine && engine->is_running()) engine->set_prediction_horizon(prediction_horizon_s());
}

std::shared_ptr<CommunicatorInterface> LiveSession::target_link() const {
    return manager_->target_communicator();
}

std::shared_ptr<CommunicatorInterface> LiveSession::lru_link() const {
    return manager_->lru_communicator();
}

void LiveSession::restart_latency_monitor() {
    const auto link = manager_->target_communicator();
    // The monitor measures the link that exists now, not one that was replaced.
    if (link == monitored_link_ && (latency_monitor_ || !link)) return;
    // Holding the link keeps it alive, so a new link cannot turn up at the old address and pass
    // for the same one.
    monitored_link_ = link;
    if (latency_monitor_) {
        latency_monitor_->stop();
        latency_monitor_.reset();
    }
    // Null for a link of another kind or for none; then there is no monitor and the measured
    // latency reads 0.
    const auto sfp = std::dynamic_pointer_cast<SFPCommunicator>(link);
    if (!sfp || !options_.loop) return;
    latency_monitor_ = std::make_shared<LatencyMonitor>(options_.loop, router_->sync_results(), sfp);
    latency_monitor_->start();
}

void LiveSession::schedule_horizon_job() {
    if (!options_.loop) return;
    const std::weak_ptr<LiveSession*> weak = self_;
    horizon_timer_ = options_.loop->call_later(HORIZON_PERIOD_MS, [weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        LiveSession& session = **alive;
        try {
            session.apply_prediction_horizon();
        } catch (const std::exception&) {
            // The next period tries again; a horizon a second old is better than none.
        }
        // Each run arms the next one, so an exception that got past the catch above would end the
        // updates.
        session.schedule_horizon_job();
    });
}

}  // namespace rts
