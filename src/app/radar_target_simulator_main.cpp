// The desktop application: one main window over the simulator's core.

#include "config.hpp"
#include "gui/main_window/log_view_handler.hpp"
#include "gui/main_window/main_view.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "utils/logger.hpp"
#include "utils/logger_prefs.hpp"
#include "utils/printable_text.hpp"

#include <QApplication>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* USAGE =
    "usage: radar-target-simulator [--settings-dir DIR]\n"
    "  --settings-dir DIR  read and write settings.json, scenarios.json and\n"
    "                      target_types.json in DIR\n"
    "                      (default: beside the executable)\n";

// The write end of the pair that carries SIGINT and SIGTERM into the event loop; a handler may do
// nothing but write.
int signal_write_fd = -1;

void on_stop_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signal_write_fd, &byte, 1);
}

// Ctrl-C in the terminal, or a service manager's stop, closes the window as the operator would:
// a running run is stopped and archived and the settings are written.
void close_on_stop_signals(QWidget& window) {
    static std::array<int, 2> fds{-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0) return;
    signal_write_fd = fds[0];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        char byte = 0;
        [[maybe_unused]] const auto got = read(static_cast<int>(notifier->socket()), &byte, 1);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // What the window logs while it is built (a link that cannot be created, targets of the start-up
    // scenario that are left out, "MainView initialized successfully.") comes before the logging
    // system exists; it is held for it and shown first once the console and the log view are there.
    const rts::logging::StartupRecordHold startup_records;
    // The arguments are read before Qt starts, so that --help works without a display.
    rts::MainViewOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (argument == "--settings-dir" && i + 1 < argc) {
            options.settings_directory = argv[++i];
            // A mistyped folder would otherwise start with default settings and write them there.
            std::error_code error;
            if (!std::filesystem::is_directory(options.settings_directory, error)) {
                std::cerr << "radar-target-simulator: --settings-dir '"
                          << rts::printable_text(options.settings_directory.string())
                          << "' is not an existing folder\n";
                return 2;
            }
            continue;
        }
        std::cerr << "radar-target-simulator: unexpected argument '" << rts::printable_text(argument) << "'\n" << USAGE;
        return 2;
    }

    int qt_argc = 1;
    QApplication app(qt_argc, argv);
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
    close_on_stop_signals(window);
    window.show();
    return QApplication::exec();
}
