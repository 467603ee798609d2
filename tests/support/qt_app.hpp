#pragma once

// The one QApplication of a widget test process, and screenshots of widgets for a look by eye.
// Only widget tests include this; the rest of the test support stays free of Qt.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "support/wait_until.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace rts::testing {

// Made on first use, on the offscreen platform unless the environment names another, and never
// destroyed: tearing Qt down among the static destructors at exit is not safe.
inline QApplication& qt_app() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "rts_widget_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Like wait_until, but the GUI thread's events are processed meanwhile, so that timers and
// hand-overs to the window run while the test waits for them.
inline bool wait_until_processing_events(const std::function<bool()>& condition,
                                         std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Does the work already posted to the event loop (layouts, deferred redraws and what they post in
// turn), so that a screenshot shows the widget as it settles.
inline void process_posted_events() {
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
}

#ifdef RTS_SCREENSHOT_DIR
// Renders the widget as it would appear and writes it as PNG under the build's screenshot folder.
inline bool save_screenshot(QWidget& widget, const std::string& file_name) {
    const QString folder = QStringLiteral(RTS_SCREENSHOT_DIR);
    if (!QDir().mkpath(folder)) return false;
    return widget.grab().save(folder + QLatin1Char('/') + QString::fromStdString(file_name), "PNG");
}
#endif

}  // namespace rts::testing
