#pragma once

// Plays the trajectory under edit on the preview panel. Between flights it shows the trajectory's
// path (the static preview); a flight is a simulation engine of its own in preview mode, running on
// its own thread and posting the target on a queue, which the GUI thread empties every
// GUI_QUEUE_POLL_INTERVAL_MS and draws. Pause, resume, stop and seek are calls from the GUI thread
// into the engine. A stopped engine is dropped; every flight has a new one.

#include "core/engine/simulation_engine.hpp"
#include "core/model/waypoint.hpp"
#include "gui/editors/trajectory_preview_panel.hpp"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace rts {

class TrajectoryPreviewPlayer : public QObject {
public:
    static constexpr int GUI_QUEUE_POLL_INTERVAL_MS = 50;
    // Pictures waiting for the GUI: one comes a second and one after each seek, so this is never
    // reached unless the GUI thread stalls; the oldest are kept, the newest dropped.
    static constexpr std::size_t PREVIEW_QUEUE_CAPACITY = 100;

    explicit TrajectoryPreviewPlayer(TrajectoryPreviewPanel& panel, QObject* parent = nullptr);
    // Stops a flight and waits for its engine thread.
    ~TrajectoryPreviewPlayer() override;
    TrajectoryPreviewPlayer(const TrajectoryPreviewPlayer&) = delete;
    TrajectoryPreviewPlayer& operator=(const TrajectoryPreviewPlayer&) = delete;

    // The trajectory to show and fly from now on: a flight under way is stopped and the static
    // preview drawn (path, total time, progress 0).
    void show_trajectory(const std::vector<Waypoint>& waypoints, bool use_spline);

    // Starts a flight of the trajectory as target `target_id` at the chosen speed; false (logged)
    // when one is already under way or the target cannot be built (an id outside the model's range).
    bool play(int target_id);
    void pause();
    void resume();
    // Ends the flight: engine stopped and dropped, the static preview drawn again.
    void stop();
    // Moves the flight to `fraction` of its total time.
    void seek(double fraction);
    // Takes effect at the next flight.
    void set_speed_factor(double factor) { speed_factor_ = factor; }

    // One pass of the poll: the pictures waiting are drawn, or the end of the flight is shown.
    void poll_queue();

    PreviewState state() const { return state_; }
    double total_s() const { return total_s_; }
    double speed_factor() const { return speed_factor_; }
    bool has_engine() const { return engine_ != nullptr; }
    const SimulationEngine* engine() const { return engine_.get(); }
    // Called after every change of state, after the panel has followed it.
    void set_state_listener(std::function<void(PreviewState)> listener) { state_listener_ = std::move(listener); }

private:
    void _set_state(PreviewState state);
    void _draw_static_preview();
    void _show_snapshot(const TargetSnapshot& targets);
    void _finish_flight();

    TrajectoryPreviewPanel& panel_;
    std::vector<Waypoint> waypoints_;
    bool use_spline_ = false;
    double total_s_ = 0.0;
    double speed_factor_ = 1.0;
    PreviewState state_ = PreviewState::NOT_RUNNING;
    std::shared_ptr<TargetUpdateQueue> queue_ = std::make_shared<TargetUpdateQueue>(PREVIEW_QUEUE_CAPACITY);
    std::unique_ptr<SimulationEngine> engine_;
    QTimer poll_timer_;
    std::function<void(PreviewState)> state_listener_;
};

}  // namespace rts
