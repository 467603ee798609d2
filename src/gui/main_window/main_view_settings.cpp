// The windows of the main window's Settings menu: connection settings, radar configuration and
// the target type library.

#include "gui/main_window/main_view.hpp"

#include "gui/editors/target_type_editor_window.hpp"
#include "gui/main_window/connection_settings_window.hpp"
#include "gui/main_window/radar_config_window.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

namespace rts {

std::filesystem::path MainView::settings_directory() const {
    return config_manager_->filepath().parent_path();
}

void MainView::_open_settings() {
    logger_.info("Opening connection settings window.");
    auto* window = new ConnectionSettingsWindow(
        this, connection_config_,
        [this](const nlohmann::ordered_json& new_config) { return update_connection_settings(new_config); }, dialogs_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Modal for the whole application (not only this window), so nothing else takes the input.
    window->show();
}

void MainView::_open_radar_config() {
    RadarConfigWindow window(this, scan_limit_, max_range_, dialogs_);
    window.exec();
    const auto change =
        radar_limits_to_apply(RadarLimits{scan_limit_, max_range_}, window.scan_limit(), window.max_range());
    if (!change) return;
    scan_limit_ = change->scan_limit_deg;
    max_range_ = change->max_range_nm;
    logger_.info("Radar display set to a scan limit of ±{}° and a range of {} NM.", scan_limit_, max_range_);
    ppi_widget_->reconfigure_radar(max_range_, scan_limit_);
}

void MainView::_open_target_type_editor() {
    auto* window = new TargetTypeEditorWindow(this, settings_directory(), dialogs_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

}  // namespace rts
