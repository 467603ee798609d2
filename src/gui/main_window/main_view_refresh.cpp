// The main window's periodic jobs: the refresh that feeds the PPI display and the simulation
// controls from the hub, and the rate and latency read-outs of the status bar. None of them
// blocks; each reads what the engine, the router and the latency monitor have stored.

#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "gui/ppi/ppi_display_adapter.hpp"
#include "gui/support/guarded_pass.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "simulation/live_readouts.hpp"
#include "utils/logger.hpp"


namespace rts {

void MainView::_reschedule(std::optional<EventLoop::TimerId>& slot, int delay_ms, void (MainView::*job)()) {
    if (closed_) return;
    if (slot) loop_->cancel(*slot);
    _schedule(slot, delay_ms, job);
}

void MainView::_gui_refresh_loop() {
    run_guarded(logger_, logging::Level::ERROR, "Error in GUI refresh loop", [this] { _refresh_once(); });
    _reschedule(refresh_timer_, gui_refresh_rate_ms_ > 0 ? gui_refresh_rate_ms_ : GUI_REFRESH_RATE_MS,
                &MainView::_gui_refresh_loop);
}

void MainView::_refresh_once() {
    const auto engine_running = [this] {
        return run_state_.simulation_engine && run_state_.simulation_engine->is_running();
    };
    if (run_state_.is_simulation_running && !engine_running()) _on_simulation_finished();

    const DisplayData display =
        build_display_data(simulation_hub_.get(), scenario_.get(), run_state_.simulation_engine.get());
    // Between runs, once the hub holds no simulated state (after a load or a scenario reset), the plot
    // shows where the scenario's targets stand now: their start positions. The table of active
    // targets stays a table of what a run reports.
    const bool run_under_way = run_state_.is_simulation_running || run_state_._start_in_progress_main;
    if (display.simulated.empty() && !run_under_way) {
        ppi_widget_->update_simulated_targets(scenario_targets_for_display(*scenario_));
    } else {
        ppi_widget_->update_simulated_targets(display.simulated);
    }
    ppi_widget_->update_real_targets(display.real);

    const AzimuthReading antenna = simulation_hub_->get_antenna_azimuth();
    if (ppi_widget_->animate_antenna_var() && antenna.azimuth_deg) {
        ppi_widget_->render_antenna_line(antenna_line_azimuth_deg(*antenna.azimuth_deg));
    } else {
        ppi_widget_->render_antenna_line(std::nullopt);
    }

    nlohmann::ordered_json ownship = simulation_hub_->get_ownship_state();
    if (!ownship.is_object()) ownship = nlohmann::ordered_json::object();
    if (!ownship.empty()) {
        ppi_widget_->update_ownship_state(display_heading_deg(raw_ownship_heading_deg(ownship)));
        nlohmann::ordered_json shown = ownship;
        if (const auto raw = ownship.find(ownship_keys::HEADING_DEG_RAW); raw != ownship.end()) {
            shown[ownship_keys::HEADING_DEG] = *raw;
        }
        simulation_controls_->update_ownship_display(shown);
    } else {
        simulation_controls_->update_ownship_display(ownship);
    }
    simulation_controls_->update_targets_table(display.simulated, ownship);

    if (engine_running()) {
        const auto scenario = run_state_.simulation_engine->scenario();
        run_state_.sim_elapsed_time = scenario ? scenario_elapsed_s(*scenario) : 0.0;
        _update_simulation_progress_display();  // the slider stays where the operator holds it
    }
    ppi_widget_->canvas()->update();
}

void MainView::_update_rate_status() {
    run_guarded(logger_, logging::Level::DEBUG, "Error updating rate status", [this] {
        const double real_rate = simulation_hub_->get_real_rate(1.0);
        const double packet_rate = simulation_hub_->get_packet_rate(1.0);
        const double ppi_rate = ppi_widget_->get_real_update_rate(1.0);
        status_bar_->set_rate_text(QString::fromStdString(rate_status_text(packet_rate, real_rate, ppi_rate)));
    });
    _reschedule(rate_timer_, READOUT_PERIOD_MS, &MainView::_update_rate_status);
}

void MainView::_update_latency_status() {
    run_guarded(logger_, logging::Level::DEBUG, "Error updating latency status", [this] {
        // The session gives the engine its horizon from the same measurement.
        const double latency_s = session_->measured_latency_s();
        status_bar_->set_latency_text(QString::fromStdString(latency_status_text(latency_s)));
    });
    _reschedule(latency_timer_, READOUT_PERIOD_MS, &MainView::_update_latency_status);
}

}  // namespace rts
