// Two live runs of the same scenario in a row, without "Reset Sim" between them, through the
// simulation controller and the real SFP link against radar-emulator: the second run must send the
// radar what the first sent and get the same tracks back.
#include "analysis/run_analysis.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "communication/communicator_manager.hpp"
#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "simulation/simulation_controller.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "support/waypoints.hpp"
#include "utils/config_manager.hpp"
#include "utils/csv_logger.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::ChildProcess;
using testing::fly_to;
using testing::straight;

// A host without a window: it keeps the run state and what it was asked to show.
class QuietHost final : public SimulationHost {
public:
    explicit QuietHost(std::shared_ptr<Scenario> scenario) : scenario_(std::move(scenario)) {}

    std::shared_ptr<Scenario> scenario() const override { return scenario_; }
    std::optional<double> update_time() const override { return 0.2; }
    std::shared_ptr<LatencyMonitor> latency_monitor() const override { return nullptr; }
    // Hands out the public member itself, so what the controller changes during a run is what the
    // fixture's waits look at.
    SimulationRunState& run_state() override { return state; }
    void show_dialog(DialogKind, const std::string& title, const std::string& text) override {
        // Kept so that a start that fails can print the reason: run_to_its_end adds these texts to
        // its failure message.
        dialogs.push_back(title + ": " + text);
    }
    void show_status_message(const std::string&, int) override {}
    void clear_status_message() override {}
    void _update_button_states() override {}
    void _update_simulation_progress_display() override {}
    void clear_trails() override {}
    void clear_previews() override {}
    void show_notice(const std::string&) override {}
    void _refresh_analysis_list() override {}
    void show_archive_save_progress(double) override {}

    SimulationRunState state;
    std::vector<std::string> dialogs;

private:
    std::shared_ptr<Scenario> scenario_;
};

struct LoggedCommand {
    std::string kind;
    std::string text;
};

// The emulator's command log, without the SYNC requests.
std::vector<LoggedCommand> read_command_log(const fs::path& path) {
    std::vector<LoggedCommand> commands;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const Json entry = Json::parse(line);
        // Dropped because initial_sends takes the first JSON command after a reset for the
        // scenario; a SYNC in that place would be mistaken for it.
        if (entry["kind"] == "sync") continue;
        commands.push_back({entry["kind"].get<std::string>(), entry["text"].get<std::string>()});
    }
    return commands;
}

// Cuts line ends and spaces from the end, so a logged command equals the reset constant whatever
// terminator either of them carries. Leading blanks stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// What each run sent before its first update: the scenario as the radar got it. A run begins with
// its reset command.
std::vector<std::vector<std::string>> initial_sends(const std::vector<LoggedCommand>& log, bool json) {
    const std::string reset = trimmed(json ? JSON_GLOBAL_RESET_COMMAND : LEGACY_RESET_ALL_COMMAND);
    std::vector<std::vector<std::string>> runs;
    bool before_first_update = false;
    for (const LoggedCommand& command : log) {
        const std::string text = trimmed(command.text);
        // A reset opens a new entry even if the previous one is still empty. A run that sent its
        // reset twice would therefore show up as an extra entry and fail the test's check for two
        // runs.
        if (text == reset) {
            runs.emplace_back();
            before_first_update = true;
            continue;
        }
        // Skips what was logged ahead of the first reset and, once a run's first update has been
        // seen, the rest of that run until the next reset.
        if (runs.empty() || !before_first_update) continue;
        // The legacy scenario is a bracket of several commands; the JSON one is a single document.
        const bool update = json ? !runs.back().empty() : text.starts_with("tgtset ");
        // In JSON the first document after the reset finds an empty list and is stored; the second
        // finds one entry and counts as the update. Reset, D1, D2, D3 thus leaves D1 alone. In the
        // legacy dialect whatever comes before the first tgtset is stored, however many commands
        // that is.
        if (update) {
            before_first_update = false;
            continue;
        }
        runs.back().push_back(text);
    }
    return runs;
}

// Two targets that fly straight for a few seconds from well-separated start points.
std::shared_ptr<Scenario> short_scenario() {
    auto scenario = std::make_shared<Scenario>("Twice");
    scenario->add_target(Target(1, {fly_to(8.0, -30.0, 9000.0), straight(3.0, 600.0, 45.0)}));
    scenario->add_target(Target(2, {fly_to(12.0, 20.0, 11000.0), straight(3.0, 500.0, 200.0)}));
    return scenario;
}

// One test parameter: the name ends up in the test's name, while the flag selects both the
// protocol of the link and the way the command log is read.
struct Dialect {
    const char* name;
    bool json;
};

// Holds the emulator process, the link to it and the controller for one test. The order of calls
// matters: start_emulator learns the port that connect needs, connect builds the controller, and
// the test must set host_ before run_to_its_end uses it.
class RepeatedLiveRun : public ::testing::TestWithParam<Dialect> {
protected:
    void SetUp() override {
        DebugConfig::reset();
        saved_cwd_ = fs::current_path();
        // The working directory belongs to the whole process, so it is remembered first and put
        // back in TearDown. The test looks for the archives under this folder.
        fs::current_path(temp_.path());
        // Chosen before the emulator starts, because the emulator gets it as its peer and the link
        // must then open on the same port.
        local_port_ = testing::free_udp_port();
    }
    // Takes things down from the user to the used: a run still going is stopped while its
    // controller and host exist, then the link is shut down, then the emulator ends. The pointers
    // are tested because a failed assertion can bring control here before they are set. The old
    // directory is restored before temp_ is destroyed.
    void TearDown() override {
        if (controller_ && host_ && host_->state.is_simulation_running) controller_->stop_simulation(*host_);
        controller_.reset();
        if (manager_) manager_->shutdown();
        if (emulator_) {
            emulator_->send_signal(SIGTERM);
            emulator_->wait(std::chrono::seconds(10));
        }
        flush_all_csv_buffers();
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    void start_emulator() {
        emulator_ = ChildProcess::start(
            RADAR_EMULATOR_BINARY,
            {"--bind", "127.0.0.1", "--port", "0", "--peer", "127.0.0.1:" + std::to_string(local_port_), "--log-level",
             "WARNING", "--rate-hz", "50", "--command-log", (temp_.path() / "commands.jsonl").string()});
        ASSERT_TRUE(emulator_);
        const auto line = emulator_->first_stdout_line(std::chrono::seconds(10));
        ASSERT_TRUE(line) << emulator_->stderr_text();
        // The match refers into the text of line and does not copy it, so line has to live until
        // match[1] has been read.
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))")));
        emulator_port_ = std::stoi(match[1]);
    }

    // Opens the link from local_port_ to emulator_port_ and gives the controller the same manager,
    // hub and router, so reports arriving on the link and the running simulation meet in shared
    // objects.
    void connect(bool json) {
        manager_ = std::make_shared<CommunicatorManager>(router_, &logger_);
        manager_->set_config(Json{{"target",
                                   {{"type", "sfp"},
                                    {"sfp",
                                     {{"ip", "127.0.0.1"},
                                      {"port", emulator_port_},
                                      {"local_port", local_port_},
                                      {"use_json_protocol", json}}}}}});
        manager_->initialize_communicators();
        ASSERT_TRUE(manager_->connect_target());
        config_ = std::make_shared<ConfigManager>(temp_.path(), "settings.json", "scenarios.json");
        controller_ = std::make_unique<SimulationController>(manager_, hub_, router_, config_, logger_, loop_);
    }

    // Drives the event loop on the test's own thread, with a pause of 5 ms between turns. The
    // condition is tested before the deadline, so one that already holds returns true without a
    // turn of the loop, and one met during the last turn still counts.
    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop_->run_due();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Starts the host's scenario, lets it end by itself and returns the saved archive's path.
    std::string run_to_its_end() {
        // Set before the call because the wait below ends when the flag is false; left unset, that
        // wait could pass at once without the start having been decided.
        host_->state._start_in_progress_main = true;
        controller_->start_simulation(*host_);
        EXPECT_TRUE(pump_until([&] { return !host_->state._start_in_progress_main; }));
        EXPECT_TRUE(host_->state.is_simulation_running) << ::testing::PrintToString(host_->dialogs);
        // The checks above are EXPECTs, as a fatal assertion cannot be used in a function that
        // returns a value. The empty path tells the caller that there was no run.
        if (!host_->state.is_simulation_running) return {};
        // Held in a local so that the wait follows the engine of this run and does not read the
        // run state again.
        const auto engine = host_->state.simulation_engine;
        EXPECT_TRUE(pump_until([&] { return !engine->is_running(); }));
        // The test reports the end itself, then waits for the save to finish before it asks for
        // the path; asked earlier, the path might not yet be that of this run.
        controller_->on_simulation_finished(*host_);
        EXPECT_TRUE(pump_until([&] { return !controller_->archive_save_in_progress(); }));
        return controller_->last_archive_path();
    }

    // Declared first and so destroyed last: the folder outlives the members below that work with
    // files in it.
    testing::TempDir temp_;
    logging::Logger& logger_ = logging::get_logger("target_simulator.test.repeated_run");
    // Must stay above router_, whose initializer uses it; members are initialized in the order of
    // declaration.
    std::shared_ptr<SimulationStateHub> hub_ = std::make_shared<SimulationStateHub>();
    std::shared_ptr<DebugPayloadRouter> router_ = std::make_shared<DebugPayloadRouter>(hub_);
    std::shared_ptr<ManualEventLoop> loop_ = std::make_shared<ManualEventLoop>();
    std::shared_ptr<CommunicatorManager> manager_;
    std::shared_ptr<ConfigManager> config_;
    std::unique_ptr<SimulationController> controller_;
    std::unique_ptr<QuietHost> host_;
    std::unique_ptr<ChildProcess> emulator_;
    int emulator_port_ = 0;
    std::uint16_t local_port_ = 0;

private:
    fs::path saved_cwd_;
};

TEST_P(RepeatedLiveRun, ASecondRunWithoutAResetSendsTheSameAndGetsTheSameTracks) {
    const Dialect dialect = GetParam();
    start_emulator();
    connect(dialect.json);
    // Both runs share this host and its one Scenario object. A fresh scenario for the second run
    // would hide the case under test, a start from targets that have already finished.
    host_ = std::make_unique<QuietHost>(short_scenario());

    const std::string first_archive = run_to_its_end();
    ASSERT_FALSE(first_archive.empty());
    // The first run has left the targets where they ended.
    ASSERT_TRUE(host_->scenario()->is_finished());
    const std::string second_archive = run_to_its_end();
    ASSERT_FALSE(second_archive.empty());
    // With equal paths the loop at the end would analyse one run twice.
    ASSERT_NE(first_archive, second_archive);

    const auto runs = initial_sends(read_command_log(temp_.path() / "commands.jsonl"), dialect.json);
    ASSERT_EQ(runs.size(), 2U);
    // Without this check two empty lists would compare equal and the test would pass with nothing
    // sent.
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[1], runs[0]);
    // And what both sent is the scenario's start, with every target flying.
    if (dialect.json) {
        ASSERT_EQ(runs[0].size(), 1U);
        const Json document = Json::parse(runs[0][0]);
        ASSERT_EQ(document["TGTS"].size(), 2U);
        for (const auto& target : document["TGTS"]) EXPECT_EQ(target["a"], 1) << target.dump();
    } else {
        int tgtinits = 0;
        for (const std::string& text : runs[0]) {
            if (!text.starts_with("tgtinit ")) continue;
            ++tgtinits;
            EXPECT_NE(text.find(" /s"), std::string::npos) << text;
        }
        // Needed beside the loop, which would pass without checking anything if no tgtinit had
        // been logged.
        EXPECT_EQ(tgtinits, 2);
    }

    // Both runs: the radar tracked both targets along the simulated paths.
    for (const std::string& archive : {first_archive, second_archive}) {
        SCOPED_TRACE(archive);
        const auto analysed = analyse_run(temp_.path() / archive, TrailSelection::all_targets());
        ASSERT_TRUE(analysed.ok()) << analysed.error();
        const RunAnalysis& run = analysed.value();
        ASSERT_EQ(run.targets.size(), 2U);
        for (const TargetAnalysis& target : run.targets) {
            SCOPED_TRACE(target.target_id);
            // At least six pairs, so that the error limits below do not rest on one or two lucky
            // points.
            EXPECT_GT(target.paired_count, 5U);
            ASSERT_TRUE(target.statistics);
            EXPECT_LT(target.statistics->x.rmse, 150.0);
            EXPECT_LT(target.statistics->y.rmse, 150.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loopback, RepeatedLiveRun, ::testing::Values(Dialect{"Legacy", false}, Dialect{"Json", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace rts
