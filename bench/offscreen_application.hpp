#pragma once

// The one QApplication of a widget benchmark, on the offscreen platform: the figures must not
// depend on a display being there.

#include <QApplication>

namespace rts::bench {

inline QApplication& offscreen_application() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "rts_widget_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace rts::bench
