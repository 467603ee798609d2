#include "core/engine/simulation_engine.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/commands/command_builder.hpp"
#include "core/engine/predicted_target.hpp"
#include "utils/csv_logger.hpp"
#include "utils/logger.hpp"
#include "utils/monotonic_clock.hpp"
#include "utils/number_text.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.simulation_engine");
    return instance;
}

// Below this a heading change between two updates is noise, not a turn.
constexpr double MIN_TURN_RATE_DEG_S = 0.01;
constexpr const char* JSON_TRACE_COMMAND = "JSON_BULK_UPDATE";

// One active target as a tick found it: what the hub and the archive record.
struct RecordedTarget {
    int target_id;
    double x_ft;
    double y_ft;
    double z_ft;
    double velocity_fps;
    double vertical_velocity_fps;
};

// What a tick works out under the engine's lock and hands on once the lock is released.
struct TickOutcome {
    double archive_time_s = 0.0;
    double tick_time_s = 0.0;
    std::vector<RecordedTarget> recorded;  // the active targets, in scenario order
    TargetSnapshot active;                 // the same targets, for a preview
    bool finished = false;
    bool update_due = false;
    // With an open link on an update: the states to send, one per active target in the same
    // order (projected when a horizon is set), and the JSON turn parameters.
    std::vector<TargetRecord> to_send;
    TurnParams turns;
};

}  // namespace

struct SimulationEngine::Shared {
    std::shared_ptr<CommunicatorInterface> communicator;
    std::shared_ptr<SimulationStateHub> hub;
    std::shared_ptr<SimulatedTrailRecorder> archive;
    std::shared_ptr<TargetUpdateQueue> update_queue;
    SentPositionTrace trace;
    bool use_json_protocol = false;
    std::function<double()> clock = monotonic_seconds;

    RelaxedAtomic<double> time_multiplier{1.0};
    RelaxedAtomic<double> update_interval_s{1.0};
    RelaxedAtomic<double> prediction_horizon_s{0.0};
    std::atomic<bool> paused{false};
    std::atomic<bool> running{false};
    std::atomic<bool> stop_requested{false};

    // Held over everything a tick reads or writes of the targets (advance, the states recorded,
    // the update's states and turn rates) and over a seek, so that a seek lands between two ticks.
    // What the tick hands on (hub, archive and its trace rows, preview queue, commands, sent-position
    // trace, the link) is done after it is released, from the values taken under it: those wait
    // for other locks, the disk behind the trace writer or the radar, and a seek on the GUI thread
    // must not wait for any of them. Also guards the scenario pointer and the last tick time,
    // which a seek resets.
    mutable std::mutex tick_mutex;
    std::shared_ptr<Scenario> scenario;
    double last_tick_time_s = 0.0;
    // Only the loop reads and writes it.
    double last_update_time_s = 0.0;

    // Sleeps that a stop ends at once, and the loop's goodbye.
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool loop_done = false;

    std::shared_ptr<Scenario> current_scenario() const {
        std::lock_guard lock(tick_mutex);
        return scenario;
    }

    void sleep_one_tick() {
        std::unique_lock lock(wake_mutex);
        wake.wait_for(lock, std::chrono::duration<double>(TICK_INTERVAL_S), [this] { return stop_requested.load(); });
    }

    bool tick(double now_s);
    // Under tick_mutex: advances the scenario and takes what the tick hands on.
    std::optional<TickOutcome> advance(double now_s, bool link_open);
    void prepare_update(TickOutcome& outcome);
    void record(const TickOutcome& outcome);
    void publish(const TickOutcome& outcome);
    void trace_sent(double tick_time_s, const RecordedTarget& target, const std::string& command);
    void run();
};

bool SimulationEngine::Shared::tick(double now_s) {
    // Asked before the lock: the link is not called under it.
    const bool link_open = communicator && communicator->is_open();
    std::optional<TickOutcome> outcome;
    {
        std::lock_guard lock(tick_mutex);
        outcome = advance(now_s, link_open);
    }
    if (!outcome) return true;

    record(*outcome);
    if (outcome->finished) {
        logger().info("Scenario finished. Stopping engine.");
        return false;
    }
    if (outcome->update_due) publish(*outcome);
    return true;
}

std::optional<TickOutcome> SimulationEngine::Shared::advance(double now_s, bool link_open) {
    if (!scenario) return std::nullopt;
    if (paused) {
        last_tick_time_s = now_s;  // time spent paused is not simulated
        return std::nullopt;
    }
    const double elapsed_s = now_s - last_tick_time_s;
    last_tick_time_s = now_s;
    scenario->update_state(elapsed_s * time_multiplier);

    TickOutcome outcome;
    outcome.archive_time_s = clock();
    for (const auto& target : scenario->get_all_targets()) {
        if (!target->active) continue;
        outcome.recorded.push_back({target->target_id, target->_pos_x_ft, target->_pos_y_ft, target->_pos_z_ft,
                                    target->current_velocity_fps, target->current_vertical_velocity_fps});
        outcome.active.push_back(target);
    }
    outcome.tick_time_s = clock();
    outcome.finished = scenario->is_finished();
    if (outcome.finished) return outcome;

    if (now_s - last_update_time_s >= update_interval_s) {
        last_update_time_s = now_s;
        outcome.update_due = true;
        if (link_open) prepare_update(outcome);
    }
    return outcome;
}

void SimulationEngine::Shared::prepare_update(TickOutcome& outcome) {
    const double horizon_s = prediction_horizon_s;
    for (const auto& target : outcome.active) {
        if (horizon_s > 0.0) {
            outcome.to_send.push_back(PredictedTarget(*target, horizon_s));
        } else {
            outcome.to_send.emplace_back(*target);
        }
    }
    if (!use_json_protocol) return;

    // The radar turns its own copy of a target between updates: tell it the rate of the turn that
    // the path flies until the next update. Both headings are measured alike, over the last tick
    // before their moment; a heading taken over the whole interval would be the chord's, half-way
    // through the turn, and report half the rate.
    const double duration_s = update_interval_s;
    if (duration_s <= 0.0) return;
    for (const auto& target : outcome.active) {
        const double future_heading_deg = target->heading_after(duration_s, TICK_INTERVAL_S);
        const double delta_deg = _calculate_heading_delta(target->current_heading_deg, future_heading_deg);
        const double rate_deg_s = delta_deg / duration_s;
        if (std::abs(rate_deg_s) > MIN_TURN_RATE_DEG_S) {
            outcome.turns[target->target_id] = nlohmann::ordered_json{{"TR", rate_deg_s}, {"TD", duration_s}};
        }
    }
}

void SimulationEngine::Shared::record(const TickOutcome& outcome) {
    if (archive) {
        std::vector<TrailPosition> positions;
        positions.reserve(outcome.recorded.size());
        for (const auto& target : outcome.recorded) {
            positions.push_back({target.target_id, target.x_ft, target.y_ft, target.z_ft});
        }
        archive->add_simulated_states(outcome.archive_time_s, positions);
    }
    if (hub) {
        std::vector<SimulationStateHub::SimulatedStateReport> reports;
        reports.reserve(outcome.recorded.size());
        for (const auto& target : outcome.recorded) {
            reports.push_back({target.target_id,
                               {target.x_ft, target.y_ft, target.z_ft, target.velocity_fps,
                                target.vertical_velocity_fps}});
        }
        hub->add_simulated_states(outcome.tick_time_s, reports);
    }
}

void SimulationEngine::Shared::publish(const TickOutcome& outcome) {
    if (update_queue) update_queue->try_put(outcome.active);  // a full queue loses this snapshot
    if (outcome.to_send.empty()) return;

    // The trace keeps where each target really was, whatever projection was sent; the states to
    // send are in the order of the recorded ones. Trace rows are written only once every command
    // of the update could be rendered.
    std::vector<std::string> commands;
    try {
        if (use_json_protocol) {
            commands.push_back(build_json_update(outcome.to_send, std::nullopt, outcome.turns));
        } else {
            for (const auto& state : outcome.to_send) commands.push_back(build_tgtset_from_target_state(state));
        }
    } catch (const std::invalid_argument& error) {
        // A state that cannot be written as a number: this update is not sent at all.
        logger().error("Target update not sent: {}", error.what());
        return;
    }
    if (use_json_protocol) {
        for (const auto& target : outcome.recorded) trace_sent(outcome.tick_time_s, target, JSON_TRACE_COMMAND);
    } else {
        for (std::size_t i = 0; i < commands.size(); ++i) trace_sent(outcome.tick_time_s, outcome.recorded[i], commands[i]);
    }
    try {
        communicator->send_commands(commands);  // the link reports its own failures
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "Sending target updates failed");
    }
}

void SimulationEngine::Shared::trace_sent(double tick_time_s, const RecordedTarget& target,
                                          const std::string& command) {
    if (!trace) return;
    try {
        trace(tick_time_s, target.target_id, target.x_ft, target.y_ft, target.z_ft, command);
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "Writing the sent-position trace failed");
    }
}

void SimulationEngine::Shared::run() {
    logger().info("Simulation engine thread started.");
    {
        std::lock_guard lock(tick_mutex);
        last_tick_time_s = clock();
        last_update_time_s = last_tick_time_s;
    }
    while (!stop_requested) {
        const bool idle = paused || !current_scenario();
        if (idle) sleep_one_tick();  // while paused the clock is read after the sleep
        if (stop_requested) break;
        bool go_on = true;
        try {
            go_on = tick(clock());
        } catch (const std::exception& error) {
            logger().log_exception(logging::Level::ERROR, error, "Simulation tick failed");
        }
        if (!go_on) break;
        if (!idle) sleep_one_tick();
    }
    running = false;
    logger().info("Simulation engine thread stopped.");
    {
        std::lock_guard lock(wake_mutex);
        loop_done = true;
    }
    wake.notify_all();
}

SimulationEngine::SimulationEngine(std::shared_ptr<CommunicatorInterface> communicator,
                                   std::shared_ptr<SimulationStateHub> simulation_hub,
                                   std::shared_ptr<SimulatedTrailRecorder> archive,
                                   std::shared_ptr<TargetUpdateQueue> update_queue, SentPositionTrace trace)
    : shared_(std::make_shared<Shared>()) {
    shared_->communicator = std::move(communicator);
    shared_->hub = std::move(simulation_hub);
    shared_->archive = std::move(archive);
    shared_->update_queue = std::move(update_queue);
    shared_->trace =
        trace
            ? std::move(trace)
            : SentPositionTrace([](double timestamp, int id, double x, double y, double z, const std::string& command) {
                  append_sent_position(timestamp, id, x, y, z, command);
              });
    if (shared_->communicator) {
        shared_->use_json_protocol = shared_->communicator->_use_json_protocol();
        logger().info("SimulationEngine will use JSON protocol: {}", shared_->use_json_protocol ? "True" : "False");
    }
}

SimulationEngine::~SimulationEngine() {
    if (!thread_.joinable()) return;
    if (shared_->running) {
        stop();
    } else {
        thread_.join();
    }
    if (thread_.joinable()) thread_.detach();
}

void SimulationEngine::set_archive(std::shared_ptr<SimulatedTrailRecorder> archive) {
    shared_->archive = std::move(archive);
}

void SimulationEngine::load_scenario(std::shared_ptr<Scenario> scenario) {
    if (!scenario) return;
    logger().info("Loading scenario '{}' into simulation engine.", scenario->name);
    std::lock_guard lock(shared_->tick_mutex);
    scenario->reset_simulation();
    shared_->scenario = std::move(scenario);
}

void SimulationEngine::set_update_interval(double interval_s) {
    logger().info("Setting target update interval to {}s", format_real(interval_s));
    shared_->update_interval_s = interval_s;
}

void SimulationEngine::set_clock_for_testing(std::function<double()> clock) {
    shared_->clock = std::move(clock);
}

void SimulationEngine::set_prediction_horizon(double horizon_s) {
    shared_->prediction_horizon_s = std::clamp(horizon_s, 0.0, 1.0);
}

void SimulationEngine::set_time_multiplier(double multiplier) {
    logger().info("Setting simulation time multiplier to {}x", format_real(multiplier));
    shared_->time_multiplier = multiplier;
}

void SimulationEngine::pause() {
    logger().info("Simulation paused.");
    shared_->paused = true;
}

void SimulationEngine::resume() {
    logger().info("Simulation resumed.");
    shared_->paused = false;
}

void SimulationEngine::set_simulation_time(double new_time_s) {
    TargetSnapshot all;
    {
        std::lock_guard lock(shared_->tick_mutex);
        if (!shared_->scenario) return;
        logger().debug("Seeking simulation time to {:.2f}s.", new_time_s);
        all = shared_->scenario->get_all_targets();
        for (const auto& target : all) {
            const double heading_deg = target->current_heading_deg;
            const double pitch_deg = target->current_pitch_deg;
            target->_sim_time_s = new_time_s;
            target->update_state(0.0);  // a target that already finished stays where it ended
            // A seek is a jump, not a flight: the step to here gives the jump's direction as
            // heading, which the radar would be told until the next tick moves the target far
            // enough to show its own again. The target takes the heading of its path from here on
            // (the one it had, where the path shows none).
            if (!target->active) continue;
            target->current_heading_deg = heading_deg;
            target->current_pitch_deg = pitch_deg;
            target->current_heading_deg = target->heading_after(TICK_INTERVAL_S, TICK_INTERVAL_S);
        }
        shared_->last_tick_time_s = shared_->clock();
    }
    if (shared_->update_queue) shared_->update_queue->try_put(std::move(all));
}

void SimulationEngine::start() {
    if (thread_.joinable()) {
        logger().warning("Simulation engine already started; an engine runs once.");
        return;
    }
    shared_->running = true;
    thread_ = std::thread([shared = shared_] { shared->run(); });
}

void SimulationEngine::stop() {
    logger().info("Stop signal received for simulation thread.");
    {
        std::lock_guard lock(shared_->wake_mutex);
        shared_->stop_requested = true;
    }
    resume();
    shared_->wake.notify_all();
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;

    bool ended = false;
    {
        std::unique_lock lock(shared_->wake_mutex);
        ended = shared_->wake.wait_for(lock, std::chrono::duration<double>(STOP_TIMEOUT_S),
                                       [this] { return shared_->loop_done; });
    }
    if (ended) {
        thread_.join();
    } else {
        logger().warning("Simulation thread did not stop gracefully.");
        thread_.detach();
    }
}

bool SimulationEngine::is_running() const {
    return shared_->running;
}
bool SimulationEngine::use_json_protocol() const {
    return shared_->use_json_protocol;
}
double SimulationEngine::prediction_horizon_s() const {
    return shared_->prediction_horizon_s;
}
double SimulationEngine::update_interval_s() const {
    return shared_->update_interval_s;
}
double SimulationEngine::time_multiplier() const {
    return shared_->time_multiplier;
}
bool SimulationEngine::is_paused() const {
    return shared_->paused;
}
std::shared_ptr<Scenario> SimulationEngine::scenario() const {
    return shared_->current_scenario();
}

bool SimulationEngine::tick_for_testing(double now_s) {
    return shared_->tick(now_s);
}

double SimulationEngine::_calculate_heading_delta(double start_deg, double end_deg) {
    double delta = end_deg - start_deg;
    if (delta > 180.0) {
        delta -= 360.0;
    } else if (delta < -180.0) {
        delta += 360.0;
    }
    return delta;
}

}  // namespace rts
