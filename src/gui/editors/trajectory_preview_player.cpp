/*
 * Flies the edited waypoints as a one-target scenario in a simulation engine of its own and shows
 * the flight on the preview panel. The engine posts snapshots to a queue; a timer polls it and
 * passes them on to the display, the slider and the time label. While no flight runs, a static
 * drawing of the path stands there instead, and making that drawing also computes the total time
 * that seeking and progress rely on. An engine exists only between a successful play and the
 * following stop.
 */
#include "gui/editors/trajectory_preview_player.hpp"

#include "core/model/scenario.hpp"
#include "core/model/trajectory.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "utils/logger.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace rts {

namespace {

logging::Logger& player_logger() {
    return logging::get_logger("target_simulator.gui.trajectory_editor");
}

}  // namespace

TrajectoryPreviewPlayer::TrajectoryPreviewPlayer(TrajectoryPreviewPanel& panel, QObject* parent)
    : QObject(parent), panel_(panel) {
    poll_timer_.setInterval(GUI_QUEUE_POLL_INTERVAL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll_queue(); });
    panel_.set_state(state_);
}

// Stops the engine directly instead of through stop(), so neither the panel nor the listener is
// called during destruction.
TrajectoryPreviewPlayer::~TrajectoryPreviewPlayer() {
    poll_timer_.stop();
    if (engine_) engine_->stop();
}

// The new path is stored before stop() is called, because the redraw at its end reads these
// members.
void TrajectoryPreviewPlayer::show_trajectory(const std::vector<Waypoint>& waypoints, bool use_spline) {
    waypoints_ = waypoints;
    use_spline_ = use_spline;
    if (state_ != PreviewState::NOT_RUNNING && engine_) {
        stop();  // draws the new static preview
    } else {
        _draw_static_preview();
    }
}

// Returns false while a flight is running or paused, and when the target is rejected. The target
// is built before anything changes, so a rejection leaves the static preview and the state as they
// were.
bool TrajectoryPreviewPlayer::play(int target_id) {
    if (state_ != PreviewState::NOT_RUNNING) return false;
    auto scenario = std::make_shared<Scenario>("Preview_" + std::to_string(target_id));
    try {
        scenario->add_target(Target(target_id, waypoints_, true, true, false, use_spline_));
    } catch (const std::invalid_argument& error) {
        player_logger().error("The preview cannot fly this target: {}", error.what());
        return false;
    }
    _set_state(PreviewState::RUNNING);
    queue_->clear();
    PPIDisplay& display = *panel_.display();
    display.update_simulated_targets(std::vector<Target>{});
    display.clear_finished_trajectory_markers();

    engine_ = std::make_unique<SimulationEngine>(nullptr, nullptr, nullptr, queue_);
    engine_->set_time_multiplier(speed_factor_);
    engine_->load_scenario(std::move(scenario));
    engine_->start();
    poll_timer_.start();
    return true;
}

void TrajectoryPreviewPlayer::pause() {
    if (!engine_ || state_ != PreviewState::RUNNING) return;
    engine_->pause();
    _set_state(PreviewState::PAUSED);
}

void TrajectoryPreviewPlayer::resume() {
    if (!engine_ || state_ != PreviewState::PAUSED) return;
    engine_->resume();
    _set_state(PreviewState::RUNNING);
}

void TrajectoryPreviewPlayer::stop() {
    if (state_ == PreviewState::NOT_RUNNING || !engine_) return;
    poll_timer_.stop();
    engine_->stop();
    engine_.reset();
    // Pictures of the dropped flight must not reach the next one.
    queue_->clear();
    _set_state(PreviewState::NOT_RUNNING);
    _draw_static_preview();
}

// The fraction is limited to 0..1 and scaled by the total time: 0.25 of a 120 s flight seeks to 30
// s.
void TrajectoryPreviewPlayer::seek(double fraction) {
    if (!engine_) return;
    const double time_s = std::clamp(fraction, 0.0, 1.0) * total_s_;
    panel_.set_times(time_s, total_s_);
    // The engine posts the moved target at once; the next poll draws it.
    engine_->set_simulation_time(time_s);
}

void TrajectoryPreviewPlayer::poll_queue() {
    if (!engine_) {
        poll_timer_.stop();
        return;
    }
    // Checked before the queue is read: once the flight has ended, snapshots still waiting are
    // dropped and the final picture comes from the scenario itself.
    if (!engine_->is_running()) {
        _finish_flight();
        return;
    }
    while (const auto snapshot = queue_->try_get()) _show_snapshot(*snapshot);
}

void TrajectoryPreviewPlayer::_finish_flight() {
    // The engine posts once a second of wall-clock time: at 20x its last picture may be 20 s of
    // flight short of the end. The preview ends where the flight did.
    const std::shared_ptr<Scenario> flown = engine_->scenario();
    const TargetSnapshot ended = flown ? flown->get_all_targets() : TargetSnapshot{};
    // stop() destroys the engine, clears the targets and resets the progress to zero, so the final
    // targets are fetched before it and shown after it.
    stop();
    panel_.display()->update_simulated_targets(ended);
    panel_.set_progress(1.0);
    panel_.set_times(total_s_, total_s_);
}

void TrajectoryPreviewPlayer::_show_snapshot(const TargetSnapshot& targets) {
    if (targets.empty() || !targets.front()) return;
    const double elapsed_s = targets.front()->_sim_time_s;
    // A path without duration would divide by zero, so its slider stays put.
    if (total_s_ > 0.0) panel_.set_progress(std::min(elapsed_s / total_s_, 1.0));
    panel_.set_times(elapsed_s, total_s_);
    panel_.display()->update_simulated_targets(targets);
}

void TrajectoryPreviewPlayer::_draw_static_preview() {
    PPIDisplay& display = *panel_.display();
    display.draw_trajectory_preview(waypoints_, use_spline_);
    // A target left from an earlier flight would stand where the new path may not go.
    display.update_simulated_targets(std::vector<Target>{});
    display.clear_finished_trajectory_markers();
    total_s_ = waypoints_.empty() ? 0.0 : generate_path_from_waypoints(waypoints_, use_spline_).duration_s;
    panel_.set_progress(0.0);
    panel_.set_times(0.0, total_s_);
}

void TrajectoryPreviewPlayer::_set_state(PreviewState state) {
    // Stored first, so a listener that queries the player already sees the new state.
    state_ = state;
    panel_.set_state(state_);
    if (state_listener_) state_listener_(state_);
}

}  // namespace rts
