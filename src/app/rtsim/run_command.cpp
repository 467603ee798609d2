#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/cli_simulation_host.hpp"
#include "app/rtsim/rtsim.hpp"
#include "app/rtsim/run_settings.hpp"
#include "app/rtsim/scenario_source.hpp"
#include "app/rtsim/stop_signals.hpp"
#include "simulation/live_session.hpp"
#include "simulation/radar_silence_watch.hpp"
#include "simulation/simulation_controller.hpp"
#include "utils/config_manager.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>

namespace rts::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr auto WATCH_PERIOD = std::chrono::milliseconds(50);
// Long enough for two SYNC exchanges over a slow link.
constexpr auto LATENCY_WAIT = std::chrono::milliseconds(2500);

double non_negative(const CliArgs& options, const char* name, double fallback) {
    const double value = options.real(name).value_or(fallback);
    if (!std::isfinite(value) || value < 0.0) throw CliError(std::string(name) + " must be a number of seconds >= 0");
    return value;
}

// A live run on the same session the application uses, driven from the terminal.
class HeadlessRun {
public:
    HeadlessRun(std::shared_ptr<Scenario> scenario, const Json& connection, std::shared_ptr<ConfigManager> settings,
                double update_interval_s, bool prediction_enabled)
        : loop_(std::make_shared<ThreadEventLoop>()) {
        logging::setup_basic_logging(loop_, LOGGING_CONFIG);
        // Every command sent is logged at debug level; a run on a terminal wants the story, not that.
        logging::root_logger().set_level(logging::Level::INFO);
        LiveSessionOptions options;
        options.loop = loop_;
        options.settings = std::move(settings);
        // A run drives the target link only: without an LRU in the settings there is none to mention.
        options.lru_optional = true;
        loop_->run_sync([&] {
            session_ = std::make_unique<LiveSession>(std::move(options), logger_);
            session_->set_prediction_enabled(prediction_enabled);
            session_->set_connection_config(connection);
            session_->initialize_links();
            session_->connect_target();
            host_ = std::make_unique<CliSimulationHost>(std::move(scenario), update_interval_s,
                                                        session_->latency_monitor());
            // Logs a warning when the radar stops reporting during the run.
            radar_silence_ = std::make_unique<RadarSilenceMonitor>(
                loop_, [this] { return host_->run_state().is_simulation_running; },
                [hub = session_->hub()] { return hub->last_real_packet_time(); });
            radar_silence_->start();
        });
    }

    ~HeadlessRun() {
        loop_->run_sync([&] {
            radar_silence_->stop();
            session_->controller().detach_host(*host_);
            session_.reset();
        });
        logging::shutdown_logging_system();
        loop_->stop();
    }

    // A run sent ahead by the link's latency wants it measured before the first update; a radar that
    // does not answer SYNC requests only delays the start by this much.
    void wait_for_latency(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        bool waiting = true;
        while (waiting && Clock::now() < deadline) {
            loop_->run_sync([&] {
                waiting = session_->prediction_enabled() && session_->latency_monitor() &&
                          session_->latency_monitor()->is_running() && session_->measured_latency_s() <= 0.0;
            });
            if (waiting) std::this_thread::sleep_for(WATCH_PERIOD);
        }
    }

    // True when the run started; false with the controller's message in `failure`.
    bool start(std::string& failure) {
        bool in_progress = true;
        loop_->run_sync([&] {
            host_->run_state()._start_in_progress_main = true;
            session_->controller().start_simulation(*host_);
        });
        while (in_progress) {
            std::this_thread::sleep_for(WATCH_PERIOD);
            loop_->run_sync([&] { in_progress = host_->run_state()._start_in_progress_main; });
        }
        bool running = false;
        loop_->run_sync([&] { running = host_->run_state().is_simulation_running; });
        if (!running) failure = host_->dialog_texts().empty() ? "Start failed." : host_->dialog_texts().back();
        return running;
    }

    // Plays until the scenario ends, the time-out passes or a stop signal arrives; then ends the run
    // as the operator's stop or the natural end, waits for its archive to be written and returns
    // the archive's path.
    std::string play(std::optional<double> timeout_s, const StopSignals& signals) {
        const auto started = Clock::now();
        bool finished = false;
        while (!finished && !signals.stop_requested()) {
            if (timeout_s && std::chrono::duration<double>(Clock::now() - started).count() >= *timeout_s) break;
            std::this_thread::sleep_for(WATCH_PERIOD);
            loop_->run_sync([&] {
                const auto& engine = host_->run_state().simulation_engine;
                finished = !engine || !engine->is_running();
            });
        }
        bool saving = false;
        loop_->run_sync([&] {
            if (finished) {
                session_->controller().on_simulation_finished(*host_);
            } else {
                session_->controller().stop_simulation(*host_);
            }
            saving = session_->controller().archive_save_in_progress();
        });
        while (saving) {
            std::this_thread::sleep_for(WATCH_PERIOD);
            loop_->run_sync([&] { saving = session_->controller().archive_save_in_progress(); });
        }
        std::string path;
        loop_->run_sync([&] { path = session_->controller().last_archive_path(); });
        return path;
    }

private:
    logging::Logger& logger_ = logging::get_logger("target_simulator.rtsim");
    std::shared_ptr<ThreadEventLoop> loop_;
    std::unique_ptr<LiveSession> session_;
    std::unique_ptr<CliSimulationHost> host_;
    std::unique_ptr<RadarSilenceMonitor> radar_silence_;
};

}  // namespace

int run_run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--scenario-file", "--scenario", "--settings", "--update-interval", "--timeout"},
                          {"--no-prediction"});
    const auto file = options.required("--scenario-file");
    const double update_interval_s = non_negative(options, "--update-interval", 1.0);
    std::optional<double> timeout_s;
    if (options.has("--timeout")) timeout_s = non_negative(options, "--timeout", 0.0);

    auto scenario = std::make_shared<Scenario>(load_scenario(file, options.value("--scenario"), err));
    const RunSettings settings = read_run_settings(options.value("--settings"));

    const StopSignals signals;
    std::string archive_path;
    {
        HeadlessRun run(scenario, settings.connection, settings.store, update_interval_s,
                        !options.has("--no-prediction"));
        run.wait_for_latency(LATENCY_WAIT);
        std::string failure;
        if (!run.start(failure)) {
            err << "rtsim run: " << terminal_safe(failure) << '\n';
            return EXIT_BAD_INPUT;
        }
        archive_path = run.play(timeout_s, signals);
    }
    if (archive_path.empty()) {
        err << "rtsim run: the archive could not be saved\n";
        return EXIT_RUN_FAILED;
    }
    out << archive_path << '\n';
    return EXIT_OK;
}

}  // namespace rts::cli
