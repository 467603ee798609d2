// The main window through the end of a live run, on a link that only records what it is sent: the
// archive written off the GUI thread with its progress and result in the status bar, closing the
// window during a run, a start refused for its update interval, and "Reset Sim" held back while
// the radar is being reset.

#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_archive.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/status_bar.hpp"
#include "simulation/simulation_controller.hpp"
#include "support/qt_app.hpp"
#include "support/recording_link.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "utils/csv_logger.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Handles Qt's events until `done` holds or `limit` passes; true when it held.
// Runs the test in the temporary folder: the run's archive and trace files land there.
class ScopedWorkingFolder {
public:
    // The initializer saves the old folder before the body leaves it; the other way round there
    // would be nothing to return to.
    explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder() {
        // The flush comes before the folder changes back, since buffered rows bound for a relative
        // path would otherwise be written under the previous folder.
        flush_all_csv_buffers();
        fs::current_path(previous_);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous_;
};

// Lists files directly in `folder` by their ending: "a.trail.csv" and "a.latency.csv" count,
// "a.json" does not. Subfolders are not searched, and the order is whatever the file system gives.
std::vector<std::string> staging_files_in(const fs::path& folder) {
    std::vector<std::string> names;
    // A directory_iterator throws on a missing folder. Here a missing folder simply means that no
    // files were left.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".trail.csv") || name.ends_with(".latency.csv")) names.push_back(name);
    }
    return names;
}

// The window talks to a RecordingLink handed in through its link factory, so no network or port is
// involved and the tests can look at what was sent. SetUp writes the files, open() makes the
// window, and TearDown takes things down in the opposite order.
class MainViewRunEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // A serial link: the window connects it at start-up, and the radar reset has no reports to
        // wait for.
        const Json connection{{"target", {{"type", "serial"}, {"serial", {{"port", "recording"}}}}}};
        std::ofstream(temp_ / "settings.json")
            << Json{{"general", {{"connection", connection}, {"last_selected_scenario", "Long"}}}}.dump(2);
        Json targets = Json::array();
        for (int id = 1; id <= 2; ++id) {
            // Targets 1 and 2 start at 10 and 20 nm; everything else comes from the helper's
            // defaults.
            targets.push_back(testing::stored_straight_flight({.target_id = id, .range_nm = 10.0 * id}));
        }
        std::ofstream(temp_ / "scenarios.json") << Json{{"Long", {{"name", "Long"}, {"targets", targets}}}}.dump(2);
    }

    void TearDown() override {
        // The pointer is null if a test did not get as far as open(). A window that its test has
        // closed already is closed again here.
        if (view_) view_->close();
        view_.reset();
        // Released after the window is destroyed, because closing it during a run still writes an
        // archive by relative path.
        working_folder_.reset();
    }

    // Needs the files from SetUp. The fixture keeps ownership, so the reference is good until
    // TearDown.
    MainView& open() {
        working_folder_ = std::make_unique<ScopedWorkingFolder>(temp_.path());
        MainViewOptions options;
        options.settings_directory = temp_.path();
        options.dialogs = dialogs_;
        options.resource_poll_s = 0.2;
        // A local copy lets the lambda hold its own share of the link instead of the fixture. The
        // factory ignores its argument and hands out the same object at each call, so whatever the
        // window sends ends up in one record.
        auto link = link_;
        options.link_factory = [link](const std::string&) { return link; };
        view_ = std::make_unique<MainView>(options);
        view_->show();
        QCoreApplication::processEvents();
        return *view_;
    }

    // Starts a run from the controls and waits until it has recorded a few ticks.
    void start_run(MainView& window) {
        // At 0.1 s per update, the ten samples awaited below take about a second.
        window.simulation_controls()->update_time_field()->setText(QStringLiteral("0.1"));
        QTest::mouseClick(window.simulation_controls()->start_button(), Qt::LeftButton);
        // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper
        // returns void.
        ASSERT_TRUE(testing::wait_until_processing_events([&] { return window.run_state().is_simulation_running; }))
            << ::testing::PrintToString(dialogs_->titles());
        // Held for the whole wait, so the polling below does not depend on the run state still
        // pointing to it.
        const auto archive = window.run_state().current_archive;
        ASSERT_TRUE(archive);
        ASSERT_TRUE(testing::wait_until_processing_events([&] {
            const auto recorded = archive->recorded_data();
            // The empty check has to come first, as front() on an empty container is undefined.
            // Ten samples of the first entry are enough; the closing test later looks for at least
            // as many in the saved file.
            return !recorded.empty() && recorded.front().second.simulated.size() >= 10;
        }));
    }

    testing::TempDir temp_;
    // Shared with the link factory, so the record can still be read whatever the window does with
    // its link.
    std::shared_ptr<testing::RecordingLink> link_ = std::make_shared<testing::RecordingLink>();
    std::shared_ptr<testing::ScriptedDialogs> dialogs_ = std::make_shared<testing::ScriptedDialogs>();
    std::unique_ptr<ScopedWorkingFolder> working_folder_;
    // Declared last, so if TearDown has not released it, it is destroyed before the working
    // folder, the link and the temporary directory it uses.
    std::unique_ptr<MainView> view_;
};

TEST_F(MainViewRunEndTest, StopLiveSavesTheArchiveAfterTheWindowIsFreeAndSaysWhere) {
    MainView& window = open();
    ASSERT_TRUE(window.target_communicator() && window.target_communicator()->is_open());
    start_run(window);
    // An own copy of the pointer, so the engine can still be asked after the run, even if the run
    // state lets go of it.
    const auto engine = window.run_state().simulation_engine;

    QTest::mouseClick(window.simulation_controls()->stop_button(), Qt::LeftButton);
    // The click returns with the run over and the archive still to be written.
    EXPECT_FALSE(engine->is_running());
    EXPECT_FALSE(window.run_state().is_simulation_running);
    EXPECT_TRUE(window.simulation_controls()->start_button()->isEnabled());
    // From the click to here no events are handled, so the end of the save cannot have been
    // reported yet. Running the event loop earlier would make this check and the status text below
    // depend on timing.
    EXPECT_TRUE(window.simulation_controller().archive_save_in_progress());
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Simulation stopped."));

    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !window.simulation_controller().archive_save_in_progress(); }));
    const std::string archive = window.simulation_controller().last_archive_path();
    ASSERT_FALSE(archive.empty());
    EXPECT_TRUE(fs::exists(temp_.path() / archive));
    EXPECT_EQ(window.status_bar()->status_text().toStdString(), "Simulation archive saved: " + std::filesystem::path(archive).filename().string());
    EXPECT_TRUE(dialogs_->shown.empty()) << ::testing::PrintToString(dialogs_->titles());

    // Rows still in memory are written out first, so a file that a late flush would create is
    // counted too.
    flush_all_csv_buffers();
    EXPECT_TRUE(staging_files_in(temp_.path() / "Temp").empty())
        << ::testing::PrintToString(staging_files_in(temp_.path() / "Temp"));
}

// Unlike Stop, close() returns only when the archive has been written, so the checks after it need
// no waiting.
TEST_F(MainViewRunEndTest, ClosingDuringARunWaitsForItsArchiveBehindAProgressDialog) {
    MainView& window = open();
    start_run(window);

    // Looks for the dialog once the closing waits in its own event loop.
    QString dialog_title;
    // Queued before close() is called, and run by the event loop that closing enters. If no
    // progress dialog is visible then, the title stays empty and the comparison below fails.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            // The cast gives null for the main window and other top-level widgets that are not
            // progress dialogs.
            if (dialog == nullptr || !dialog->isVisible()) continue;
            dialog_title = dialog->windowTitle();
            testing::save_screenshot(*dialog, "archive_save_progress_dialog.png");
        }
    });
    window.close();

    EXPECT_TRUE(window.is_closed());
    EXPECT_EQ(dialog_title, QStringLiteral("Saving Archive"));
    EXPECT_FALSE(window.simulation_controller().archive_save_in_progress());
    const std::string archive = window.simulation_controller().last_archive_path();
    ASSERT_FALSE(archive.empty());
    std::ifstream file(temp_.path() / archive);
    const Json saved = Json::parse(file);
    // Results are keyed by the target id as text. start_run waited for ten recorded samples, so a
    // smaller number would mean that closing lost some.
    EXPECT_GE(saved["simulation_results"]["1"]["simulated"].size(), 10U);
    EXPECT_FALSE(window.target_communicator()->is_open());
    flush_all_csv_buffers();
    EXPECT_TRUE(staging_files_in(temp_.path() / "Temp").empty());
}

TEST_F(MainViewRunEndTest, UpdateTextThatIsNotANumberFailsTheStart) {
    MainView& window = open();
    // A word, an empty text and a negative number. "-1" does parse as a number but lies below the
    // permitted 0, and it gets the same message.
    for (const char* text : {"fast", "", "-1"}) {
        SCOPED_TRACE(text);
        // Cleared for each text, so that the count of one below refers to this start alone.
        dialogs_->shown.clear();
        window.simulation_controls()->update_time_field()->setText(QString::fromUtf8(text));
        QTest::mouseClick(window.simulation_controls()->start_button(), Qt::LeftButton);
        ASSERT_EQ(dialogs_->shown.size(), 1U);
        EXPECT_EQ(dialogs_->shown[0].kind, "error");
        EXPECT_EQ(dialogs_->shown[0].title, "Start Failed");
        EXPECT_EQ(dialogs_->shown[0].text, "Error: The update interval is not a number of seconds (0 or more).");
        // The flag has to be down again after a refusal, or the next text in the loop would meet a
        // start still in progress.
        EXPECT_FALSE(window.run_state()._start_in_progress_main);
        EXPECT_FALSE(window.run_state().is_simulation_running);
        EXPECT_TRUE(window.simulation_controls()->start_button()->isEnabled());
        EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Ready"));
    }
    // Not even the radar reset went out.
    EXPECT_TRUE(link_->sends().empty());
}

TEST_F(MainViewRunEndTest, ResetSimWaitsWhileTheRadarIsBeingReset) {
    MainView& window = open();
    // Moves the scenario to 5 s, so a refused reset can be told from one that went through: the
    // target's time stays 5.0 or goes back to 0.0.
    window.scenario()->update_state(5.0);

    QTest::mouseClick(window.simulation_controls()->reset_radar_button(), Qt::LeftButton);
    // The radar reset reports back through the event loop, which has not run yet.
    ASSERT_TRUE(window.radar_reset_in_progress());
    // Clicked without handling events in between; otherwise the radar reset could finish first and
    // this click would be accepted.
    QTest::mouseClick(window.simulation_controls()->reset_button(), Qt::LeftButton);
    EXPECT_EQ(window.status_bar()->status_text(),
              QStringLiteral("Cannot reset the scenario while a radar reset is in progress."));
    EXPECT_EQ(window.scenario()->get_all_targets()[0]->_sim_time_s.load(), 5.0);

    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !window.radar_reset_in_progress(); }));
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Radar reset complete."));
    // The same click as before, accepted now that the radar reset has been reported as ended.
    QTest::mouseClick(window.simulation_controls()->reset_button(), Qt::LeftButton);
    EXPECT_EQ(window.scenario()->get_all_targets()[0]->_sim_time_s.load(), 0.0);
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Scenario reset to initial state."));
}

}  // namespace
}  // namespace rts
