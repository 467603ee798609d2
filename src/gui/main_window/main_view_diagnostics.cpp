// The windows of the main window's Debug menu: logger levels, the latency sync tool and the
// external profiler. The last two work on the SFP target link and its payload router.

#include "gui/main_window/main_view.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "gui/diagnostics/external_profiler_window.hpp"
#include "gui/diagnostics/logger_panel.hpp"
#include "gui/diagnostics/sync_tool_window.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/support/dialog_provider.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "utils/app_paths.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

namespace rts {

namespace {

// The payload router that the SFP link hands its datagrams to; null without one.
std::shared_ptr<DebugPayloadRouter> router_of(const std::shared_ptr<SFPCommunicator>& link) {
    return link ? std::dynamic_pointer_cast<DebugPayloadRouter>(link->datagram_sink()) : nullptr;
}

void show_owned_by_qt(QDialog* window) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

}  // namespace

void MainView::_open_logger_panel() {
    show_owned_by_qt(new LoggerPanel(
        this, config_manager_.get(),
        [this](const std::string& text) { show_status_message(text, StatusBar::DEFAULT_STATUS_TIMEOUT_MS); },
        dialogs_));
}

void MainView::_open_sync_tool() {
    const auto link = std::dynamic_pointer_cast<SFPCommunicator>(target_communicator());
    if (!link) {
        dialogs_->warn(this, QStringLiteral("Not Available"),
                       QStringLiteral("Sync Tool requires an active SFP communicator."));
        return;
    }
    const auto router = router_of(link);
    if (!router) {
        dialogs_->warn(this, QStringLiteral("Router Not Found"),
                       QStringLiteral("SFP communicator is active, but its payload router could not be found."));
        return;
    }
    logger_.info("Opening the latency sync tool.");
    SyncToolOptions options;
    options.csv_folder = application_directory() / "Temp";
    options.dialogs = dialogs_;
    show_owned_by_qt(new SyncToolWindow(this, link, router, loop_, std::move(options)));
}

void MainView::_open_external_profiler() {
    const auto router = router_of(std::dynamic_pointer_cast<SFPCommunicator>(target_communicator()));
    show_owned_by_qt(new ExternalProfilerWindow(this, router, dialogs_));
}

}  // namespace rts
