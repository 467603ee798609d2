// The run analysis and performance analysis windows on what a real run leaves: `rtsim run` plays a
// scenario to radar-emulator over loopback and archives it, and the windows open that archive.

#include "gui/analysis/analysis_window.hpp"

#include "gui/analysis/performance_analysis_window.hpp"
#include "gui/analysis/run_analysis_plots.hpp"
#include "support/child_process.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"

#include <QComboBox>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::ChildProcess;

// Runs the real emulator and rtsim programs as child processes and keeps everything they read and
// write in a temporary folder. record_a_run produces the archive; the test then opens it in the
// windows. The emulator keeps running until TearDown.
class AnalysisWindowRealRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // The window has no parent and the QPointer does not own it, so closing is what gets it
    // deleted. That deletion is posted, and processing events by hand does not carry it out, hence
    // the explicit DeferredDelete. With no window the wait ends at once. The emulator is asked to
    // stop last and given 10 s.
    void TearDown() override {
        if (window) window->close();
        testing::wait_until_processing_events([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        });
        if (emulator) {
            emulator->send_signal(SIGTERM);
            emulator->wait(std::chrono::seconds(10));
        }
    }

    // Two targets flying straight for four seconds, reported 50 times a second.
    fs::path record_a_run() {
        // Chosen up front because both sides need it: the emulator is told to send to this port,
        // and rtsim gets the same number as its local_port.
        const std::uint16_t local_port = testing::free_udp_port();
        emulator = ChildProcess::start(RADAR_EMULATOR_BINARY, {"--bind", "127.0.0.1", "--port", "0", "--peer",
                                                               "127.0.0.1:" + std::to_string(local_port), "--rate-hz",
                                                               "50", "--log-level", "WARNING"});
        if (!emulator) return {};
        // Port 0 lets the system pick a free port, so the real number is known only from the line
        // the emulator prints. Waiting for that line also means the emulator is listening before
        // the run starts. Any failure returns an empty path, which the test's check for a regular
        // file turns down.
        const auto line = emulator->first_stdout_line(std::chrono::seconds(10));
        std::smatch match;
        if (!line || !std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))"))) {
            return {};
        }
        Json targets = Json::array();
        for (int id = 0; id < 2; ++id) {
            // The id spreads the two targets apart: target 0 starts at 10 NM, azimuth -30, flying
            // North at 9000 ft, and target 1 at 15 NM, azimuth 30, flying West at 11000 ft.
            targets.push_back(testing::stored_straight_flight({.target_id = id,
                                                               .range_nm = 10.0 + 5.0 * id,
                                                               .azimuth_deg = -30.0 + 60.0 * id,
                                                               .altitude_ft = 9000.0 + 2000.0 * id,
                                                               .duration_s = 4.0,
                                                               .speed_fps = 450.0,
                                                               .heading_deg = 90.0 * id}));
        }
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before rtsim reads it. The same holds for the settings.
        std::ofstream(folder / "scenario.json") << Json{{"name", "Real run"}, {"targets", targets}}.dump();
        const Json settings{{"general",
                             {{"connection",
                               {{"target",
                                 {{"type", "sfp"},
                                  {"sfp",
                                   {{"ip", "127.0.0.1"},
                                    {"port", std::stoi(match[1])},
                                    {"local_port", local_port},
                                    {"use_json_protocol", true}}}}}}}}}};
        std::ofstream(folder / "settings.json") << settings.dump();

        // The shell takes the folder as $0 and the command as the remaining arguments, so no path
        // needs escaping. Changing folder first makes the relative file names, and the archive
        // path rtsim prints, count from the temporary folder. exec replaces the shell, so the exit
        // code is that of rtsim.
        auto run = ChildProcess::start(
            "/bin/sh", {"-c", "cd \"$0\" && exec \"$@\"", folder.path().string(), RTSIM_BINARY, "run",
                        "--scenario-file", "scenario.json", "--settings", "settings.json", "--update-interval", "0.2"});
        if (!run) return {};
        const auto exit = run->wait(std::chrono::seconds(60));
        EXPECT_TRUE(exit.exited && exit.code == 0) << run->stderr_text();
        std::string out = run->stdout_text();
        while (!out.empty() && out.back() == '\n') out.pop_back();
        // The last line of the output names the archive. If there is only one line, find_last_of
        // returns npos, and adding 1 wraps to 0, which takes the whole text. Empty output gives
        // the folder itself, which is no regular file.
        return folder / out.substr(out.find_last_of('\n') + 1);
    }

    // The row must exist, since topLevelItem returns null beyond the last one.
    static std::string cell(QTreeWidget& table, int row, int column) {
        return table.topLevelItem(row)->text(column).toStdString();
    }

    // Declared first and so destroyed last, after the emulator's process object.
    testing::TempDir folder;
    std::unique_ptr<ChildProcess> emulator;
    std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
    QPointer<AnalysisWindow> window;
};

TEST_F(AnalysisWindowRealRunTest, OpensTheArchiveOfALiveRunAgainstTheEmulator) {
    const fs::path archive = record_a_run();
    ASSERT_TRUE(fs::is_regular_file(archive)) << archive;

    window = new AnalysisWindow(nullptr, archive, dialogs);
    window->show();
    ASSERT_TRUE(testing::wait_until_processing_events([this] { return !window || window->loaded(); }));
    ASSERT_TRUE(window) << ::testing::PrintToString(dialogs->titles());
    // Loading and analysing are separate stages: the figures and plots of the selected target are
    // ready only when no analysis is pending.
    ASSERT_TRUE(testing::wait_until_processing_events([this] { return !window->analysis_pending(); }));
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Analysis - Real run"));
    EXPECT_EQ(window->target_ids(), (std::vector<std::int64_t>{0, 1}));

    QTreeWidget& table = *window->stats_table();
    ASSERT_EQ(table.topLevelItemCount(), 4);
    EXPECT_EQ(cell(table, 0, 0), "Error X");
    EXPECT_EQ(cell(table, 3, 0), "Latency (ms)");
    // The emulator dead-reckons the targets it was sent: its picture stays within tens of feet.
    for (int row = 0; row < 2; ++row) EXPECT_LT(std::stod(cell(table, row, 3)), 150.0) << cell(table, row, 0);
    const RunAnalysisPlots& plots = *window->plots();
    // Four seconds at 50 reports a second allow about 200 points, so the threshold leaves ample
    // room for a slow start or lost packets.
    EXPECT_GT(plots.error_line(0)->count(), 50);
    // The line may be null, so this must stop the test before count is called on it.
    ASSERT_NE(plots.latency_line(), nullptr);
    EXPECT_GT(plots.latency_line()->count(), 10);
    testing::process_posted_events();
    EXPECT_TRUE(testing::save_screenshot(*window, "analysis_window_real_run.png"));

    // Selecting the second target starts a new analysis, so the table is read again only after
    // another wait.
    window->target_combo()->setCurrentIndex(1);
    ASSERT_TRUE(testing::wait_until_processing_events([this] { return !window->analysis_pending(); }));
    EXPECT_EQ(window->selected_target_id(), 1);
    EXPECT_EQ(table.topLevelItemCount(), 4);

    // A click on a disabled button does nothing, so this is asserted first to make the cause of a
    // failure plain.
    ASSERT_TRUE(window->performance_button()->isEnabled());
    QTest::mouseClick(window->performance_button(), Qt::LeftButton);
    // The performance window is a child of the analysis window, so it is found through it and
    // deleted along with it in TearDown.
    const auto opened = window->findChildren<PerformanceAnalysisWindow*>();
    ASSERT_EQ(opened.size(), 1);
    QPointer<PerformanceAnalysisWindow> performance = opened.front();
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !performance || performance->loaded(); }));
    ASSERT_TRUE(performance) << ::testing::PrintToString(dialogs->titles());
    EXPECT_EQ(performance->windowTitle(), QStringLiteral("Performance Analysis - Real run"));
    QTreeWidget& performance_table = *performance->stats_table();
    EXPECT_EQ(cell(performance_table, 0, 0), "Total Samples");
    // The feed keeps every hundredth packet's timing (and every slow one's).
    EXPECT_GE(std::stoi(cell(performance_table, 0, 1)), 1);
}

}  // namespace
}  // namespace rts
