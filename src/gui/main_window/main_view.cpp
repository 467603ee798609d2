/*
 * Builds the main window and takes it down again. The constructor reads the settings, creates the
 * live session from them, lays out the panes, loads the scenarios and only then starts the timers,
 * because each stage uses members set by the one before. Panels report user actions through
 * handlers that call back into the window, while the periodic jobs and the silence monitor work
 * from the loop and the session's hub. _on_closing() ends the run, saves the settings and closes
 * the links in a fixed order, and the destructor then cuts the remaining ties to threads and
 * callbacks.
 */
#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "gui/diagnostics/sfp_debug_window.hpp"
#include "gui/analysis/analysis_tab_panel.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/log_view.hpp"
#include "gui/main_window/scenario_controls_frame.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/main_window/target_list_frame.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "gui/support/dialog_provider.hpp"
#include "gui/support/guarded_pass.hpp"
#include "gui/support/kept_frame_group_box.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "gui/support/window_geometry.hpp"
#include "simulation/live_readouts.hpp"
#include "simulation/radar_silence_watch.hpp"
#include "simulation/simulation_controller.hpp"
#include "utils/build_info.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <functional>
#include <string_view>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

constexpr int PANE_MARGIN_PX = 5;
// The PPI's trail length in seconds; the default is what a 100-position trail covers at the default
// refresh period.
constexpr const char* TRAIL_HISTORY_KEY = "ppi_trail_history_s";
// At the initial gui_refresh_rate_ms_ of 100 ms, 100 positions span 100 x 0.1 s = 10 s.
constexpr int DEFAULT_TRAIL_HISTORY_S = 10;

// Reads a positive number from the settings and drops its fraction, so 10.9 becomes 10. A missing
// key, a value of another type, zero, a negative number or anything above one million gives the
// fallback, so a hand-edited file cannot stop the start.
int whole_setting(const Json& settings, const char* key, int fallback) {
    const auto found = settings.find(key);
    if (found == settings.end() || !found->is_number()) return fallback;
    const double value = found->get<double>();
    // Written as a negated comparison so that NaN is refused too. The upper bound keeps the cast
    // to int in range.
    if (!(value > 0.0) || value > 1e6) return fallback;
    return static_cast<int>(value);
}

// With a folder given, both files live in it; without one, the store's own default location
// applies.
std::shared_ptr<ConfigManager> make_store(const std::filesystem::path& directory) {
    if (directory.empty()) return std::make_shared<ConfigManager>();
    return std::make_shared<ConfigManager>(directory, "settings.json", "scenarios.json");
}

}  // namespace

// The initializers after the first read options_, not the parameter, which has been moved from by
// then. This relies on options_ being declared before the other members in the class.
MainView::MainView(MainViewOptions options)
    : options_(std::move(options)),
      logger_(logging::get_logger("target_simulator.gui.main_view")),
      dialogs_(dialogs_or_default(options_.dialogs)),
      loop_(std::make_shared<QtEventLoop>()),
      config_manager_(make_store(options_.settings_directory)) {
    const Json general = config_manager_->get_general_settings();
    // Both limits must be known before the layout is built, since _create_left_pane() hands them
    // to the PPI's constructor.
    scan_limit_ = whole_setting(general, "scan_limit", DEFAULT_SCAN_LIMIT_DEG);
    max_range_ = whole_setting(general, "max_range", DEFAULT_MAX_RANGE_NM);

    connection_config_ = config_manager_->get_connection_settings();
    // Replaces a missing or malformed section with an empty object, so the session, the connection
    // panel and the inspector are all handed an object.
    if (!connection_config_.is_object()) connection_config_ = Json::object();

    LiveSessionOptions session_options;
    // The session shares this window's loop and settings store instead of making its own.
    session_options.loop = loop_;
    session_options.settings = config_manager_;
    session_options.link_factory = options_.link_factory;
    session_ = std::make_unique<LiveSession>(std::move(session_options), logger_);
    session_->set_connection_config(connection_config_);
    simulation_hub_ = session_->hub();
    // An empty scenario stands in until one is loaded, so scenario() does not return null to the
    // session's controller.
    scenario_ = std::make_shared<Scenario>();

    setWindowTitle(QString::fromUtf8(BASE_TITLE));
    _create_menubar();
    _create_main_layout();
    // No smaller than the panes need for every label to read whole.
    const QSize needed = minimumSizeHint();
    // The constants are a floor for each dimension separately: panes needing 1100x700 give a
    // minimum of 1100x768.
    setMinimumSize(std::max(MIN_WIDTH, needed.width()), std::max(MIN_HEIGHT, needed.height()));
    // Comes after setMinimumSize(), because the saved size is clamped to that minimum.
    _apply_saved_geometry(general);

    _initialize_communicators();

    _load_scenarios_into_ui();
    _choose_initial_scenario(general);
    _update_window_title();
    _update_button_states();

    _warn_about_unreadable_settings();
    logger_.info("MainView initialized successfully.");

    gui_refresh_rate_ms_ = refresh_period_ms(general);
    ppi_widget_->set_update_period_ms(gui_refresh_rate_ms_);
    const int trail_history_s = whole_setting(general, TRAIL_HISTORY_KEY, DEFAULT_TRAIL_HISTORY_S);
    // The PPI accepts only certain lengths and returns false for others. A number that passed
    // whole_setting() can therefore still be refused here, and the default is then set explicitly.
    if (!ppi_widget_->set_trail_history_s(trail_history_s)) {
        logger_.warning("PPI trail history of {} s is not offered; using {} s.", trail_history_s, DEFAULT_TRAIL_HISTORY_S);
        ppi_widget_->set_trail_history_s(DEFAULT_TRAIL_HISTORY_S);
    }
    // Each call arms a single pass after its delay, and the job itself arranges the next one. They
    // start last, when the widgets and session they read exist.
    _schedule(refresh_timer_, gui_refresh_rate_ms_, &MainView::_gui_refresh_loop);
    _schedule(rate_timer_, READOUT_PERIOD_MS, &MainView::_update_rate_status);
    _schedule(latency_timer_, READOUT_PERIOD_MS, &MainView::_update_latency_status);

    // The monitor asks for the run state and the last packet time through these callbacks, so it
    // needs no knowledge of the window. The hub is captured as a shared pointer and stays alive as
    // long as the callback does.
    radar_silence_monitor_ = std::make_unique<RadarSilenceMonitor>(
        loop_, [this] { return run_state_.is_simulation_running; },
        [hub = simulation_hub_] { return hub->last_real_packet_time(); },
        [this](RadarSilenceWatch::Change change, const std::string& text) {
            // The warning stays until the next message; the all-clear goes away by itself.
            const bool silent = change == RadarSilenceWatch::Change::FELL_SILENT;
            status_bar_->show_status_message(QString::fromStdString(text),
                                             silent ? 0 : StatusBar::DEFAULT_STATUS_TIMEOUT_MS);
        });
    radar_silence_monitor_->start();
}

MainView::~MainView() {
    // A start still running on its thread must never reach this window again, and no periodic
    // job or hand-over may fire into it once it is gone.
    alive_.reset();
    // The inspector holds the session's link and router; it goes before they do.
    delete sfp_debug_window_.data();
    session_->controller().detach_host(*this);
    // Destroying a std::thread that is still joinable terminates the program, so a radar reset
    // under way is waited for here.
    if (radar_reset_thread_.joinable()) radar_reset_thread_.join();
    _cancel_periodic_jobs();
    // Removed before the shutdown below, so that links closing there do not report their state to
    // a window being destroyed.
    if (connection_callback_) session_->manager()->remove_connection_state_callback(*connection_callback_);
    // After a normal close this is the second shutdown() on the same session, since _on_closing()
    // has already called it. It is still needed for a window destroyed without being closed.
    session_->shutdown();
}

// Does nothing when the settings were read. Otherwise the text is composed now and captured by
// value, because the dialog appears only after the constructor has returned to the event loop.
void MainView::_warn_about_unreadable_settings() {
    const auto& unreadable = config_manager_->unreadable_settings();
    if (!unreadable) return;
    const std::string name = config_manager_->filepath().filename().string();
    const std::string text = fmt::format(
        "\"{}\" could not be read: {}.\n\nThe program starts with default settings. Before any setting is saved, "
        "the file is kept as \"{}.unreadable-<date>_<time>\" in {}.",
        name, unreadable->reason, name, config_manager_->filepath().parent_path().string());
    // Shown once the window is up, not in the middle of building it.
    loop_->post([this, alive = std::weak_ptr<bool>(alive_), text] {
        // The lock fails once the destructor has reset alive_, and this is then not touched.
        if (alive.lock()) show_dialog(DialogKind::WARNING, UNREADABLE_SETTINGS_TITLE, text);
    });
}

// A missing, non-text or unparsable entry falls back to DEFAULT_GEOMETRY, which must itself parse
// because the result is dereferenced unchecked. A size below the minimum is raised to it, so a
// stored width of 800 becomes at least 1024. The window is moved only when both coordinates are
// present; otherwise its placement is left to the platform.
void MainView::_apply_saved_geometry(const Json& general) {
    std::optional<WindowGeometry> geometry;
    const auto found = general.find("geometry");
    if (found != general.end() && found->is_string()) geometry = parse_window_geometry(found->get<std::string>());
    if (!geometry) geometry = parse_window_geometry(DEFAULT_GEOMETRY);
    resize(std::max(geometry->width, minimumWidth()), std::max(geometry->height, minimumHeight()));
    if (geometry->x && geometry->y) move(*geometry->x, *geometry->y);
}

// The counterpart of _apply_saved_geometry(). In Qt, width() and height() exclude the window frame
// as resize() does, and x() and y() include it as move() does, so size and position survive a save
// and restore.
std::string MainView::_current_geometry_text() const {
    return format_window_geometry(WindowGeometry{width(), height(), x(), y()});
}

void MainView::_create_menubar() {
    using Handler = void (MainView::*)();
    // One menu row, kept as plain data so that a menu can be written as a table. The handler is a
    // member function pointer without arguments, called on this window.
    struct Entry {
        const char* text;  // null: a separator
        Handler handler;   // null: its window is not part of this version, so it cannot be chosen
    };
    const auto add_menu = [this](const char* title, std::initializer_list<Entry> entries) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(title));
        menu->setTearOffEnabled(false);
        for (const Entry& entry : entries) {
            if (entry.text == nullptr) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(entry.text));
            action->setEnabled(entry.handler != nullptr);
            if (entry.handler != nullptr) {
                // The handler is copied into the lambda because the entry list is gone once
                // add_menu returns. The guard logs a failure here, since exceptions must not
                // escape from a slot into Qt's event loop.
                QObject::connect(action, &QAction::triggered, this, [this, handler = entry.handler] {
                    run_guarded(logger_, logging::Level::ERROR, "Opening a window failed",
                                [this, handler] { (this->*handler)(); });
                });
            }
        }
    };
    add_menu("&Settings", {{"Connection...", &MainView::_open_settings},
                           {"Radar Config...", &MainView::_open_radar_config},
                           {nullptr, nullptr},
                           {"Target Types...", &MainView::_open_target_type_editor}});
    add_menu("&Debug", {{"SFP Packet Inspector...", &MainView::_open_sfp_debug_window},
                        {"Logger Levels...", &MainView::_open_logger_panel},
                        {nullptr, nullptr},
                        {"Sync Tool...", &MainView::_open_sync_tool},
                        {"External Profiler...", &MainView::_open_external_profiler}});
}

// Searches one level below the menu bar and returns the first exact match, so the text must
// include the trailing dots, as in "Sync Tool...".
QAction* MainView::menu_action(const QString& text) const {
    for (QAction* menu : menuBar()->actions()) {
        if (menu->menu() == nullptr) continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == text) return action;
        }
    }
    return nullptr;
}

// Stacks the panes over the log view in a vertical splitter, with the status bar below and outside
// it. The pane builders fill in the widget members, which are non-owning pointers: Qt's parent
// chain deletes the widgets.
void MainView::_create_main_layout() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* vertical = new QSplitter(Qt::Vertical, central);
    vertical->setContentsMargins(PANE_MARGIN_PX, PANE_MARGIN_PX, PANE_MARGIN_PX, PANE_MARGIN_PX);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    horizontal->addWidget(_create_left_pane());
    horizontal->addWidget(_create_right_pane());
    horizontal->setStretchFactor(0, 2);
    horizontal->setStretchFactor(1, 1);

    // Kept as a picture: every new log line repaints the view's scroll bar, and the frame behind it.
    auto* logs = new KeptFrameGroupBox(QStringLiteral("Logs"), vertical);
    auto* logs_layout = new QVBoxLayout(logs);
    logs_layout->setContentsMargins(PANE_MARGIN_PX, PANE_MARGIN_PX, PANE_MARGIN_PX, PANE_MARGIN_PX);
    log_text_widget_ = new LogView(logs);
    logs_layout->addWidget(log_text_widget_);

    // Adding both in this order fixes their indexes, which the stretch factors below refer to: 0
    // for the panes, 1 for the logs.
    vertical->addWidget(horizontal);
    vertical->addWidget(logs);
    vertical->setStretchFactor(0, 4);
    vertical->setStretchFactor(1, 1);
    // Splitters share space by their children's size hints first; give them the weights outright
    // (the splitter scales these to its size, and no pane goes below what it needs).
    horizontal->setSizes({2000, 1000});
    // Only the ratio counts: with 800 px to share, 4000 to 1000 gives 640 px to the panes and 160
    // px to the logs.
    vertical->setSizes({4000, 1000});

    status_bar_ = new StatusBar(loop_, central, options_.resource_poll_s);
    // The stretch of 1 gives all spare height to the splitter, so the status bar keeps its own
    // height.
    column->addWidget(vertical, 1);
    column->addWidget(status_bar_);
    setCentralWidget(central);
}

// Needs connection_config_, max_range_ and scan_limit_ to be set already. The panel's settings
// button opens the same window as the "Connection..." menu entry.
QWidget* MainView::_create_left_pane() {
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    connection_panel_ = new ConnectionPanel(connection_config_, pane);
    connection_panel_->set_connect_handler([this] { _on_connect_button(); });
    connection_panel_->set_open_settings_handler([this] { _open_settings(); });
    ppi_widget_ = new PPIDisplay(pane, max_range_, scan_limit_);
    layout->addWidget(connection_panel_);
    layout->addWidget(ppi_widget_, 1);
    return pane;
}

// The handlers capture this. The widgets are deleted by the base class destructor, after
// MainView's own members are gone, so no handler may be called from a widget's destruction.
QWidget* MainView::_create_right_pane() {
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);

    ScenarioCommands commands;
    commands.load_scenario_command = [this](const std::string& name) { _on_load_scenario(name); };
    commands.save_command = [this](const std::string& name) { _on_save_scenario(name); };
    commands.save_as_command = [this](const std::string& name) { _on_save_scenario_as(name); };
    commands.delete_command = [this](const std::string& name) { _on_delete_scenario(name); };
    commands.new_scenario_command = [this](const std::string& name) { _on_new_scenario(name); };
    scenario_controls_ = new ScenarioControlsFrame(std::move(commands), pane, dialogs_);

    tabs_ = new QTabWidget(pane);
    target_list_ = new TargetListFrame(
        tabs_, [this](const std::vector<Target>& targets) { _on_targets_changed(targets); }, dialogs_);
    // Unlike the other handlers this one returns a value, the edited target or none, so the list
    // waits for the editor to finish.
    target_list_->set_trajectory_editor(
        [this](const TrajectoryEditRequest& request) { return _open_trajectory_editor(request); });
    simulation_controls_ = new SimulationControls(tabs_);
    simulation_controls_->set_start_handler([this] { _on_start_simulation(); });
    simulation_controls_->set_stop_handler([this] { _on_stop_simulation(); });
    simulation_controls_->set_reset_simulation_handler([this] { _on_reset_simulation(); });
    simulation_controls_->set_reset_radar_handler([this] { _reset_radar_state(); });
    simulation_controls_->set_seek_handler([this](double fraction) { _on_seek(fraction); });

    tabs_->addTab(target_list_, QStringLiteral("Editing scenario"));
    tabs_->addTab(simulation_controls_, QStringLiteral("Simulation"));
    tabs_->addTab(new QWidget(tabs_), QStringLiteral("LRU Simulation"));
    tabs_->addTab(_create_analysis_tab_widgets(tabs_), QStringLiteral("Analysis"));

    layout->addWidget(scenario_controls_);
    layout->addWidget(tabs_, 1);
    return pane;
}

AnalysisTabPanel* MainView::_create_analysis_tab_widgets(QWidget* parent) {
    analysis_tab_ = new AnalysisTabPanel(parent, dialogs_);
    return analysis_tab_;
}

// Does nothing before the right pane is built, when there is no list to fill.
void MainView::_refresh_analysis_list() {
    if (analysis_tab_ != nullptr) analysis_tab_->_refresh_analysis_list();
}

QTreeWidget* MainView::analysis_tree() const {
    return analysis_tab_ != nullptr ? analysis_tab_->analysis_tree() : nullptr;
}

// Composed afresh from BASE_TITLE each time, so repeated calls do not pile up scenario names. Call
// it after current_scenario_name_ changes; without a name the title ends at the version.
void MainView::_update_window_title() {
    std::string title = std::string(BASE_TITLE) + "- " + wrapper_app_version_string(build_info());
    if (current_scenario_name_) title += " - " + *current_scenario_name_;
    setWindowTitle(QString::fromStdString(title));
}

// The status bar is created near the end of the layout, so a message sent earlier is dropped. A
// timeout of 0 keeps the text until the next message.
void MainView::show_status_message(const std::string& text, int timeout_ms) {
    if (status_bar_ == nullptr) return;
    status_bar_->show_status_message(QString::fromStdString(text), timeout_ms);
}

// Puts the ready text back with no timeout instead of leaving the bar blank.
void MainView::clear_status_message() {
    show_status_message(StatusBar::READY_TEXT, 0);
}

// Sends every kind through dialogs_, so a provider given in the options replaces the modal boxes
// here too.
void MainView::show_dialog(DialogKind kind, const std::string& title, const std::string& text) {
    const QString heading = QString::fromStdString(title);
    const QString message = QString::fromStdString(text);
    switch (kind) {
    case DialogKind::INFORMATION:
        dialogs_->inform(this, heading, message);
        break;
    case DialogKind::WARNING:
        dialogs_->warn(this, heading, message);
        break;
    case DialogKind::ERROR:
        dialogs_->error(this, heading, message);
        break;
    }
}

// The shut-down runs to its end before the event is accepted, and closing is not refused even when
// a step failed.
void MainView::closeEvent(QCloseEvent* event) {
    _on_closing();
    event->accept();
}

void MainView::_on_closing() {
    if (closed_) return;
    // Set before any work, because the wait for archives shows a dialog and a second close request
    // may arrive meanwhile. It also stops the periodic jobs from rescheduling themselves.
    closed_ = true;
    // Each step is attempted even when an earlier one failed: the links must close and the logs
    // must be flushed whatever happened to the run's archive.
    const auto step = [this](std::string_view what, const std::function<void()>& action) {
        run_guarded(logger_, logging::Level::ERROR, fmt::format("Shut-down step '{}' failed", what), action);
    };
    logger_.info("Application shutting down.");
    // Comes before the archive wait, because stopping a run is what starts the writing of its
    // archive.
    step("stop the run", [this] {
        if (run_state_.is_simulation_running) _on_stop_simulation();
    });
    // The archive of a run stopped now, or of one that ended shortly before, is still being
    // written; the process must not end under it.
    step("save the run's archive", [this] { _wait_for_archive_saves(); });
    // A start still under way finishes on its thread; its run is stopped there, not handed to a
    // window that is closing.
    session_->controller().detach_host(*this);
    // The detached start no longer reports back to this window, so its flag is cleared by hand.
    run_state_._start_in_progress_main = false;
    step("stop the latency monitor", [this] {
        // There may be no latency monitor, so the pointer is tested first.
        if (const auto& monitor = session_->latency_monitor()) monitor->stop();
    });
    _cancel_periodic_jobs();
    step("save the settings", [this] {
        // Holds what the constructor restores at the next start. A key must be spelled the same in
        // both places, or the value silently falls back to its default.
        Json general = Json::object();
        general["scan_limit"] = scan_limit_;
        general["max_range"] = max_range_;
        general["geometry"] = _current_geometry_text();
        // Null records that no scenario was selected.
        general["last_selected_scenario"] =
            current_scenario_name_ ? Json(*current_scenario_name_) : Json(nullptr);
        general[TRAIL_HISTORY_KEY] = ppi_widget_->trail_history_s();
        config_manager_->save_general_settings(general);
    });
    // Follows the end of the run and of the latency monitor, which may still use the links.
    step("close the links", [this] { session_->shutdown(); });
    step("stop the resource monitor", [this] { status_bar_->stop_resource_monitor(); });
    // Must stay last, since each earlier step reports its failure through the logger.
    step("stop logging", [] { logging::shutdown_logging_system(); });
}

// Arms one pass and stores its id for cancelling. An id already in the slot is overwritten, not
// cancelled, so use this only when no pass is pending; _reschedule() replaces one that is.
void MainView::_schedule(std::optional<EventLoop::TimerId>& slot, int delay_ms, void (MainView::*job)()) {
    slot = loop_->call_later(delay_ms, [this, job] { (this->*job)(); });
}

void MainView::_cancel_periodic_jobs() {
    // Walks pointers to the slots so that the members themselves are emptied. The destructor's
    // call after a normal close then finds nothing left to cancel.
    for (auto* slot : {&refresh_timer_, &rate_timer_, &latency_timer_}) {
        if (*slot) loop_->cancel(**slot);
        slot->reset();
    }
}

}  // namespace rts
