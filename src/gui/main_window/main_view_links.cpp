// The main window's side of the links: creating them from the connection settings, following
// the target link's state, the Connect button and the latency measurement on the SFP link.

#include "gui/main_window/main_view.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/support/dialog_provider.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "simulation/live_readouts.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

namespace rts {

void MainView::_initialize_communicators() {
    communicator_manager_->initialize_communicators();
    _take_manager_links();
    _register_connection_callback();
}

void MainView::_take_manager_links() {
    const auto previous_target = target_communicator_;
    target_communicator_ = communicator_manager_->target_communicator();
    lru_communicator_ = communicator_manager_->lru_communicator();
    const bool target_connected = target_communicator_ && target_communicator_->is_open();
    status_bar_->set_target_connected(target_connected);
    status_bar_->set_lru_connected(lru_communicator_ && lru_communicator_->is_open());
    connection_panel_->update_toggle_state(target_connected);
    // The monitor measures the link that exists now, not one that was replaced.
    if (target_communicator_ != previous_target) _start_latency_monitor();
}

void MainView::_register_connection_callback() {
    if (!connection_callback_) {
        connection_callback_ = communicator_manager_->add_connection_state_callback(
            [this](bool is_connected) { _on_connection_state_change(is_connected); });
    }
}

void MainView::_start_latency_monitor() {
    if (latency_monitor_) {
        latency_monitor_->stop();
        latency_monitor_.reset();
    }
    const auto sfp = std::dynamic_pointer_cast<SFPCommunicator>(target_communicator_);
    if (!sfp || !sfp->router()) return;
    latency_monitor_ = std::make_shared<LatencyMonitor>(loop_, sfp->router(), sfp);
    latency_monitor_->start();
}

void MainView::_on_connection_state_change(bool is_connected) {
    logger_.info("MainView received connection state change: Connected={}", is_connected ? "True" : "False");
    status_bar_->set_target_connected(is_connected);
    connection_panel_->update_toggle_state(is_connected);
}

void MainView::_on_connect_button() {
    logger_.info("Connection toggle requested by user.");
    if (target_communicator_ && target_communicator_->is_open()) {
        communicator_manager_->disconnect_target();
    } else if (!communicator_manager_->connect_target()) {
        dialogs_->error(this, QStringLiteral("Connection Failed"),
                        QStringLiteral("Could not connect. Check settings and logs."));
    }
    // A serial or TFTP connect makes the links anew; the window follows the manager's links.
    _take_manager_links();
}

void MainView::update_connection_settings(const nlohmann::ordered_json& new_config) {
    logger_.info("Updating connection settings: {}", new_config.dump());
    connection_config_ = new_config.is_object() ? new_config : nlohmann::ordered_json::object();
    config_manager_->save_connection_settings(connection_config_);
    prediction_offset_ms_ = prediction_offset_ms_setting(connection_config_);
    connection_panel_->update_summary(connection_config_);
    communicator_manager_->set_config(connection_config_);
    // New links, and with them a latency monitor for the link that exists now.
    _initialize_communicators();
}

}  // namespace rts
