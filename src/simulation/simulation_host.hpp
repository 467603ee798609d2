#pragma once

// What the simulation controller needs of the program that hosts a run (the main window, or the
// command line tool): its scenario and settings, the run's state, and the ways it shows things.
// The controller calls it only on the host's event loop thread.

#include <memory>
#include <optional>
#include <string>

namespace rts {

class Scenario;
class SimulationEngine;
class SimulationArchive;
class LatencyMonitor;

enum class DialogKind { INFORMATION, WARNING, ERROR };

// The host's record of the current run; only its event loop thread touches it.
struct SimulationRunState {
    bool is_simulation_running = false;
    bool _start_in_progress_main = false;
    std::shared_ptr<SimulationEngine> simulation_engine;
    std::shared_ptr<SimulationArchive> current_archive;
    double total_sim_time = 0.0;
    double sim_elapsed_time = 0.0;
};

class SimulationHost {
public:
    virtual ~SimulationHost() = default;

    // The scenario the run plays (the host's own object, not a copy).
    virtual std::shared_ptr<Scenario> scenario() const = 0;
    // Seconds between updates to the radar; absent when the host's setting is not a number.
    virtual std::optional<double> update_time() const = 0;
    // Null when the host measures no latency.
    virtual std::shared_ptr<LatencyMonitor> latency_monitor() const = 0;
    virtual SimulationRunState& run_state() = 0;

    virtual void show_dialog(DialogKind kind, const std::string& title, const std::string& text) = 0;
    // `timeout_ms` 0 keeps the message until the next one.
    virtual void show_status_message(const std::string& text, int timeout_ms) = 0;
    // Back to the idle text.
    virtual void clear_status_message() = 0;
    virtual void _update_button_states() = 0;
    // Time labels and progress slider from the run state.
    virtual void _update_simulation_progress_display() = 0;
    virtual void clear_trails() = 0;
    virtual void clear_previews() = 0;
    virtual void show_notice(const std::string& text) = 0;
    virtual void _refresh_analysis_list() = 0;
    // While the archive of a run that has ended is written: the share written so far, 0 to 1.
    virtual void show_archive_save_progress(double fraction) = 0;
};

}  // namespace rts
