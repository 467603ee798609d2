/*
 * Drives SimulationController through start, run, stop and archive save, with a scripted link as
 * the radar and a RecordingHost that keeps what the host was told. A start works on its own
 * thread: it resets the radar, sends the scenario and posts its result to the event loop, so
 * nothing reaches the host until a test pumps that loop. The link and the controller meet in the
 * shared hub, where the link's reports decide whether a reset counts as confirmed. Tests call
 * make_controller first, then start_and_wait, and after a stop wait_for_archive_save before they
 * look at files. The last tests call wait_for_clear and collect_run_metadata directly.
 */
#include "simulation/simulation_controller.hpp"

#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "communication/communicator_manager.hpp"
#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "simulation/run_metadata.hpp"
#include "support/output_capture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"
#include "utils/config_manager.hpp"
#include "utils/csv_logger.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::fly_to;
using testing::LogCapture;
using testing::RecordingHost;
using testing::straight;

// A radar on a link: after every command it reports one active target, unless the command is one
// it obeys as a reset, which clears its reports.
class ScriptedRadarLink final : public CommunicatorInterface {
public:
    ScriptedRadarLink(std::shared_ptr<SimulationStateHub> hub, bool json) : hub_(std::move(hub)), json_(json) {}

    bool connect(const Json&) override { return open_ = true; }
    void disconnect() override { open_ = false; }
    bool is_open() const override { return open_; }
    bool send_scenario(const Scenario& scenario) override {
        // record() locks mutex_ itself, so it has to be called before the lock below: a std::mutex
        // must not be locked twice by one thread. The text is kept even when the send is set to
        // fail.
        record("scenario " + scenario.name);
        std::lock_guard lock(mutex_);
        std::vector<std::pair<double, bool>> states;
        // The values are copied because the run moves these same targets on. Read from the
        // scenario after the run, they would show where the targets ended, not what was sent.
        for (const auto& target : scenario.get_all_targets()) states.emplace_back(target->_sim_time_s, target->active);
        scenario_states_.push_back(std::move(states));
        return scenario_send_succeeds;
    }
    // Looks at the first command of a batch only, and records only that one. The hub is changed
    // before this returns, so a caller that waits for the radar to clear finds the answer already
    // there.
    bool send_commands(const std::vector<std::string>& commands) override {
        if (commands.empty()) return true;
        const std::string& text = commands.front();
        record(text);
        // A failed send is recorded but leaves the hub as it was: no ownship, no target and no
        // clearing.
        if (text == JSON_GLOBAL_RESET_COMMAND && fail_primary_send) return false;
        // The two global resets are matched as whole texts. The per-ID resets are many different
        // payloads, so they are known by how they begin.
        const bool obeyed = (text == LEGACY_RESET_ALL_COMMAND && obeys_legacy_reset) ||
                            (text == JSON_GLOBAL_RESET_COMMAND && obeys_json_reset) ||
                            (text.starts_with("{\"TGTS\"") && obeys_per_id_reset);
        // Its status reports carry the ownship; and a target after every command except a reset
        // it obeys.
        hub_->set_ownship_state(Json{{"position_xy_ft", {100.0, 200.0}}, {"latitude", 44.0}, {"longitude", 9.0}});
        if (obeyed) {
            hub_->clear_real_target_data(7);
        } else {
            // A reset that is not obeyed ends here too, and puts target 7 back as active. That is
            // how a radar which ignores a reset keeps the hub from ever looking clear.
            hub_->add_real_state(7, 1.0, {1.0, 2.0, 3.0});
        }
        return true;
    }
    bool _use_json_protocol() const override { return json_; }

    // Hands out a copy made under the lock, so a test can walk through it while the engine's
    // thread goes on sending.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    // Per scenario sent: each target's simulated time and active flag as they went out.
    std::vector<std::vector<std::pair<double, bool>>> scenario_states() const {
        std::lock_guard lock(mutex_);
        return scenario_states_;
    }

    // How the radar behaves. These are plain bools without a lock, and the tests set them while no
    // start is in progress.
    bool obeys_legacy_reset = true;
    bool obeys_json_reset = true;
    bool obeys_per_id_reset = true;
    bool fail_primary_send = false;
    bool scenario_send_succeeds = true;

private:
    void record(const std::string& text) {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(text, std::chrono::steady_clock::now());
    }

    std::shared_ptr<SimulationStateHub> hub_;
    const bool json_;
    std::atomic<bool> open_{false};
    // Guards the two records below, which are written by the sending threads and read by the test.
    // It is mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> sent_;
    std::vector<std::vector<std::pair<double, bool>>> scenario_states_;
};

// Builds one target per duration, with ids counting up from 1. The opening fly_to adds no time, so
// {30.0, 45.0} gives target 1 a total of 30 s and target 2 a total of 45 s.
std::shared_ptr<Scenario> scenario_lasting(std::initializer_list<double> durations_s) {
    auto scenario = std::make_shared<Scenario>("Controlled");
    int id = 1;
    for (const double duration_s : durations_s) {
        scenario->add_target(Target(id++, {fly_to(10.0, 0.0, 10000.0), straight(duration_s, 300.0, 90.0)}));
    }
    return scenario;
}

class SimulationControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DebugConfig::reset();
        // The archive and trace folders are found relative to the working directory, so each test
        // runs inside its own temporary folder. The old directory is saved first so that TearDown
        // can go back to it.
        saved_cwd_ = fs::current_path();
        fs::current_path(temp_.path());
        host_.scenario_ = scenario_lasting({30.0, 45.0});
    }
    void TearDown() override {
        // The order matters here. The run is stopped while its host still exists, then the
        // controller goes, and the CSV buffers are flushed while relative paths still lead into
        // the temporary folder. Only then is the working directory restored, before the folder
        // itself is removed.
        if (controller_ && host_.state.is_simulation_running) controller_->stop_simulation(host_);
        controller_.reset();
        flush_all_csv_buffers();
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    // A controller whose target link is a scripted radar, connected.
    ScriptedRadarLink& make_controller(bool json) {
        link_ = std::make_shared<ScriptedRadarLink>(hub_, json);
        // The factory below captures its own share of the link rather than the fixture. It returns
        // this link for any type asked for, so the serial settings only have to be present and no
        // port is opened.
        auto link = link_;
        manager_ = std::make_shared<CommunicatorManager>(
            nullptr, nullptr, true, [link](const std::string&) { return link; });
        manager_->set_config(Json{{"target", {{"type", "serial"}, {"serial", {{"port", "x"}}}}}});
        manager_->initialize_communicators();
        config_ = std::make_shared<ConfigManager>(temp_.path(), "settings.json", "scenarios.json");
        controller_ = std::make_unique<SimulationController>(manager_, hub_, nullptr, config_, logger_, loop_);
        // Short waits in seconds, so that a radar which never clears fails the start well within
        // the 10 s that start_and_wait allows.
        controller_->set_reset_timeouts({0.3, 0.3, 0.3, 0.02});
        return *link_;
    }

    // Starts as the host would and pumps the host loop until the start has finished either way.
    void start_and_wait() {
        // The host raises this flag before it calls the controller, and the controller lowers it
        // when the start has succeeded or failed. The loop below waits for that.
        host_.state._start_in_progress_main = true;
        controller_->start_simulation(host_);
        // The deadline is in real time because the start runs on a real thread. run_due() only
        // runs what has been posted and does not move the loop's clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host_.state._start_in_progress_main && std::chrono::steady_clock::now() < deadline) {
            loop_->run_due();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A fatal assertion leaves only this helper, not the test that called it. That is why
        // callers go on to check is_simulation_running before they use the engine.
        ASSERT_FALSE(host_.state._start_in_progress_main) << "start did not finish";
    }

    // Pumps the host loop until the archive of the run that ended has been saved and reported.
    void wait_for_archive_save() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The save runs off the host thread and reports through the loop, so the loop has to be
        // pumped here: sleeping alone would not bring the report in.
        while (controller_->archive_save_in_progress() && std::chrono::steady_clock::now() < deadline) {
            loop_->run_due();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(controller_->archive_save_in_progress()) << "the archive save did not report back";
    }

    std::vector<std::string> texts_sent() const {
        std::vector<std::string> texts;
        for (const auto& [text, when] : link_->sent()) texts.push_back(text);
        return texts;
    }

    // Declared first and so destroyed last: the objects below are gone before the folder is
    // removed.
    testing::TempDir temp_;
    std::shared_ptr<SimulationStateHub> hub_ = std::make_shared<SimulationStateHub>();
    std::shared_ptr<ManualEventLoop> loop_ = std::make_shared<ManualEventLoop>();
    logging::Logger& logger_ = logging::get_logger("target_simulator.test.controller");
    std::shared_ptr<ScriptedRadarLink> link_;
    std::shared_ptr<CommunicatorManager> manager_;
    std::shared_ptr<ConfigManager> config_;
    std::unique_ptr<SimulationController> controller_;
    RecordingHost host_;

private:
    fs::path saved_cwd_;
};

TEST_F(SimulationControllerTest, StartWithoutALinkSaysNotConnected) {
    // The refusal comes inside start_simulation itself, so no pumping is needed. The start flag
    // must be lowered on this path as well, or the host would go on believing that a start is in
    // progress.
    make_controller(false).disconnect();
    host_.state._start_in_progress_main = true;
    controller_->start_simulation(host_);
    EXPECT_EQ(host_.dialogs, std::vector<std::string>{"Not Connected: Please connect before starting."});
    EXPECT_FALSE(host_.state._start_in_progress_main);
    EXPECT_GT(host_.button_updates, 0);
    EXPECT_TRUE(link_->sent().empty());
}

TEST_F(SimulationControllerTest, AnEmptyScenarioDoesNotStart) {
    make_controller(false);
    host_.scenario_ = std::make_shared<Scenario>("Empty");
    host_.state._start_in_progress_main = true;
    controller_->start_simulation(host_);
    EXPECT_EQ(host_.dialogs, std::vector<std::string>{"Empty Scenario: Cannot start an empty scenario."});
    EXPECT_FALSE(host_.state._start_in_progress_main);
}

TEST_F(SimulationControllerTest, LegacyStartResetsSendsAndRunsThenAnOperatorStopSavesTheArchive) {
    make_controller(false);
    start_and_wait();

    EXPECT_TRUE(host_.dialogs.empty()) << host_.dialogs.front();
    ASSERT_TRUE(host_.state.is_simulation_running);
    // The reset has to go out before the scenario, since a reset sent after it would clear the
    // targets just delivered.
    EXPECT_EQ(texts_sent(), (std::vector<std::string>{LEGACY_RESET_ALL_COMMAND, "scenario Controlled"}));
    // A run lasts as long as its longest target: of 30 s and 45 s, 45 s.
    EXPECT_EQ(host_.state.total_sim_time, host_.scenario_->get_target(2)->_total_duration_s.load());
    EXPECT_EQ(host_.state.total_sim_time, 45.0);
    // The origin is the ownship as reported after the hub was reset for the run.
    EXPECT_EQ(hub_->get_simulation_origin()["latitude"], 44.0);
    ASSERT_TRUE(host_.state.simulation_engine);
    EXPECT_TRUE(host_.state.simulation_engine->is_running());
    EXPECT_EQ(host_.state.current_archive, controller_->current_archive());
    EXPECT_EQ(host_.statuses, (std::vector<std::string>{"Starting simulation... @0", "Simulation running @0"}));
    EXPECT_EQ(host_.trail_clears, 1);
    EXPECT_EQ(host_.preview_clears, 1);

    // Stopping clears the pointer in the host's state, so a copy is kept here to ask the engine
    // afterwards whether it has stopped.
    const auto engine = host_.state.simulation_engine;
    controller_->stop_simulation(host_);
    EXPECT_FALSE(host_.state.is_simulation_running);
    EXPECT_FALSE(engine->is_running());
    EXPECT_FALSE(host_.state.simulation_engine);
    EXPECT_FALSE(host_.state.current_archive);
    EXPECT_EQ(host_.statuses.back(), "Simulation stopped. @5000");
    EXPECT_TRUE(host_.notices.empty());

    wait_for_archive_save();
    EXPECT_EQ(host_.analysis_refreshes, 1);
    ASSERT_FALSE(controller_->last_archive_path().empty());
    EXPECT_EQ(host_.statuses.back(), "Simulation archive saved: " + std::filesystem::path(controller_->last_archive_path()).filename().string() + " @5000");
    std::ifstream file(temp_.path() / controller_->last_archive_path());
    const Json saved = Json::parse(file);
    // The rate is one divided by the interval: 1 / 1.0 s = 1.0 Hz. The two values that this setup
    // has no source for are left out of the file rather than written as zero.
    EXPECT_EQ(saved["metadata"]["client_update_interval_s"], 1.0);
    EXPECT_EQ(saved["metadata"]["client_update_rate_hz"], 1.0);
    EXPECT_FALSE(saved["metadata"].contains("estimated_latency_ms"));
    EXPECT_FALSE(saved["metadata"].contains("prediction_offset_ms"));

    // A second stop has nothing to do.
    controller_->stop_simulation(host_);
    EXPECT_EQ(host_.analysis_refreshes, 1);
}

TEST_F(SimulationControllerTest, ANaturalEndSaysFinishedWithANotice) {
    make_controller(false);
    host_.scenario_ = scenario_lasting({0.2});
    start_and_wait();
    ASSERT_TRUE(host_.state.is_simulation_running);
    const auto engine = host_.state.simulation_engine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The engine has run out by itself after 0.2 s, and the test now makes the call that a host
    // makes on seeing this. Unlike an operator's stop, it gives a notice besides the status, but
    // it saves the archive in the same way.
    controller_->on_simulation_finished(host_);
    EXPECT_EQ(host_.statuses.back(), "Simulation finished. @5000");
    EXPECT_EQ(host_.notices, std::vector<std::string>{"Simulation has finished."});
    wait_for_archive_save();
    EXPECT_TRUE(fs::exists(temp_.path() / controller_->last_archive_path()));
}

// A trail file's rows of one source ("simulated" or "real").
std::size_t trail_rows(const fs::path& file, const std::string& source) {
    std::ifstream in(file);
    std::size_t rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("," + source + ",") != std::string::npos) ++rows;
    }
    return rows;
}

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    // directory_iterator throws on a folder that does not exist, while for the callers a missing
    // folder is simply one without files.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(SimulationControllerTest, EndingARunStopsTheEngineFirstAndSavesEveryRecordedRowOffTheHostThread) {
    make_controller(false);
    // An interval of 0 makes the engine send on each tick, so rows build up quickly.
    host_.update_time_ = 0.0;
    start_and_wait();
    ASSERT_TRUE(host_.state.is_simulation_running);
    const auto engine = host_.state.simulation_engine;
    const auto archive = controller_->current_archive();
    ASSERT_TRUE(archive);
    const auto recorded_states = [&] {
        std::size_t states = 0;
        for (const auto& [id, record] : archive->recorded_data()) states += record.simulated.size();
        return states;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for at least 20 states, so that the comparison of counts below cannot pass on an empty
    // or nearly empty run.
    while (recorded_states() < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    controller_->stop_simulation(host_);
    // Before the save has reported back: the engine has stopped and the archive takes nothing more.
    EXPECT_FALSE(engine->is_running());
    EXPECT_FALSE(archive->is_recording());
    EXPECT_FALSE(host_.state.is_simulation_running);
    // The loop has not been pumped since the stop, so the save cannot have reported yet, even if
    // its file is already written.
    EXPECT_TRUE(controller_->archive_save_in_progress());
    EXPECT_TRUE(controller_->last_archive_path().empty());
    // Counted only after the stop, when the archive takes nothing more. A count taken earlier
    // could be overtaken by the engine and would not match the files.
    const std::size_t recorded = recorded_states();

    wait_for_archive_save();
    ASSERT_FALSE(controller_->last_archive_path().empty());
    ASSERT_FALSE(host_.save_progress.empty());
    // Progress may repeat a value but must not go back, and it has to end at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(host_.save_progress.begin(), host_.save_progress.end()));
    EXPECT_EQ(host_.save_progress.back(), 1.0);

    // Every state recorded is in the archive file and in its trail file alike.
    std::ifstream file(temp_.path() / controller_->last_archive_path());
    const Json saved = Json::parse(file);
    std::size_t saved_states = 0;
    for (const auto& [id, record] : saved["simulation_results"].items()) saved_states += record["simulated"].size();
    EXPECT_GE(recorded, 20U);
    EXPECT_EQ(saved_states, recorded);
    const fs::path trail = temp_.path() / "archive_simulations" / saved["metadata"]["trail_file"].get<std::string>();
    EXPECT_EQ(trail_rows(trail, "simulated"), recorded);

    // Nothing of the run is left in the trace folder, however long the trace writer goes on.
    flush_all_csv_buffers();
    for (const std::string& name : files_in(temp_.path() / "Temp")) {
        EXPECT_FALSE(name.ends_with(".trail.csv") || name.ends_with(".latency.csv")) << name;
    }
}

TEST_F(SimulationControllerTest, AnArchiveThatCannotBeSavedSaysSo) {
    make_controller(false);
    // A plain file under the archive folder's name keeps that folder from being created, which
    // makes the save fail without touching any permissions.
    testing::write_file(temp_.path() / "archive_simulations", "a file where the folder should be");
    {
        testing::StdoutCapture quiet;
        start_and_wait();
        ASSERT_TRUE(host_.state.is_simulation_running);
        controller_->stop_simulation(host_);
        wait_for_archive_save();
    }
    EXPECT_TRUE(controller_->last_archive_path().empty());
    EXPECT_EQ(host_.statuses.back(), "Simulation archive could not be saved. @0");
    // The analysis view is refreshed after a failed save as well, and just once.
    EXPECT_EQ(host_.analysis_refreshes, 1);
}

TEST_F(SimulationControllerTest, AnUpdateIntervalThatIsNotANumberFailsTheStartBeforeTheRadarIsTouched) {
    make_controller(false);
    // An empty optional is how the host says that its interval field holds no usable number.
    host_.update_time_ = std::nullopt;
    LogCapture logs;
    host_.state._start_in_progress_main = true;
    controller_->start_simulation(host_);
    EXPECT_EQ(host_.dialogs, std::vector<std::string>{
                                 "Start Failed: Error: The update interval is not a number of seconds (0 or more)."});
    EXPECT_FALSE(host_.state._start_in_progress_main);
    EXPECT_FALSE(host_.state.is_simulation_running);
    // The status for starting never appears, because the interval is checked before anything is
    // announced or sent.
    EXPECT_EQ(host_.statuses, std::vector<std::string>{"Ready"});
    EXPECT_TRUE(link_->sent().empty());
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Simulation start process failed and was finalized."));
}

TEST_F(SimulationControllerTest, TheArchiveKeepsTheIntervalTheRunWasPlayedWith) {
    // The interval belongs to the run from its start. Played at 0.5 s, it is saved as 0.5 and 1 /
    // 0.5 = 2.0 Hz, whatever the field holds at the stop. The second pass matters most: reading
    // the field at that point would give no number at all.
    make_controller(false);
    // The field edited during the run: to another number, or to something that is not one.
    for (const std::optional<double> edited : {std::optional<double>(3.0), std::optional<double>()}) {
        SCOPED_TRACE(edited ? "edited to 3.0" : "edited to text");
        host_.update_time_ = 0.5;
        start_and_wait();
        ASSERT_TRUE(host_.state.is_simulation_running);
        host_.update_time_ = edited;
        controller_->stop_simulation(host_);
        wait_for_archive_save();
        ASSERT_FALSE(controller_->last_archive_path().empty());
        std::ifstream file(temp_.path() / controller_->last_archive_path());
        const Json metadata = Json::parse(file)["metadata"];
        EXPECT_EQ(metadata["client_update_interval_s"], 0.5);
        EXPECT_EQ(metadata["client_update_rate_hz"], 2.0);
    }
}

TEST_F(SimulationControllerTest, ASecondStartWithoutAResetSendsTheScenarioFromItsBeginning) {
    auto& link = make_controller(false);
    host_.scenario_ = scenario_lasting({0.2, 0.3});
    start_and_wait();
    ASSERT_TRUE(host_.state.is_simulation_running);
    const auto engine = host_.state.simulation_engine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    controller_->on_simulation_finished(host_);
    wait_for_archive_save();
    // The run has left its targets where they ended.
    ASSERT_TRUE(host_.scenario_->is_finished());

    start_and_wait();
    ASSERT_TRUE(host_.state.is_simulation_running);
    const auto sent = link.scenario_states();
    ASSERT_EQ(sent.size(), 2U);
    // One pair for each of the two targets: simulated time 0 and active.
    const std::vector<std::pair<double, bool>> from_the_beginning{{0.0, true}, {0.0, true}};
    EXPECT_EQ(sent[0], from_the_beginning);
    EXPECT_EQ(sent[1], from_the_beginning);
}

TEST_F(SimulationControllerTest, ARadarThatNeverClearsAbortsTheStart) {
    // The link answers the reset by reporting target 7 again, so the hub does not become clear
    // within the 0.3 s wait and the start gives up.
    make_controller(false).obeys_legacy_reset = false;
    LogCapture logs;
    start_and_wait();
    EXPECT_EQ(host_.dialogs,
              std::vector<std::string>{"Start Failed: Could not reset radar state. Simulation aborted."});
    EXPECT_FALSE(host_.state.is_simulation_running);
    EXPECT_FALSE(host_.state.current_archive);
    EXPECT_EQ(host_.statuses.back(), "Ready");
    // Only the reset was sent: the scenario must not go to a radar that still holds old targets.
    EXPECT_EQ(texts_sent(), std::vector<std::string>{LEGACY_RESET_ALL_COMMAND});
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Legacy reset failed: server did not clear targets."));
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Simulation start process failed and was finalized."));
    // The archive folder may exist, but a start that failed must leave no file in it.
    EXPECT_FALSE(fs::exists(temp_.path() / "archive_simulations") &&
                 !fs::is_empty(temp_.path() / "archive_simulations"));
}

TEST_F(SimulationControllerTest, JsonRadarIgnoringTheGlobalResetIsClearedPerId) {
    make_controller(true).obeys_json_reset = false;
    LogCapture logs;
    start_and_wait();
    ASSERT_TRUE(host_.state.is_simulation_running) << (host_.dialogs.empty() ? "" : host_.dialogs.front());
    const auto texts = texts_sent();
    const auto payloads = build_json_reset_ids();
    // One global reset, then the per-ID payloads, then the scenario. The link records only the
    // first command of a batch, so this count also shows that the payloads went out one by one.
    ASSERT_EQ(texts.size(), 1 + payloads.size() + 1);
    EXPECT_EQ(texts.front(), JSON_GLOBAL_RESET_COMMAND);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end() - 1), payloads);
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Primary JSON reset timed out. Trying fallback..."));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Fallback per-ID JSON reset successful."));
}

TEST_F(SimulationControllerTest, AFailedPrimarySendGoesToTheFallbackAtOnce) {
    auto& link = make_controller(true);
    link.fail_primary_send = true;
    // The second value is the wait for the primary JSON reset. Raised to 5 s, it would be plain to
    // see in the send times if the controller sat it out.
    controller_->set_reset_timeouts({0.3, 5.0, 0.3, 0.02});
    LogCapture logs;
    start_and_wait();
    ASSERT_TRUE(host_.state.is_simulation_running);
    // The failed global reset is recorded too, so sent[0] is that attempt and sent[1] the first
    // fallback command.
    const auto sent = link.sent();
    ASSERT_GE(sent.size(), 2U);
    // Not the 5 s primary wait.
    EXPECT_LT(sent[1].second - sent[0].second, std::chrono::seconds(2));
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Primary JSON reset command failed. Trying fallback..."));
}

TEST_F(SimulationControllerTest, AScenarioThatCannotBeSentAbortsTheStart) {
    make_controller(false).scenario_send_succeeds = false;
    start_and_wait();
    EXPECT_EQ(host_.dialogs, std::vector<std::string>{"Start Failed: Could not send scenario. Aborted."});
    EXPECT_FALSE(host_.state.is_simulation_running);
    EXPECT_FALSE(controller_->simulation_engine());
}

TEST_F(SimulationControllerTest, AHostThatGoesAwayDuringTheStartIsNeverTouched) {
    // With the reset ignored, the failure is posted only after the 0.3 s wait, when the host below
    // has already been destroyed.
    make_controller(false).obeys_legacy_reset = false;
    {
        RecordingHost leaving;
        leaving.scenario_ = host_.scenario_;
        leaving.state._start_in_progress_main = true;
        controller_->start_simulation(leaving);
        // Detaching has to happen while the host still exists. From then on the controller must
        // not use it, though the start goes on by itself.
        controller_->detach_host(leaving);
    }
    // The reset fails after its time-out and posts the failure; nobody must receive it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the post without running it, so that the one pending call can be counted before it
    // is let loose.
    while (loop_->pending() == 0U && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(loop_->pending(), 1U) << "the failure was never posted";
    loop_->run_due();
    EXPECT_EQ(loop_->pending(), 0U);
}

TEST_F(SimulationControllerTest, ARunThatStartsAfterItsHostWentAwayIsStopped) {
    make_controller(false);
    {
        RecordingHost leaving;
        leaving.scenario_ = host_.scenario_;
        leaving.update_time_ = 0.0;  // every engine tick sends, so a running engine shows at once
        leaving.state._start_in_progress_main = true;
        controller_->start_simulation(leaving);
        controller_->detach_host(leaving);
    }
    // The start succeeds on its thread and posts its result; nobody is there to take the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loop_->pending() == 0U && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Running the posted result is what makes the controller see that the host is gone and stop
    // the engine that was started for it.
    loop_->run_due();
    EXPECT_FALSE(controller_->simulation_engine());
    const std::size_t sent_when_abandoned = link_->sent().size();
    // With an interval of 0 a live engine would send many times in 200 ms, so an unchanged count
    // means it has stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(link_->sent().size(), sent_when_abandoned) << "the engine kept sending";
}

TEST_F(SimulationControllerTest, ManualResetRunsTheSameSequence) {
    auto& link = make_controller(false);
    // This call blocks and returns the outcome itself, so the loop is not pumped. The three calls
    // take the link from obeying to ignoring to closed, and the closed link is refused with an
    // error in the log.
    EXPECT_TRUE(controller_->reset_radar_state(host_));
    link.obeys_legacy_reset = false;
    EXPECT_FALSE(controller_->reset_radar_state(host_));
    link.disconnect();
    LogCapture logs;
    EXPECT_FALSE(controller_->reset_radar_state(host_));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Cannot reset radar: communicator is not connected."));
}

TEST(WaitForClear, AReportingRadarMustConfirmTheResetWithReportsReceivedAfterIt) {
    struct Case {
        const char* name;
        std::vector<double> packet_times;
        bool active_target;
        bool clear;
    };
    // The command is taken as sent at 10.0, and it takes two later packets and no active target to
    // confirm it. {8.0, 10.5} holds only one packet after 10.0, so it is not clear although the
    // hub has no target.
    const Case cases[] = {
        {"no report since the command", {5.0, 8.0}, false, false},
        {"one report since the command", {8.0, 10.5}, false, false},
        {"two reports, radar empty", {10.1, 10.3}, false, true},
        {"two reports, a target still active", {10.1, 10.3}, true, false},
    };
    for (const auto& c : cases) {
        SimulationStateHub hub;
        for (const double t : c.packet_times) hub.add_real_packet(t);
        if (c.active_target) hub.add_real_state(3, 10.3, {1.0, 2.0, 3.0});
        // The packets are in the hub beforehand and nothing more arrives, so the cases that are
        // not clear end when the 0.05 s wait runs out.
        EXPECT_EQ(wait_for_clear(hub, 0.05, 0.01, 10.0), c.clear) << c.name;
    }
    // Without a time to confirm from (links that bring nothing back) an empty hub is clear.
    SimulationStateHub quiet;
    EXPECT_TRUE(wait_for_clear(quiet, 0.05, 0.01));
}

TEST(RunMetadata, GroupsAppearOnlyWithUsableValues) {
    logging::Logger& logger = logging::get_logger("target_simulator.test.metadata");
    testing::TempDir temp;
    ConfigManager config(temp.path(), "settings.json", "scenarios.json");

    // An interval of 0 is a valid value and is kept, but it has no rate, since 1 / 0 is no number.
    // The rate is therefore left out.
    Json metadata = collect_run_metadata(logger, nullptr, &config, nullptr, 0.0);
    EXPECT_EQ(metadata, (Json{{"client_update_interval_s", 0.0}}));

    // The offset is taken from the saved connection settings, under the target's sfp group. The
    // interval of 0.05 s then gives a rate of 1 / 0.05 = 20 Hz.
    config.save_connection_settings(Json{{"target", {{"sfp", {{"prediction_offset_ms", 12.5}}}}}});
    metadata = collect_run_metadata(logger, nullptr, &config, nullptr, 0.05);
    EXPECT_EQ(
        metadata,
        (Json{{"prediction_offset_ms", 12.5}, {"client_update_interval_s", 0.05}, {"client_update_rate_hz", 20.0}}));

    LogCapture logs;
    // A missing interval costs only its own two entries and a warning: the offset is still
    // collected, so one unreadable value does not empty the rest.
    metadata = collect_run_metadata(logger, nullptr, &config, nullptr, std::nullopt);
    EXPECT_FALSE(metadata.contains("client_update_interval_s"));
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Could not read client update interval for archive:"));
    EXPECT_EQ(metadata["prediction_offset_ms"], 12.5);
}

}  // namespace
}  // namespace rts
