// The "Analysis" tab over an archive folder in a temporary working folder: the runs newest first,
// the first refresh by itself, "Refresh List", "Open Archive Folder" through the desktop (and its
// failure), "Analyze Selected" and the double click.

#include "gui/analysis/analysis_tab_panel.hpp"

#include "gui/analysis/analysis_window.hpp"
#include "support/archived_run_files.hpp"
#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialogs;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Moves the whole process into a folder and back again on destruction, because the panel looks for
// its archive folder relative to the working folder. previous_ is set before the constructor body
// changes the folder. Copies are forbidden, since each would restore the folder once more.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous_;
};

class AnalysisTabPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing::qt_app();
        // Modification times are shown in local time; these tests read them in UTC.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // The panel goes first, while the dialogs, the opener's record and the temporary folder it
    // uses still exist. Analysis windows opened as its children are deleted with it.
    void TearDown() override { panel.reset(); }

    fs::path archives() const { return folder / "archive_simulations"; }

    // Writes one run, creating the archive folder on first use, and returns the path of its JSON
    // archive. The base name carries the date and time that the list shows; the modification time
    // matters only for a name without them.
    fs::path add_run(const std::string& base, const std::string& archive, std::time_t modified = 1700000000) {
        fs::create_directories(archives());
        const fs::path path = testing::write_run(archives(), base, archive,
                                                 testing::trail_csv(testing::steady_target(1, 20, 5.0, 0.0, 0.0)),
                                                 testing::latency_csv({{100.0, 30.0}, {101.0, 32.0}}));
        // The times are set after the file is written, because writing would set the modification
        // time to now. Both access and modification time get the same whole second.
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    AnalysisTabPanel& open() {
        panel = std::make_unique<AnalysisTabPanel>(nullptr, dialogs, [this](const fs::path& opened_folder) {
            opened.push_back(opened_folder);
            return opener_succeeds;
        });
        panel->resize(640, 360);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    // Starts a refresh and runs the event loop until it has finished. A failed ASSERT here leaves
    // only this helper, not the calling test, which then goes on to its own checks.
    void refresh() {
        panel->_refresh_analysis_list();
        ASSERT_TRUE(testing::wait_until_processing_events([this] { return !panel->refresh_in_progress(); }));
    }

    // Reads date, name and duration as displayed, from top to bottom, so comparing the result
    // checks the sort order as well as the text.
    Rows rows() const {
        Rows out;
        QTreeWidget& tree = *panel->analysis_tree();
        for (int row = 0; row < tree.topLevelItemCount(); ++row) {
            out.push_back({tree.topLevelItem(row)->text(0).toStdString(), tree.topLevelItem(row)->text(1).toStdString(),
                           tree.topLevelItem(row)->text(2).toStdString()});
        }
        return out;
    }

    // Opened over the panel's window, which is the panel itself here.
    std::vector<AnalysisWindow*> analysis_windows() const {
        const auto children = panel->findChildren<AnalysisWindow*>();
        return {children.begin(), children.end()};
    }

    TempDir folder;
    // Declared after folder, which it needs to exist, and so destroyed before it: the process
    // leaves the temporary folder before that is removed.
    ScopedWorkingFolder working_folder{folder.path()};
    // Shared with the panel. It records each message in shown, so a test can check kind, title and
    // text without a dialog to click away.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::vector<fs::path> opened;
    bool opener_succeeds = true;
    std::unique_ptr<AnalysisTabPanel> panel;
};

// The stamp in the file name wins over the modification time: Alpha's file is dated 2030 but sorts
// by its name, below Beta. by_hand has no stamp and falls back to its modification time,
// 1700000000, which is 2023-11-14 22:13:20 UTC; without metadata it shows N/A and 0.0. The
// .perf.json file must not add a fifth row.
TEST_F(AnalysisTabPanelTest, ListsTheRunsNewestFirstByItselfAfterOpening) {
    add_run("20250307_140509_Alpha_two_parts", testing::archive_json("Alpha_two_parts", 64.25), 1900000000);
    add_run("20250308_090000_Beta", testing::archive_json("Beta", 3600.0));
    add_run("20250306_235959_Gamma", testing::archive_json("Gamma", 5.0));
    add_run("by_hand", R"({"positions": []})", 1700000000);
    testing::write_file(archives() / "20250308_090000_Beta.perf.json", "{}");

    AnalysisTabPanel& tab = open();
    EXPECT_EQ(tab.analysis_tree()->topLevelItemCount(), 0);
    // The first refresh comes 100 ms after the tab is built, without being asked for.
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return tab.analysis_tree()->topLevelItemCount() == 4; }));
    // 64.25 is exact in binary, so rounding to one decimal is a tie and goes to the even digit:
    // 64.2, not 64.3.
    EXPECT_EQ(rows(), (Rows{{"2025-03-08 09:00:00", "Beta", "3600.0"},
                            {"2025-03-07 14:05:09", "Alpha_two_parts", "64.2"},
                            {"2025-03-06 23:59:59", "Gamma", "5.0"},
                            {"2023-11-14 22:13:20", "N/A", "0.0"}}));
    QTreeWidget& tree = *tab.analysis_tree();
    EXPECT_EQ(tree.headerItem()->text(0), QStringLiteral("Date/Time"));
    EXPECT_EQ(tree.headerItem()->text(1), QStringLiteral("Scenario Name"));
    EXPECT_EQ(tree.headerItem()->text(2), QStringLiteral("Duration (s)"));
    EXPECT_EQ(tree.columnWidth(0), 150);
    EXPECT_EQ(tree.columnWidth(1), 200);
    EXPECT_EQ(tree.columnWidth(2), 80);
    EXPECT_TRUE(tree.topLevelItem(0)->textAlignment(2) & Qt::AlignRight);
    EXPECT_FALSE(tree.rootIsDecorated());
    // Each row keeps the absolute path of its archive in its first column, so the row leads to its
    // file whatever the displayed text says.
    EXPECT_EQ(fs::path(tree.topLevelItem(0)->data(0, Qt::UserRole).toString().toStdString()),
              fs::absolute(archives() / "20250308_090000_Beta.json"));
    testing::process_posted_events();
    EXPECT_TRUE(testing::save_screenshot(tab, "analysis_tab.png"));
}

TEST_F(AnalysisTabPanelTest, RefreshShowsTheFolderAsItIsNowAndWarnsOfUnreadableArchives) {
    AnalysisTabPanel& tab = open();
    // No folder yet: an empty list, and nothing created.
    refresh();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(fs::exists(archives()));

    const fs::path first = add_run("20250101_100000_First", testing::archive_json("First", 1.0));
    add_run("20250101_110000_Broken", R"({"metadata": )");
    testing::LogCapture logs;
    // The click only starts the refresh. refresh_in_progress must already be true when it returns,
    // otherwise the wait below would end before the new rows are in.
    QTest::mouseClick(tab.refresh_button(), Qt::LeftButton);
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !tab.refresh_in_progress(); }));
    EXPECT_EQ(rows(), (Rows{{"2025-01-01 10:00:00", "First", "1.0"}}));
    EXPECT_TRUE(
        logs.contains(logging::Level::WARNING, "Could not read or parse archive 20250101_110000_Broken.json: "));

    // The broken archive is still in the folder for this second refresh and again gives no row,
    // while the row of the removed run disappears.
    fs::remove(first);
    add_run("20250102_100000_Second", testing::archive_json("Second", 2.0));
    refresh();
    EXPECT_EQ(rows(), (Rows{{"2025-01-02 10:00:00", "Second", "2.0"}}));
}

TEST_F(AnalysisTabPanelTest, AnalyzeSelectedNeedsAFocusedRowAndOpensItsRun) {
    const fs::path archive = add_run("20250101_100000_Picked", testing::archive_json("Picked", 1.0));
    AnalysisTabPanel& tab = open();
    refresh();
    ASSERT_EQ(rows().size(), 1u);

    // A refreshed list has no current row, so the button answers with a message instead of opening
    // the first run.
    QTest::mouseClick(tab.analyze_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "info");
    EXPECT_EQ(dialogs->shown[0].title, "No Selection");
    EXPECT_EQ(dialogs->shown[0].text, "Please select a simulation run to analyze.");
    EXPECT_TRUE(analysis_windows().empty());

    tab.analysis_tree()->setCurrentItem(tab.analysis_tree()->topLevelItem(0));
    QTest::mouseClick(tab.analyze_button(), Qt::LeftButton);
    const auto windows = analysis_windows();
    ASSERT_EQ(windows.size(), 1u);
    // A QPointer becomes null if the window is deleted. The wait below therefore ends either when
    // loading is done or when the window is gone, and the assertion after it tells the two apart.
    QPointer<AnalysisWindow> window = windows.front();
    EXPECT_EQ(window->archive_filepath(), fs::absolute(archive));
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !window || window->loaded(); }));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Analysis - Picked"));
    // Still only the message from the first click: opening and loading the run added none.
    EXPECT_EQ(dialogs->shown.size(), 1u);
}

TEST_F(AnalysisTabPanelTest, DoubleClickingARowOpensItsAnalysis) {
    add_run("20250101_100000_Older", testing::archive_json("Older", 1.0));
    const fs::path newer = add_run("20250101_120000_Newer", testing::archive_json("Newer", 1.0));
    AnalysisTabPanel& tab = open();
    refresh();
    ASSERT_EQ(rows().size(), 2u);
    QTreeWidget& tree = *tab.analysis_tree();
    // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to the
    // tree itself. Row 0 is the newer run.
    const QRect cell = tree.visualItemRect(tree.topLevelItem(0));
    // A double click arrives as a click and then the double click.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, cell.center());
    const auto windows = analysis_windows();
    // Exactly one window: the single click that comes before the double click must not open one of
    // its own.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front()->archive_filepath(), fs::absolute(newer));
}

// Unlike a refresh, this button creates the missing folder, and it does so before the folder is
// handed over as an absolute path.
TEST_F(AnalysisTabPanelTest, OpenArchiveFolderCreatesItAndHandsItToTheDesktop) {
    AnalysisTabPanel& tab = open();
    QTest::mouseClick(tab.open_folder_button(), Qt::LeftButton);
    EXPECT_TRUE(fs::is_directory(archives()));
    EXPECT_EQ(opened, (std::vector<fs::path>{fs::absolute(archives())}));
    EXPECT_TRUE(dialogs->shown.empty());

    // The opener reads this flag when it is called, so the panel already open sees the failure. It
    // must then both show an error and log one.
    opener_succeeds = false;
    testing::LogCapture logs;
    QTest::mouseClick(tab.open_folder_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].title, "Error");
    EXPECT_EQ(dialogs->shown[0].text, "Could not open archive folder automatically.");
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to open archive folder: "));
}

}  // namespace
}  // namespace rts
