// The main window's Debug menu: the windows for working the radar link by hand.

#include "gui/main_window/main_view.hpp"

#include "gui/diagnostics/sfp_debug_window.hpp"
#include "gui/support/qt_event_loop.hpp"

namespace rts {

SfpDebugWindow* MainView::sfp_debug_window() const {
    return sfp_debug_window_.data();
}

void MainView::_open_sfp_debug_window() {
    if (sfp_debug_window_ && sfp_debug_window_->isVisible()) {
        sfp_debug_window_->raise();
        sfp_debug_window_->activateWindow();
        return;
    }
    // A window hidden but not yet deleted is replaced.
    delete sfp_debug_window_.data();
    SfpDebugWindowContext context;
    context.target_link = [this] { return session_->target_link(); };
    context.router = session_->router();
    context.hub = session_->hub();
    context.connection_config = [this] { return connection_config_; };
    context.settings = config_manager_;
    context.dialogs = dialogs_;
    context.loop = loop_;
    sfp_debug_window_ = new SfpDebugWindow(std::move(context), this);
    sfp_debug_window_->setAttribute(Qt::WA_DeleteOnClose);
    sfp_debug_window_->show();
}

}  // namespace rts
