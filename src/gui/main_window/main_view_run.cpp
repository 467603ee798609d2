// The main window as the host of live runs: start, stop, natural end, the radar and scenario
// resets, the controls' states and the run's progress.

#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "gui/main_window/scenario_controls_frame.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/target_list_frame.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "gui/support/guarded_pass.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "simulation/live_readouts.hpp"
#include "simulation/simulation_controller.hpp"
#include "utils/logger.hpp"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace rts {

std::optional<double> MainView::update_time() const {
    return simulation_controls_->update_time_s();
}

// Derives the controls from the run flags, so it has to be called after each change to one of
// them. With the start flag set and no run yet, busy is true and running false: the phase is
// starting, and scenario and target editing are off. A running simulation takes precedence over a
// start.
void MainView::_update_button_states() {
    const bool running = run_state_.is_simulation_running;
    const bool busy = running || run_state_._start_in_progress_main;
    simulation_controls_->set_run_phase(running  ? RunPhase::running
                                        : busy   ? RunPhase::starting
                                                 : RunPhase::idle);
    // Comes after set_run_phase so that these two disabled states are the last ones written.
    if (radar_reset_in_progress_) {
        // A start would send its own reset into the middle of this one.
        simulation_controls_->start_button()->setEnabled(false);
        simulation_controls_->reset_radar_button()->setEnabled(false);
    }
    scenario_controls_->set_controls_enabled(!busy);
    target_list_->set_editing_enabled(!busy);
}

// When progress_fraction gives no value the slider keeps its position; only the times are
// refreshed.
void MainView::_update_simulation_progress_display() {
    simulation_controls_->set_times(run_state_.sim_elapsed_time, run_state_.total_sim_time);
    if (const auto fraction = progress_fraction(run_state_.sim_elapsed_time, run_state_.total_sim_time)) {
        simulation_controls_->set_progress(*fraction);
    }
}

void MainView::clear_trails() {
    ppi_widget_->clear_trails();
}

void MainView::clear_previews() {
    ppi_widget_->clear_previews();
}

void MainView::show_notice(const std::string& text) {
    simulation_controls_->show_notice(QString::fromStdString(text));
}

// Turns away a request during a start or a radar reset, then makes the held scenario match the
// selector, then hands over to the controller with this window as host. A load that throws is only
// logged, and the start goes on.
void MainView::_on_start_simulation() {
    if (run_state_._start_in_progress_main) {
        logger_.info("Start already in progress; ignoring duplicate request.");
        return;
    }
    if (radar_reset_in_progress_) {
        logger_.info("Radar reset in progress; start ignored.");
        return;
    }
    const std::string selected = scenario_controls_->current_scenario();
    if (!selected.empty() && selected != current_scenario_name_.value_or("")) {
        try {
            _on_load_scenario(selected);
        } catch (const std::exception& error) {
            logger_.warning("Could not load scenario '{}' before the start: {}", selected, error.what());
        }
    }
    // Set before the controller is called, so a second request that arrives meanwhile meets the
    // check at the top. This method clears it only when the start throws.
    run_state_._start_in_progress_main = true;
    _update_button_states();
    try {
        session_->controller().start_simulation(*this);
    } catch (const std::exception& error) {
        // Without this the flag would stay set and every control would stay disabled for good.
        logger_.error("Could not start the simulation: {}", error.what());
        run_state_._start_in_progress_main = false;
        _update_button_states();
        clear_status_message();
        show_dialog(DialogKind::ERROR, "Start Failed", std::string("Error: ") + error.what());
    }
}

void MainView::_on_stop_simulation() {
    session_->controller().stop_simulation(*this);
}

// Reached from the refresh loop, when the run flag is still set but the engine no longer runs.
void MainView::_on_simulation_finished() {
    session_->controller().on_simulation_finished(*this);
}

// Runs the reset task on a thread of its own and returns at once. The outcome travels back through
// the GUI loop to _on_radar_reset_done, which is where the flag set here is cleared.
void MainView::_reset_radar_state() {
    if (radar_reset_in_progress_ || run_state_._start_in_progress_main || run_state_.is_simulation_running) return;
    // Assigning to a std::thread that is still joinable ends the program, so the finished thread
    // has to be joined before the member is reused.
    if (radar_reset_thread_.joinable()) radar_reset_thread_.join();  // the last one has reported
    radar_reset_in_progress_ = true;
    _update_button_states();
    show_status_message("Resetting radar...", 0);
    // The sequence waits seconds for the radar; the window stays live meanwhile.
    radar_reset_thread_ = std::thread([this, task = session_->controller().radar_reset_task(), &logger = logger_,
                                       alive = std::weak_ptr<bool>(alive_), loop = std::weak_ptr<QtEventLoop>(loop_)] {
        // Starts as false, so a task that throws is reported as a failed reset.
        bool cleared = false;
        run_guarded(logger, logging::Level::ERROR, "Radar reset failed", [&] { cleared = task(); });
        // The thread holds the loop weakly; if the loop is gone, the result is dropped.
        if (const auto gui = loop.lock()) {
            gui->post([this, alive, cleared] {
                // Tested when the posted call runs, not when it is posted, since the window may go
                // away in between.
                if (alive.lock()) _on_radar_reset_done(cleared);
            });
        }
    });
}

// The flag has to fall before _update_button_states, which would otherwise disable the start and
// reset buttons again.
void MainView::_on_radar_reset_done(bool cleared) {
    radar_reset_in_progress_ = false;
    _update_button_states();
    show_status_message(cleared ? "Radar reset complete." : "Radar reset failed. See the log for details.",
                        RADAR_RESET_MESSAGE_MS);
}

// Refused during a start or a radar reset; a running simulation is stopped instead, and the reset
// goes on. Hub and trails are emptied and the scenario put back before the views are redrawn,
// because the views read the targets' positions from the scenario.
void MainView::_on_reset_simulation() {
    if (run_state_._start_in_progress_main) {
        // The start's thread is sending and loading this very scenario; resetting it now would
        // rebuild the targets under it.
        logger_.info("Start in progress; scenario reset ignored.");
        show_status_message("Cannot reset the scenario while a start is in progress.", 3000);
        return;
    }
    if (radar_reset_in_progress_) {
        // The radar reset judges the radar clear by an empty hub; emptying the hub now would pass
        // a radar that still reports its targets for a cleared one.
        logger_.info("Radar reset in progress; scenario reset ignored.");
        show_status_message("Cannot reset the scenario while a radar reset is in progress.", 3000);
        return;
    }
    logger_.info("Resetting scenario to initial state.");
    simulation_controls_->hide_notice();
    if (run_state_.is_simulation_running) _on_stop_simulation();
    simulation_hub_->reset();
    ppi_widget_->clear_trails();
    ppi_widget_->clear_finished_trajectory_markers();
    scenario_->reset_simulation();
    _update_all_views();
    ppi_widget_->draw_scenario_preview(scenario_.get());
    run_state_.sim_elapsed_time = 0.0;
    // Set explicitly, because the call below leaves the slider alone when there is no fraction to
    // show.
    simulation_controls_->set_progress(0.0);
    _update_simulation_progress_display();
    show_status_message("Scenario reset to initial state.", 3000);
}

// Cuts to whole percent and limits the result: 0.427 gives 42, and 1.2 gives 100. The dialog
// pointer is null except while _wait_for_archive_saves is waiting.
void MainView::show_archive_save_progress(double fraction) {
    const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
    show_status_message(fmt::format("Saving simulation archive... {}%", percent), 0);
    if (archive_save_dialog_ != nullptr) archive_save_dialog_->setValue(percent);
}

// Returns at once when no save is under way. Otherwise it holds its caller in a nested event loop,
// so posted progress and repaints still get through.
void MainView::_wait_for_archive_saves() {
    if (!session_->controller().archive_save_in_progress()) return;
    logger_.info("Waiting for the simulation archive to be saved.");
    // The null QString for the button text leaves the dialog without a Cancel button.
    QProgressDialog dialog(QStringLiteral("Saving simulation archive..."), QString(), 0, 100, this);
    dialog.setWindowTitle(QStringLiteral("Saving Archive"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    // With auto close and auto reset on, reaching 100 would reset and hide the dialog although the
    // save might still be in progress.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    dialog.show();
    // Points at a local object, so it must be set back to null before this method returns.
    archive_save_dialog_ = &dialog;
    // The save reports back through this window's loop, which keeps running inside the wait.
    QEventLoop waiting;
    QTimer poll;
    // Polling also covers a save that ends before the loop starts: the first tick then quits it.
    QObject::connect(&poll, &QTimer::timeout, &waiting, [this, &waiting] {
        if (!session_->controller().archive_save_in_progress()) waiting.quit();
    });
    poll.start(ARCHIVE_SAVE_POLL_MS);
    waiting.exec();
    archive_save_dialog_ = nullptr;
}

// Does nothing without an engine that holds a scenario. A fraction of 0.25 in a run of 120 s moves
// engine and read-out to 30 s. The slider itself is not written here.
void MainView::_on_seek(double fraction) {
    const auto& engine = run_state_.simulation_engine;
    if (!engine || !engine->scenario()) return;
    const double total = run_state_.total_sim_time;
    double new_time = fraction * total;
    // NaN would pass through std::clamp unchanged, so it is dropped first, along with infinities.
    if (!std::isfinite(new_time)) return;
    // The upper bound is kept at zero or more, since std::clamp needs a low bound that does not
    // exceed the high one.
    new_time = std::clamp(new_time, 0.0, std::max(total, 0.0));
    engine->set_simulation_time(new_time);
    run_state_.sim_elapsed_time = new_time;
    simulation_controls_->set_times(run_state_.sim_elapsed_time, run_state_.total_sim_time);
}

}  // namespace rts
