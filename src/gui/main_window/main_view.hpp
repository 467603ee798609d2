#pragma once

// The application's one main window. It owns the settings and scenario store, the scenario being
// edited and the live session (state hub, links, radar feed, controller, latency monitor), lays out
// the panels, keeps them live with its periodic jobs, and hosts the session's live runs.
// Everything here runs on the GUI thread.

#include "communication/communicator_manager.hpp"
#include "simulation/live_session.hpp"
#include "simulation/simulation_host.hpp"
#include "utils/event_loop.hpp"

#include <QMainWindow>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QCloseEvent;
class QPlainTextEdit;
class QProgressDialog;
class QTabWidget;
class QTreeWidget;

namespace rts {

class AnalysisTabPanel;
class ConfigManager;
class ConnectionPanel;
class DialogProvider;
class PPIDisplay;
class QtEventLoop;
class RadarSilenceMonitor;
class ScenarioControlsFrame;
class SimulationController;
class SimulationControls;
class SfpDebugWindow;
class SimulationStateHub;
class StatusBar;
class Target;
class TargetListFrame;
class TargetTypeManager;
struct TrajectoryEditRequest;
namespace logging {
class Logger;
}

struct MainViewOptions {
    // Folder of "settings.json", "scenarios.json" and "target_types.json"; empty means beside the
    // executable.
    std::filesystem::path settings_directory;
    // Null: Qt's modal dialogs.
    std::shared_ptr<DialogProvider> dialogs;
    LinkFactory link_factory = make_link;
    double resource_poll_s = 1.0;
};

class MainView : public QMainWindow, public SimulationHost {
public:
    static constexpr const char* BASE_TITLE = "Radar Target Simulator";
    static constexpr const char* DEFAULT_GEOMETRY = "1200x900";
    static constexpr int MIN_WIDTH = 1024;
    static constexpr int MIN_HEIGHT = 768;
    static constexpr int DEFAULT_SCAN_LIMIT_DEG = 60;
    static constexpr int DEFAULT_MAX_RANGE_NM = 100;
    static constexpr int READOUT_PERIOD_MS = 1000;
    static constexpr int RADAR_RESET_MESSAGE_MS = 5000;
    static constexpr int ARCHIVE_SAVE_POLL_MS = 50;
    static constexpr const char* UNREADABLE_SETTINGS_TITLE = "Settings Not Read";
    static constexpr const char* SETTINGS_NOT_APPLIED_TITLE = "Settings Not Applied";

    explicit MainView(MainViewOptions options = {});
    ~MainView() override;
    MainView(const MainView&) = delete;
    MainView& operator=(const MainView&) = delete;

    // --- SimulationHost
    std::shared_ptr<Scenario> scenario() const override { return scenario_; }
    std::optional<double> update_time() const override;
    std::shared_ptr<LatencyMonitor> latency_monitor() const override { return session_->latency_monitor(); }
    SimulationRunState& run_state() override { return run_state_; }
    void show_dialog(DialogKind kind, const std::string& title, const std::string& text) override;
    void show_status_message(const std::string& text, int timeout_ms) override;
    void clear_status_message() override;
    void _update_button_states() override;
    void _update_simulation_progress_display() override;
    void clear_trails() override;
    void clear_previews() override;
    void show_notice(const std::string& text) override;
    // Rebuilds the run list of the "Analysis" tab.
    void _refresh_analysis_list() override;
    // In the status bar, and in the dialog that closing the window waits behind.
    void show_archive_save_progress(double fraction) override;

    // --- Window, links and runs
    void _update_window_title();
    void _on_connection_state_change(bool is_connected);
    void _initialize_communicators();
    // False, with a message that says why, while a run is starting or running or the radar is being
    // reset: they use the links this would replace.
    bool update_connection_settings(const nlohmann::ordered_json& new_config);
    void _on_connect_button();

    // --- The Settings menu's windows
    void _open_settings();
    // Modal: returns once the dialog is closed, with the display reconfigured when it changed.
    void _open_radar_config();
    void _open_target_type_editor();

    // --- The Debug menu's windows
    // At most one inspector: a second request raises the open one.
    void _open_sfp_debug_window();
    // The open inspector; null when none is open.
    SfpDebugWindow* sfp_debug_window() const;
    void _open_logger_panel();
    // Only over an SFP target link with its payload router; otherwise it says why not.
    void _open_sync_tool();
    void _open_external_profiler();

    void _on_start_simulation();
    void _on_stop_simulation();
    void _on_simulation_finished();
    // Runs the radar reset on a thread of its own and reports the outcome in the status bar; Start
    // and "Reset Radar" wait until it is done.
    void _reset_radar_state();
    bool radar_reset_in_progress() const { return radar_reset_in_progress_; }
    void _on_reset_simulation();
    // The shut-down sequence; the second and later calls do nothing.
    void _on_closing();

    // --- Periodic jobs (each does one pass; the scheduled versions reschedule themselves)
    void _gui_refresh_loop();
    void _update_rate_status();
    void _update_latency_status();
    void _on_seek(double fraction);

    // --- Scenario actions
    void _load_scenarios_into_ui();
    void _on_load_scenario(const std::string& scenario_name);
    void _on_save_scenario(const std::string& scenario_name);
    void _on_save_scenario_as(const std::string& scenario_name);
    void _store_scenario_as(const std::string& scenario_name);
    void _on_new_scenario(const std::string& scenario_name);
    void _on_delete_scenario(const std::string& scenario_name);
    void _on_targets_changed(const std::vector<Target>& targets);
    // The trajectory editor behind the target list's "Add" and "Edit Trajectory...".
    std::optional<Target> _open_trajectory_editor(const TrajectoryEditRequest& request);
    // The target type library the editors offer, read afresh for each of them.
    std::shared_ptr<const TargetTypeManager> _target_type_library() const;
    void _update_all_views(const std::optional<std::vector<Target>>& targets = std::nullopt);

    // --- What the tool windows and the tests read
    const std::shared_ptr<QtEventLoop>& event_loop() const { return loop_; }
    ConfigManager& config_manager() const { return *config_manager_; }
    // The folder of "settings.json", "scenarios.json" and "target_types.json".
    std::filesystem::path settings_directory() const;
    const std::shared_ptr<SimulationStateHub>& simulation_hub() const { return simulation_hub_; }
    LiveSession& live_session() const { return *session_; }
    const std::shared_ptr<CommunicatorManager>& communicator_manager() const { return session_->manager(); }
    SimulationController& simulation_controller() const { return session_->controller(); }
    std::shared_ptr<CommunicatorInterface> target_communicator() const { return session_->target_link(); }
    std::shared_ptr<CommunicatorInterface> lru_communicator() const { return session_->lru_link(); }
    const nlohmann::ordered_json& connection_config() const { return connection_config_; }
    const std::optional<std::string>& current_scenario_name() const { return current_scenario_name_; }
    int scan_limit() const { return scan_limit_; }
    int max_range() const { return max_range_; }
    double prediction_offset_ms() const { return session_->prediction_offset_ms(); }
    int gui_refresh_rate_ms() const { return gui_refresh_rate_ms_; }
    bool is_closed() const { return closed_; }

    ConnectionPanel* connection_panel() const { return connection_panel_; }
    PPIDisplay* ppi_widget() const { return ppi_widget_; }
    ScenarioControlsFrame* scenario_controls() const { return scenario_controls_; }
    TargetListFrame* target_list() const { return target_list_; }
    SimulationControls* simulation_controls() const { return simulation_controls_; }
    StatusBar* status_bar() const { return status_bar_; }
    QPlainTextEdit* log_text_widget() const { return log_text_widget_; }
    QTabWidget* tabs() const { return tabs_; }
    AnalysisTabPanel* analysis_tab() const { return analysis_tab_; }
    QTreeWidget* analysis_tree() const;
    // The menu entry with this text, in any menu; null when there is none.
    QAction* menu_action(const QString& text) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _create_menubar();
    void _create_main_layout();
    QWidget* _create_left_pane();
    QWidget* _create_right_pane();
    // The "Analysis" tab; its first refresh follows 100 ms later.
    AnalysisTabPanel* _create_analysis_tab_widgets(QWidget* parent);
    void _apply_saved_geometry(const nlohmann::ordered_json& general);
    // A settings file that could not be read is the operator's to know about (the store keeps it).
    void _warn_about_unreadable_settings();
    std::string _current_geometry_text() const;
    void _take_manager_links();
    // Why the links cannot be replaced now; none when they can.
    std::optional<std::string> _connection_settings_refusal() const;
    void _register_connection_callback();
    void _on_radar_reset_done(bool cleared);
    // Waits for the archives of ended runs to be written, behind a modal progress dialog.
    void _wait_for_archive_saves();
    void _choose_initial_scenario(const nlohmann::ordered_json& general);
    void _refresh_once();
    void _schedule(std::optional<EventLoop::TimerId>& slot, int delay_ms, void (MainView::*job)());
    // The next pass of a periodic job, replacing one still pending; none once the window closed.
    void _reschedule(std::optional<EventLoop::TimerId>& slot, int delay_ms, void (MainView::*job)());
    void _cancel_periodic_jobs();
    std::shared_ptr<DialogProvider> _dialogs() const { return dialogs_; }

    MainViewOptions options_;
    logging::Logger& logger_;
    std::shared_ptr<DialogProvider> dialogs_;
    std::shared_ptr<QtEventLoop> loop_;
    std::shared_ptr<ConfigManager> config_manager_;
    int scan_limit_ = DEFAULT_SCAN_LIMIT_DEG;
    int max_range_ = DEFAULT_MAX_RANGE_NM;
    nlohmann::ordered_json connection_config_ = nlohmann::ordered_json::object();
    std::unique_ptr<LiveSession> session_;
    // The session's hub, read by every refresh.
    std::shared_ptr<SimulationStateHub> simulation_hub_;
    std::optional<CommunicatorManager::CallbackId> connection_callback_;
    std::shared_ptr<Scenario> scenario_;
    std::optional<std::string> current_scenario_name_;
    SimulationRunState run_state_;
    int gui_refresh_rate_ms_ = 100;
    bool closed_ = false;
    bool radar_reset_in_progress_ = false;
    std::thread radar_reset_thread_;
    // Only while closing waits for an archive save.
    QProgressDialog* archive_save_dialog_ = nullptr;
    // Work handed back from other threads runs only while this lives (it dies first on destruction).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::optional<EventLoop::TimerId> refresh_timer_;
    std::optional<EventLoop::TimerId> rate_timer_;
    std::optional<EventLoop::TimerId> latency_timer_;
    // Tells the status bar when the radar stops reporting during a run.
    std::unique_ptr<RadarSilenceMonitor> radar_silence_monitor_;

    ConnectionPanel* connection_panel_ = nullptr;
    PPIDisplay* ppi_widget_ = nullptr;
    ScenarioControlsFrame* scenario_controls_ = nullptr;
    TargetListFrame* target_list_ = nullptr;
    SimulationControls* simulation_controls_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    QPlainTextEdit* log_text_widget_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPointer<SfpDebugWindow> sfp_debug_window_;
    AnalysisTabPanel* analysis_tab_ = nullptr;
};

}  // namespace rts
