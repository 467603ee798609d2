// The desktop application: one main window over the simulator's core.

#include "config.hpp"
#include "gui/log_view_handler.hpp"
#include "gui/main_view.hpp"
#include "gui/qt_event_loop.hpp"
#include "utils/logger.hpp"
#include "utils/logger_prefs.hpp"

#include <QApplication>
#include <QLoggingCategory>
#include <QPlainTextEdit>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr const char* USAGE =
    "usage: radar-target-simulator [--settings-dir DIR]\n"
    "  --settings-dir DIR  read and write settings.json and scenarios.json in DIR\n"
    "                      (default: beside the executable)\n";

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    rts::MainViewOptions options;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            std::cout << USAGE;
            return 0;
        }
        if (argument == QStringLiteral("--settings-dir") && i + 1 < arguments.size()) {
            options.settings_directory = arguments[++i].toStdString();
            continue;
        }
        std::cerr << "radar-target-simulator: unexpected argument '" << argument.toStdString() << "'\n" << USAGE;
        return 2;
    }

    // Qt's chart and image plug-ins are chatty at debug level; their warnings are what matters.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.charts.*.debug=false\nqt.gui.imageio.*.debug=false"));

    rts::MainView window(options);
    rts::logging::setup_basic_logging(window.event_loop(), rts::LOGGING_CONFIG);
    try {
        rts::logging::apply_saved_logger_levels(window.config_manager());
    } catch (const std::exception&) {
        // Saved levels are a convenience; the program runs at the configured defaults without them.
    }
    rts::logging::add_log_view_handler(window.log_text_widget(), rts::LOGGING_CONFIG);
    rts::logging::get_logger("target_simulator").info("Application starting up.");
    window.show();
    return QApplication::exec();
}
