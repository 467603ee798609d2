#pragma once

// The main window as the window tests open it: its settings and scenarios in `folder`, its dialogs
// scripted, a fast resource read-out, shown and its first events handled.

#include "gui/main_window/main_view.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QCoreApplication>

#include <filesystem>
#include <memory>

namespace rts::testing {

inline std::unique_ptr<MainView> shown_main_view(const std::filesystem::path& folder,
                                                 std::shared_ptr<DialogProvider> dialogs) {
    MainViewOptions options;
    options.settings_directory = folder;
    options.dialogs = std::move(dialogs);
    options.resource_poll_s = 0.2;
    auto view = std::make_unique<MainView>(options);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

}  // namespace rts::testing
