#pragma once

// The command line tool as the host of a live run: it has no window, so dialogs and notices are
// remembered and logged, and the run state is what the controller reports.

#include "simulation/simulation_host.hpp"

#include <string>
#include <vector>

namespace rts::cli {

class CliSimulationHost final : public SimulationHost {
public:
    CliSimulationHost(std::shared_ptr<Scenario> scenario, double update_time_s,
                      std::shared_ptr<LatencyMonitor> latency_monitor);

    std::shared_ptr<Scenario> scenario() const override { return scenario_; }
    std::optional<double> update_time() const override { return update_time_s_; }
    std::shared_ptr<LatencyMonitor> latency_monitor() const override { return latency_monitor_; }
    SimulationRunState& run_state() override { return state_; }

    void show_dialog(DialogKind kind, const std::string& title, const std::string& text) override;
    void show_status_message(const std::string& text, int timeout_ms) override;
    void clear_status_message() override {}
    void _update_button_states() override {}
    void _update_simulation_progress_display() override {}
    void clear_trails() override {}
    void clear_previews() override {}
    void show_notice(const std::string& text) override;
    void _refresh_analysis_list() override {}
    // The save's result is logged when it comes; its progress would only crowd the log.
    void show_archive_save_progress(double /*fraction*/) override {}

    // Texts of the dialogs shown so far, oldest first.
    const std::vector<std::string>& dialog_texts() const { return dialog_texts_; }

private:
    std::shared_ptr<Scenario> scenario_;
    double update_time_s_;
    std::shared_ptr<LatencyMonitor> latency_monitor_;
    SimulationRunState state_;
    std::vector<std::string> dialog_texts_;
};

}  // namespace rts::cli
