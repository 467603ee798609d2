// The main window's side of the links: creating them from the connection settings, following
// the target link's state and the Connect button.

#include "gui/main_window/main_view.hpp"

#include "gui/diagnostics/sfp_debug_window.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/support/dialog_provider.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

#include <QApplication>

#include <fmt/format.h>

namespace rts {

// Used at startup order and again after new settings: the session builds its links first, then the
// widgets read them, then the state callback is registered. Calling it repeatedly adds no second
// callback, because _register_connection_callback keeps the one it has.
void MainView::_initialize_communicators() {
    session_->initialize_links();
    _take_manager_links();
    _register_connection_callback();
}

// Reads the state straight from the session's links, so it is right even when no callback has
// fired. A null link counts as closed. The Connect button follows the target link alone; the LRU
// link only sets its own indicator.
void MainView::_take_manager_links() {
    const auto target = session_->target_link();
    const auto lru = session_->lru_link();
    const bool target_connected = target && target->is_open();
    status_bar_->set_target_connected(target_connected);
    status_bar_->set_lru_connected(lru && lru->is_open());
    connection_panel_->update_toggle_state(target_connected);
}

// The stored handle is the guard: without it, each settings change would register another lambda,
// and one state change would run the handler several times. The lambda holds a bare this, so the
// registration must not outlive the window.
void MainView::_register_connection_callback() {
    if (!connection_callback_) {
        connection_callback_ = session_->manager()->add_connection_state_callback(
            [this](bool is_connected) { _on_connection_state_change(is_connected); });
    }
}

void MainView::_on_connection_state_change(bool is_connected) {
    logger_.info("MainView received connection state change: Connected={}", is_connected ? "True" : "False");
    status_bar_->set_target_connected(is_connected);
    connection_panel_->update_toggle_state(is_connected);
    if (sfp_debug_window_) sfp_debug_window_->update_toggle_state(is_connected);
}

// Chooses by the link's actual state, not by what the button shows. After a failed connect the
// indicators are still read again, so they show the real outcome.
void MainView::_on_connect_button() {
    logger_.info("Connection toggle requested by user.");
    const auto target = session_->target_link();
    if (target && target->is_open()) {
        session_->disconnect_target();
    } else if (!session_->connect_target()) {
        dialogs_->error(this, QStringLiteral("Connection Failed"),
                        QStringLiteral("Could not connect. Check settings and logs."));
    }
    // A serial or TFTP connect makes the links anew; the window follows the session's links.
    _take_manager_links();
}

// Gives the text for the first condition that holds, or nullopt when the links may be replaced. A
// running simulation reads "while a simulation is running: the run is using the links".
std::optional<std::string> MainView::_connection_settings_refusal() const {
    const auto refusal = [](const char* what, const char* who) {
        return fmt::format(
            "The connection settings cannot be changed while {}: the {} is using the links that new settings "
            "would replace. Save again once it has ended.",
            what, who);
    };
    if (run_state_.is_simulation_running) return refusal("a simulation is running", "run");
    if (run_state_._start_in_progress_main) return refusal("a simulation is starting", "start");
    if (radar_reset_in_progress_) return refusal("the radar is being reset", "reset");
    return std::nullopt;
}

// A refusal returns false before anything is stored or applied. Otherwise the session gets the new
// settings before _initialize_communicators, which has the links built from them.
bool MainView::update_connection_settings(const nlohmann::ordered_json& new_config) {
    if (const auto refusal = _connection_settings_refusal()) {
        logger_.warning("Connection settings not applied: {}", *refusal);
        // Over the settings dialog when it is the one asking.
        QWidget* over = QApplication::activeModalWidget();
        dialogs_->warn(over != nullptr ? over : this, QString::fromLatin1(SETTINGS_NOT_APPLIED_TITLE),
                       QString::fromStdString(*refusal));
        return false;
    }
    logger_.info("Updating connection settings: {}", new_config.dump());
    // Anything but a JSON object is replaced by an empty one, so the saved and applied settings
    // are an object in either case.
    connection_config_ = new_config.is_object() ? new_config : nlohmann::ordered_json::object();
    config_manager_->save_connection_settings(connection_config_);
    connection_panel_->update_summary(connection_config_);
    session_->set_connection_config(connection_config_);
    // New links, and with them a latency monitor for the link that exists now.
    _initialize_communicators();
    return true;
}

}  // namespace rts
