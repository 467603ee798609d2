/*
 * Stands in for the simulation's host without a window. Texts and save fractions are appended to
 * public vectors and the other requests are counted, while scenario_, update_time_ and state are
 * what the code under test reads back. Nothing is locked, so calls and checks must not overlap
 * between threads.
 */
#pragma once

#include "simulation/simulation_host.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rts::testing {

// The host side: records what it was asked to show.
class RecordingHost final : public SimulationHost {
public:
    std::shared_ptr<Scenario> scenario() const override { return scenario_; }
    std::optional<double> update_time() const override { return update_time_; }
    // Code run against this host has to manage without a latency monitor.
    std::shared_ptr<LatencyMonitor> latency_monitor() const override { return nullptr; }
    SimulationRunState& run_state() override { return state; }
    void show_dialog(DialogKind, const std::string& title, const std::string& text) override {
        // The dialog kind is not kept: title "Save" with text "Done" becomes "Save: Done".
        dialogs.push_back(title + ": " + text);
    }
    void show_status_message(const std::string& text, int timeout_ms) override {
        // "Saved" shown for 3000 ms is kept as "Saved @3000".
        statuses.push_back(text + " @" + std::to_string(timeout_ms));
    }
    // Kept among the messages without an " @" suffix, so a test can see when the clearing came.
    void clear_status_message() override { statuses.push_back("Ready"); }
    void _update_button_states() override { ++button_updates; }
    void _update_simulation_progress_display() override { ++progress_updates; }
    void clear_trails() override { ++trail_clears; }
    void clear_previews() override { ++preview_clears; }
    void show_notice(const std::string& text) override { notices.push_back(text); }
    void _refresh_analysis_list() override { ++analysis_refreshes; }
    void show_archive_save_progress(double fraction) override { save_progress.push_back(fraction); }

    // Null until a test assigns one.
    std::shared_ptr<Scenario> scenario_;
    std::optional<double> update_time_ = 1.0;
    SimulationRunState state;
    std::vector<std::string> dialogs;
    std::vector<std::string> statuses;
    std::vector<std::string> notices;
    int button_updates = 0;
    int progress_updates = 0;
    int trail_clears = 0;
    int preview_clears = 0;
    int analysis_refreshes = 0;
    std::vector<double> save_progress;
};

}  // namespace rts::testing
