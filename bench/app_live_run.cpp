// The application during a live run, as an operator has it, for measuring what the whole process
// costs: the main window is built and wired to the logging system as the application's main()
// does, shown (offscreen unless the environment names a platform), the "Simulation" tab is brought
// to the front, and Connect and "Start Live" are clicked through the widgets. Once the run is
// running the program prints "live run started" and keeps its event loop going until it is killed
// or --seconds pass.
//
// With --measure-seconds S it also times, on the GUI thread, what the event loop spends its CPU on
// over the first S seconds of the run (painting, per widget; timers and hand-overs from other
// threads; other events) and prints one line per kind when they are over.
//
//   app_live_run --settings-dir DIR [--seconds N] [--measure-seconds S]

#include "config.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/log_view_handler.hpp"
#include "gui/main_window/main_view.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "utils/logger.hpp"
#include "utils/logger_prefs.hpp"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* USAGE = "usage: app_live_run --settings-dir DIR [--seconds N] [--measure-seconds S]\n";
constexpr int CONNECT_LIMIT_MS = 10000;
constexpr int START_LIMIT_MS = 30000;
constexpr int POLL_MS = 50;

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Where the GUI thread's CPU goes: painting, by the widget painted, or the kind of event delivered.
// Nested deliveries (the paint events inside one window update) are charged to themselves, not to
// the event around them.
class GuiThreadAccount {
public:
    void start() { counting_ = true; }
    void stop() { counting_ = false; }

    template <typename Deliver>
    bool account(QObject* receiver, QEvent* event, Deliver&& deliver) {
        if (!counting_) return deliver();
        const double begin = thread_cpu_ms();
        const double nested_before = nested_ms_;
        nested_ms_ = 0.0;
        const bool result = deliver();
        const double spent = thread_cpu_ms() - begin;
        spent_ms_[kind_of(receiver, event)] += spent - nested_ms_;
        nested_ms_ = nested_before + spent;
        return result;
    }

    // The largest shares first; those below 0.05 % of a core are summed up as the rest.
    void print(double seconds) const {
        const auto percent = [seconds](double ms) { return ms / (seconds * 10.0); };
        std::vector<std::pair<double, std::string>> shares;
        double total_ms = 0.0;
        for (const auto& [kind, ms] : spent_ms_) {
            shares.emplace_back(ms, kind);
            total_ms += ms;
        }
        std::sort(shares.rbegin(), shares.rend());
        std::printf("gui thread over %.0f s, by event delivered: %.1f %% of one core\n", seconds, percent(total_ms));
        double small_ms = 0.0;
        for (const auto& [ms, kind] : shares) {
            if (percent(ms) < 0.05) {
                small_ms += ms;
            } else {
                std::printf("  %-60s %5.1f %%\n", kind.c_str(), percent(ms));
            }
        }
        std::printf("  %-60s %5.1f %%\n", "(the rest)", percent(small_ms));
        std::fflush(stdout);
    }

private:
    static std::string widget_name(const QObject* widget) {
        std::string name = widget->metaObject()->className();
        // Item views and text areas paint in a plain child widget; name it after its owner.
        if (name == "QWidget" && widget->parent() != nullptr) {
            name = std::string(widget->parent()->metaObject()->className()) + " viewport";
        }
        return name;
    }

    static std::string kind_of(const QObject* receiver, const QEvent* event) {
        switch (event->type()) {
            case QEvent::Paint:
                return "painting " + widget_name(receiver);
            case QEvent::Timer:
            case QEvent::MetaCall:
                return "timers and hand-overs (refresh, read-outs, log pass, ...)";
            default:
                return "other events";
        }
    }

    bool counting_ = false;
    double nested_ms_ = 0.0;
    std::map<std::string, double> spent_ms_;
};

class MeasuredApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        // Only the GUI thread's deliveries are told apart; other threads' CPU is the script's to see.
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        return account_.account(receiver, event, [&] { return QApplication::notify(receiver, event); });
    }

    GuiThreadAccount& account() { return account_; }

private:
    GuiThreadAccount account_;
};

// Calls `done` once `condition` holds, or `failed` when it still does not after `limit_ms`.
void when(const std::function<bool()>& condition, int limit_ms, const std::function<void()>& done,
          const std::function<void()>& failed) {
    if (condition()) {
        done();
        return;
    }
    if (limit_ms <= 0) {
        failed();
        return;
    }
    QTimer::singleShot(POLL_MS, [=] { when(condition, limit_ms - POLL_MS, done, failed); });
}

void fail(const char* message) {
    std::cerr << "app_live_run: " << message << '\n';
    QApplication::exit(1);
}

struct Arguments {
    std::filesystem::path settings_directory;
    std::optional<int> seconds;
    std::optional<int> measure_seconds;
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        if (argument == "--settings-dir") {
            arguments.settings_directory = value;
        } else if (argument == "--seconds") {
            arguments.seconds = std::atoi(value);
        } else if (argument == "--measure-seconds") {
            arguments.measure_seconds = std::atoi(value);
        } else {
            return std::nullopt;
        }
    }
    if (arguments.settings_directory.empty() || !std::filesystem::is_directory(arguments.settings_directory)) {
        return std::nullopt;
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse(argc, argv);
    if (!arguments) {
        std::cerr << USAGE;
        return 2;
    }
    const rts::logging::StartupRecordHold startup_records;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    MeasuredApplication app(qt_argc, argv);

    rts::MainViewOptions options;
    options.settings_directory = arguments->settings_directory;
    rts::MainView window(options);
    rts::logging::setup_basic_logging(window.event_loop(), rts::LOGGING_CONFIG);
    try {
        rts::logging::apply_saved_logger_levels(window.config_manager());
    } catch (const std::exception&) {
        // As in the application: saved levels are a convenience.
    }
    rts::logging::add_log_view_handler(window.log_text_widget(), rts::LOGGING_CONFIG);
    window.show();

    // The operator's way: the Simulation tab in front, Connect, then "Start Live".
    for (int index = 0; index < window.tabs()->count(); ++index) {
        if (window.tabs()->tabText(index) == QStringLiteral("Simulation")) window.tabs()->setCurrentIndex(index);
    }
    QTimer::singleShot(0, [&] {
        window.connection_panel()->connect_button()->click();
        when([&] { return window.status_bar()->target_connected(); }, CONNECT_LIMIT_MS,
             [&] {
                 window.simulation_controls()->start_button()->click();
                 when([&] { return window.run_state().is_simulation_running; }, START_LIMIT_MS,
                      [&] {
                          std::printf("live run started\n");
                          std::fflush(stdout);
                          if (arguments->measure_seconds) {
                              app.account().start();
                              QTimer::singleShot(*arguments->measure_seconds * 1000, [&] {
                                  app.account().stop();
                                  app.account().print(*arguments->measure_seconds);
                              });
                          }
                          if (arguments->seconds)
                              QTimer::singleShot(*arguments->seconds * 1000, [&] { window.close(); });
                      },
                      [] { fail("the live run did not start"); });
             },
             [] { fail("the link did not connect"); });
    });
    return QApplication::exec();
}
