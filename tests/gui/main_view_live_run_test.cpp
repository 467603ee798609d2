// The main window end to end against radar-emulator over loopback: Connect, "Start Live", the
// simulated and reported targets on the PPI and in the table, the natural end and the archive.

#include "gui/main_window/main_view.hpp"

#include "core/engine/simulation_engine.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/simulation_controls_notice.hpp"
#include "gui/main_window/simulation_controls_targets_table.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "simulation/simulation_controller.hpp"
#include "support/child_process.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;

// Handles Qt's events until `done` holds or `limit` passes; true when it held.
// Three targets that fly straight for a few seconds, then end.
Json short_scenario() {
    Json targets = Json::array();
    for (int id = 1; id <= 3; ++id) {
        // Worked values: target 1 starts at 10 nm, azimuth -10 and 10000 ft, heading 120; target 3
        // at 30 nm, azimuth 50 and 12000 ft, heading 360. At 600 ft/s for 4 s a target covers 2400
        // ft, about 0.4 nm, so the three stay far apart on the display for the whole run.
        targets.push_back(testing::stored_straight_flight({.target_id = id,
                                                           .range_nm = 10.0 * id,
                                                           .azimuth_deg = -40.0 + 30.0 * id,
                                                           .altitude_ft = 9000.0 + 1000.0 * id,
                                                           .duration_s = 4.0,
                                                           .speed_fps = 600.0,
                                                           .heading_deg = 120.0 * id}));
    }
    // The test loads this scenario but does not start it, so its flight is left to the helper's
    // defaults. Id 9 keeps it distinct from targets 1 to 3.
    const Json other = Json::array({testing::stored_straight_flight({.target_id = 9})});
    // The outer keys are the names the test selects by: "Live" through the settings file, "Other"
    // through _on_load_scenario.
    return Json{{"Live", {{"name", "Live"}, {"targets", targets}}}, {"Other", {{"name", "Other"}, {"targets", other}}}};
}

// Runs the test in the temporary folder: the run's archive and trace files land there.
class ScopedWorkingFolder {
public:
    // The old folder is read in the initializer, before the body changes it. Reading it afterwards
    // would make the destructor "restore" the temporary folder.
    explicit ScopedWorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // The current folder belongs to the whole process, so it has to be put back before later tests
    // run.
    ~ScopedWorkingFolder() { std::filesystem::current_path(previous_); }
    // A copy would restore the folder a second time, at a moment nobody expects.
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// The emulator runs as a child process and the two sides learn each other's ports in a fixed
// order. The window's local port is picked first, because the emulator takes it on its command
// line; the emulator's own port is known once it prints it, and only then can the settings file be
// written.
class MainViewLiveRunTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is constructed, so it is asked for
    // once, ahead of the suite's tests.
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        local_port_ = testing::free_udp_port();
        // Port 0 leaves the choice of port to the system, so parallel runs do not collide on a
        // fixed number. The port really taken is read from the emulator's output below.
        emulator_ = ChildProcess::start(RADAR_EMULATOR_BINARY,
                                        {"--bind", "127.0.0.1", "--port", "0", "--peer",
                                         "127.0.0.1:" + std::to_string(local_port_), "--log-level", "WARNING"});
        // A fatal failure in SetUp skips the test body, but TearDown still runs; that is why
        // TearDown checks the pointer.
        ASSERT_TRUE(emulator_);
        const auto line = emulator_->first_stdout_line(std::chrono::seconds(10));
        ASSERT_TRUE(line);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))")));
        const int emulator_port = std::stoi(match[1]);

        // `port` is where the window sends and `local_port` is where it listens. The latter has to
        // equal the port given to the emulator as --peer, or the replies go nowhere.
        const Json connection{{"target",
                               {{"type", "sfp"},
                                {"sfp",
                                 {{"ip", "127.0.0.1"},
                                  {"port", emulator_port},
                                  {"local_port", local_port_},
                                  {"use_json_protocol", true}}}}}};
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // a window reads it.
        std::ofstream(temp_ / "settings.json")
            << Json{{"general", {{"connection", connection}, {"last_selected_scenario", "Live"}}}}.dump(2);
        std::ofstream(temp_ / "scenarios.json") << short_scenario().dump(2);
    }

    void TearDown() override {
        if (emulator_) {
            // Asks the emulator to end and gives it up to ten seconds, so that the process does
            // not outlive its test.
            emulator_->send_signal(SIGTERM);
            emulator_->wait(std::chrono::seconds(10));
        }
    }

    testing::TempDir temp_;
    std::uint16_t local_port_ = 0;
    std::unique_ptr<ChildProcess> emulator_;
};

// One long scenario whose stages build on each other: connect, reset, run to the natural end, then
// two more runs ended by a scenario change and by closing. ASSERT guards the steps that later ones
// depend on; EXPECT lets the rest go on and report more.
TEST_F(MainViewLiveRunTest, ConnectStartWatchTheTargetsAndEndWithAnArchive) {
    // Declared before the window and so destroyed after it: files the window still writes by
    // relative path while going away land in the temporary folder.
    ScopedWorkingFolder working_folder(temp_.path());
    // The test keeps its own share of the dialogs, so it can print the titles when a step fails
    // and later check that none was shown.
    auto dialogs = std::make_shared<testing::ScriptedDialogs>();
    MainViewOptions options;
    options.settings_directory = temp_.path();
    options.dialogs = dialogs;
    MainView window(options);
    window.show();
    // "Live" is selected at start-up from last_selected_scenario in the settings file.
    ASSERT_TRUE(window.current_scenario_name());
    EXPECT_FALSE(window.status_bar()->target_connected());

    // The click is delivered synchronously, so the connection state can be checked without running
    // the event loop.
    QTest::mouseClick(window.connection_panel()->connect_button(), Qt::LeftButton);
    ASSERT_TRUE(window.status_bar()->target_connected()) << ::testing::PrintToString(dialogs->titles());
    EXPECT_EQ(window.connection_panel()->connect_button()->text(), QStringLiteral("Disconnect"));

    // The radar reset runs off the GUI thread; Start waits for it.
    QTest::mouseClick(window.simulation_controls()->reset_radar_button(), Qt::LeftButton);
    // Checked before events are handled again, while the result of the reset cannot yet have
    // replaced this text.
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Resetting radar..."));
    EXPECT_FALSE(window.simulation_controls()->start_button()->isEnabled());
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !window.radar_reset_in_progress(); }, std::chrono::seconds(10)));
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Radar reset complete."));
    EXPECT_TRUE(window.simulation_controls()->start_button()->isEnabled());

    // At an interval of 0.2 s the four-second flight gives about 20 updates, enough to observe and
    // still short.
    window.simulation_controls()->update_time_field()->setText(QStringLiteral("0.2"));
    QTest::mouseClick(window.simulation_controls()->start_button(), Qt::LeftButton);
    // The button is disabled as soon as the click returns, while the run itself begins later; the
    // wait below covers the time in between.
    EXPECT_FALSE(window.simulation_controls()->start_button()->isEnabled());
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return window.run_state().is_simulation_running; }, std::chrono::seconds(20)))
        << ::testing::PrintToString(dialogs->titles());
    EXPECT_TRUE(window.simulation_controls()->stop_button()->isEnabled());

    const PpiScene& scene = window.ppi_widget()->scene();
    // The real targets come back from the emulator over UDP, so they need a wait. The scene is
    // held by reference and asked again at each poll.
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return scene.items(PpiCategory::REAL).targets.size() == 3; },
                           std::chrono::seconds(10)));
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).targets.size(), 3U);
    EXPECT_EQ(window.simulation_controls()->targets_tree()->topLevelItemCount(), 3);
    EXPECT_TRUE(testing::wait_until_processing_events([&] { return window.latency_monitor()->get_stable_latency_s() > 0.0; },
                           std::chrono::seconds(5)));
    // The latency read-out hands the measured latency to the engine as its prediction horizon.
    EXPECT_TRUE(testing::wait_until_processing_events(
        [&] {
            // The pointer is tested before use because the run state may hold no engine.
            const auto& engine = window.run_state().simulation_engine;
            return engine && engine->prediction_horizon_s() > 0.0;
        },
        std::chrono::seconds(3)));
    // The rate read-out runs once a second; by now packets have come in.
    EXPECT_TRUE(testing::wait_until_processing_events([&] { return window.status_bar()->rate_text().startsWith("pkt in: "); },
                           std::chrono::seconds(3)));
    window.tabs()->setCurrentWidget(window.simulation_controls());
    window.ppi_widget()->set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    window.ppi_widget()->set_display_option(PpiDisplayOption::REAL_TRAIL, true);
    // The condition cannot hold, so this simply runs the event loop for 1.5 s. A plain sleep would
    // stop the display from updating.
    testing::wait_until_processing_events([] { return false; }, std::chrono::milliseconds(1500));  // a few trail points
    EXPECT_TRUE(testing::save_screenshot(window, "main_window_live_run.png"));

    // The scenario lasts four seconds; the refresh notices the engine's end. The archive is then
    // written off the GUI thread, and the status bar says where it went.
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !window.run_state().is_simulation_running; }, std::chrono::seconds(20)));
    // Stop was not clicked: the controls have to return to their idle state by themselves.
    EXPECT_TRUE(window.simulation_controls()->start_button()->isEnabled());
    EXPECT_EQ(window.simulation_controls()->notice_strip()->notice_text(), QStringLiteral("Simulation has finished."));
    // Asks the controller afresh at each call, so the later runs can use it too.
    const auto archive_saved = [&] { return !window.simulation_controller().archive_save_in_progress(); };
    ASSERT_TRUE(testing::wait_until_processing_events(archive_saved, std::chrono::seconds(20)));
    const std::string archive = window.simulation_controller().last_archive_path();
    ASSERT_FALSE(archive.empty());
    // The archive path is relative to the working folder, which is the temporary one here.
    EXPECT_TRUE(std::filesystem::exists(temp_.path() / archive));
    EXPECT_EQ(window.status_bar()->status_text().toStdString(), "Simulation archive saved: " + std::filesystem::path(archive).filename().string());
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    // The "Analysis" tab lists the run as soon as it is saved.
    ASSERT_TRUE(
        testing::wait_until_processing_events([&] { return window.analysis_tree()->topLevelItemCount() == 1; }));
    EXPECT_EQ(window.analysis_tree()->topLevelItem(0)->text(1), QStringLiteral("Live"));
    // Column 0 carries the archive's path as user data. It is compared in absolute form, since the
    // controller reports a relative one.
    EXPECT_EQ(
        std::filesystem::path(window.analysis_tree()->topLevelItem(0)->data(0, Qt::UserRole).toString().toStdString()),
        std::filesystem::absolute(temp_.path() / archive));

    const auto start_and_wait_running = [&] {
        QTest::mouseClick(window.simulation_controls()->start_button(), Qt::LeftButton);
        return testing::wait_until_processing_events([&] { return window.run_state().is_simulation_running; }, std::chrono::seconds(20));
    };
    // Waits for the save first and compares paths afterwards. Until a new archive is saved the
    // last path may still be the earlier run's, so an unchanged path counts as failure.
    const auto saved_after = [&](const std::string& earlier) {
        if (!testing::wait_until_processing_events(archive_saved, std::chrono::seconds(20))) return false;
        const std::string path = window.simulation_controller().last_archive_path();
        return !path.empty() && path != earlier && std::filesystem::exists(temp_.path() / path);
    };

    // Loading another scenario during a run stops the run first, archive saved.
    ASSERT_TRUE(start_and_wait_running());
    // The run is over when this returns, but its archive may still be being written; hence the
    // wait inside saved_after.
    window._on_load_scenario("Other");
    EXPECT_FALSE(window.run_state().is_simulation_running);
    EXPECT_TRUE(saved_after(archive));
    EXPECT_EQ(*window.current_scenario_name(), "Other");
    // Read after the save has ended, so it names the second run's archive and can serve as the
    // earlier path for the third.
    const std::string second_archive = window.simulation_controller().last_archive_path();

    // Start takes the selected scenario; closing the window during the run archives it before the
    // links close.
    window._on_load_scenario("Live");
    ASSERT_TRUE(start_and_wait_running());
    // Half a second at an interval of 0.2 s gives the run about two updates to record before the
    // window closes.
    testing::wait_until_processing_events([] { return false; }, std::chrono::milliseconds(500));
    window.close();
    // Closing leaves the window object alive until the end of the test, so its state and link can
    // still be examined.
    EXPECT_TRUE(window.is_closed());
    EXPECT_FALSE(window.run_state().is_simulation_running);
    EXPECT_TRUE(saved_after(second_archive));
    EXPECT_FALSE(window.target_communicator()->is_open());
    std::ifstream settings(temp_.path() / "settings.json");
    // "Other" was loaded in between, so this also shows that it did not stay behind as the stored
    // selection.
    EXPECT_EQ(Json::parse(settings).at("general").at("last_selected_scenario"), "Live");
}

}  // namespace
}  // namespace rts
