// The "Verdict" tab of the run analysis window over a small run whose metrics are known by hand: a
// target the radar picks up late, one it never reports, and a track it invents. The tab follows the
// chosen target, judges the run by the criteria file chosen, keeps its state when a file cannot be
// used, and the window can still be given up while a larger run loads.

#include "gui/analysis/analysis_window.hpp"

#include "gui/analysis/loading_dialog.hpp"
#include "gui/analysis/verdict_panel.hpp"
#include "support/analysis_window_fixture.hpp"
#include "support/archived_run_files.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialogs;
using testing::TempDir;
using testing::TrailRow;
using Rows = testing::TableRows;

const QColor GREEN(QStringLiteral("#2ca02c"));
const QColor RED(QStringLiteral("#d62728"));

// Simulated positions every 0.1 s from `from_tenths` to `to_tenths` (tenths of a second), moving
// along x at 100 ft/s at the given y; times are whole tenths so that they read back exactly.
void add_truth(std::vector<TrailRow>& rows, int id, int from_tenths, int to_tenths, double y_ft) {
    for (int tenth = from_tenths; tenth <= to_tenths; ++tenth) {
        const double t = tenth / 10.0;
        rows.push_back({t, "simulated", id, 100.0 * (t - 100.0), y_ft, 9000.0});
    }
}

// The run, times in seconds from 100 s:
// - target 1 is simulated 0..10 s and reported 3 ft off in x between its simulated points from
//   3.05 s on: first report delay 3.05 s, windows 3..9 of 10 detected, longest gap 3.05 s;
// - target 2 is simulated 0..5 s, far from target 1, and never reported;
// - id 9 is reported at 1, 2 and 3 s far from both and never simulated: a false track.
// GOSPA (c = 1000 ft) at 0..10 s: both missed (1000), then the false track too at 1..3 s (√1.5e6),
// target 1 found at 4 and 5 s with target 2 missed (√(4 + 5e5)), then target 1 alone (2): mean
// 554.40 ft. Target 1 counts 2 ft off there: its latest report, 0.05 s old, is 3 ft ahead of where
// the truth was then, and the truth has moved 5 ft on since.
std::vector<TrailRow> known_run() {
    std::vector<TrailRow> rows;
    add_truth(rows, 1, 1000, 1100, 500.0);
    for (int twentieth = 2061; twentieth < 2200; twentieth += 2) {
        const double t = twentieth / 20.0;
        rows.push_back({t, "real", 1, 100.0 * (t - 100.0) + 3.0, 500.0, 9000.0});
    }
    add_truth(rows, 2, 1000, 1050, 20000.0);
    for (const double t : {101.0, 102.0, 103.0}) rows.push_back({t, "real", 9, 0.0, -50000.0, 9000.0});
    return rows;
}

constexpr const char* FAILING_CRITERIA = R"({"defaults": {"min_detection_probability": 0.5,
    "max_first_report_delay_s": 5, "max_rmse_3d_ft": 10, "max_false_tracks": 0}})";
constexpr const char* PASSING_CRITERIA =
    R"({"defaults": {"max_rmse_3d_ft": 10}, "targets": {"2": {"max_rmse_3d_ft": null}}})";

class AnalysisWindowVerdictTest : public testing::AnalysisWindowFixture {
protected:
    // Opens the window, which must load.
    void open(const fs::path& archive) {
        AnalysisWindowFixture::open(archive);
        ASSERT_TRUE(window) << ::testing::PrintToString(dialogs->titles());
    }

    void open_known_run() {
        open(testing::write_run(folder.path(), "run", testing::archive_json("Verdict"),
                                testing::trail_csv(known_run())));
    }

    // Presses "Criteria..." with `file` as the operator's choice (none: the choice is cancelled).
    void choose_criteria(const std::optional<fs::path>& file) {
        dialogs->file_answers.push_back(file ? std::optional<QString>(QString::fromStdString(file->string()))
                                             : std::nullopt);
        QTest::mouseClick(panel().criteria_button(), Qt::LeftButton);
    }

    fs::path criteria_file(const std::string& name, const std::string& content) {
        testing::write_file(folder / name, content);
        return folder / name;
    }

    VerdictPanel& panel() const { return *window->verdict_panel(); }
    Rows metrics() const { return testing::table_rows(*panel().metrics_table(), true); }
    Rows checks() const { return testing::table_rows(*panel().checks_table(), true); }
    std::string verdict_text() const { return panel().verdict_label()->text().toStdString(); }
    QColor result_colour(int row) const { return panel().checks_table()->topLevelItem(row)->foreground(4).color(); }
};

const Rows RUN_ROWS{{"Whole run"}, {"False tracks", "1 (id 9)"}, {"Mean GOSPA (ft)", "554.4"}};

Rows with_run_rows(Rows rows) {
    rows.insert(rows.end(), RUN_ROWS.begin(), RUN_ROWS.end());
    return rows;
}

TEST_F(AnalysisWindowVerdictTest, TheTabShowsTheChosenTargetsMetricsAndFollowsTheSelection) {
    open_known_run();
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    EXPECT_EQ(window->target_ids(), (std::vector<std::int64_t>{1, 2, 9}));
    QTabWidget& tabs = *window->view_tabs();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Verdict"));
    EXPECT_EQ(tabs.widget(1), window->verdict_panel());
    // The plots stay the first thing shown.
    EXPECT_EQ(tabs.currentIndex(), 0);

    EXPECT_EQ(metrics(), with_run_rows({{"Target 1"},
                                        {"Simulated from (s)", "100.00"},
                                        {"Simulated to (s)", "110.00"},
                                        {"Reports", "70 (70 paired)"},
                                        {"First report delay (s)", "3.05"},
                                        {"Detection probability", "0.700 (7 of 10 windows)"},
                                        {"Longest gap (s)", "3.05"},
                                        {"RMSE 3D (ft)", "3.0"},
                                        {"Max error (ft)", "3.0"}}));
    EXPECT_EQ(checks(), Rows{});
    EXPECT_EQ(verdict_text(), "Choose a criteria file to judge the run.");

    choose_target(1);
    EXPECT_EQ(metrics(), with_run_rows({{"Target 2"},
                                        {"Simulated from (s)", "100.00"},
                                        {"Simulated to (s)", "105.00"},
                                        {"Reports", "0 (0 paired)"},
                                        {"First report delay (s)", "-"},
                                        {"Detection probability", "0.000 (0 of 5 windows)"},
                                        {"Longest gap (s)", "5.00"},
                                        {"RMSE 3D (ft)", "-"},
                                        {"Max error (ft)", "-"}}));

    choose_target(2);
    EXPECT_EQ(metrics(), with_run_rows({{"Target 9"},
                                        {"False track", "reported, never simulated"},
                                        {"Reports", "3"},
                                        {"First report (s)", "101.00"},
                                        {"Last report (s)", "103.00"}}));
}

TEST_F(AnalysisWindowVerdictTest, ACriteriaFileJudgesTheRunAndAnotherReplacesIt) {
    open_known_run();
    choose_criteria(criteria_file("failing.json", FAILING_CRITERIA));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "open");
    EXPECT_NE(dialogs->shown[0].text.find("*.json"), std::string::npos) << dialogs->shown[0].text;
    EXPECT_EQ(panel().criteria_label()->text(), QStringLiteral("Criteria: failing.json"));

    const std::string failed_line =
        "Run verdict: 7 checks: 3 passed, 4 failed, 0 skipped - FAILED (failing: target 2, run)";
    EXPECT_EQ(checks(), (Rows{{"Target 1", "min_detection_probability", "0.7", "0.5", "PASS"},
                              {"Target 1", "max_first_report_delay_s", "3.05", "5", "PASS"},
                              {"Target 1", "max_rmse_3d_ft", "3", "10", "PASS"},
                              {"Run", "max_false_tracks", "1", "0", "FAIL"}}));
    EXPECT_EQ(result_colour(0), GREEN);
    EXPECT_EQ(result_colour(3), RED);
    EXPECT_EQ(verdict_text(), failed_line);
    EXPECT_EQ(panel().verdict_label()->palette().color(QPalette::WindowText), RED);

    window->view_tabs()->setCurrentWidget(window->verdict_panel());
    testing::process_posted_events();
    EXPECT_TRUE(testing::save_screenshot(*window, "analysis_window_verdict.png"));

    // The never reported target fails every check, those without a value saying why.
    choose_target(1);
    EXPECT_EQ(checks(),
              (Rows{{"Target 2", "min_detection_probability", "0", "0.5", "FAIL"},
                    {"Target 2", "max_first_report_delay_s", "-", "5", "FAIL", "never reported"},
                    {"Target 2", "max_rmse_3d_ft", "-", "10", "FAIL", "no report could be paired with the truth"},
                    {"Run", "max_false_tracks", "1", "0", "FAIL"}}));
    // The false track has only the run's checks; the overall line is the whole run's throughout.
    choose_target(2);
    EXPECT_EQ(checks(), (Rows{{"Run", "max_false_tracks", "1", "0", "FAIL"}}));
    EXPECT_EQ(verdict_text(), failed_line);

    choose_criteria(criteria_file("passing.json", PASSING_CRITERIA));
    EXPECT_EQ(panel().criteria_label()->text(), QStringLiteral("Criteria: passing.json"));
    EXPECT_EQ(checks(), (Rows{{"", "No check applies to this target."}}));
    EXPECT_EQ(verdict_text(), "Run verdict: 1 checks: 1 passed, 0 failed, 0 skipped - PASSED");
    EXPECT_EQ(panel().verdict_label()->palette().color(QPalette::WindowText), GREEN);
    choose_target(0);
    EXPECT_EQ(checks(), (Rows{{"Target 1", "max_rmse_3d_ft", "3", "10", "PASS"}}));
    EXPECT_EQ(result_colour(0), GREEN);
    for (const auto& shown : dialogs->shown) EXPECT_EQ(shown.kind, "open") << shown.title << ": " << shown.text;
}

TEST_F(AnalysisWindowVerdictTest, AFileThatCannotBeUsedIsReportedAndThePreviousVerdictStays) {
    open_known_run();
    choose_criteria(criteria_file("failing.json", FAILING_CRITERIA));
    const Rows judged = checks();
    const std::string line = verdict_text();
    ASSERT_EQ(judged.size(), 4u);

    struct Case {
        const char* what;
        fs::path file;
        std::string expected_start;
    };
    const fs::path misspelt = criteria_file("misspelt.json", R"({"defaults": {"max_rmse_ft": 10}})");
    const fs::path not_json = criteria_file("not_json.json", R"({"defaults": )");
    const Case cases[] = {
        {"unknown limit", misspelt,
         "Failed to read the criteria file:\nthe criteria file " + misspelt.string() + ": unknown limit"},
        {"not JSON", not_json,
         "Failed to read the criteria file:\nthe criteria file " + not_json.string() + " is not JSON: "},
        {"missing", folder / "gone.json", "Failed to read the criteria file:\nthe criteria file cannot be read: "},
    };
    for (const Case& c : cases) {
        dialogs->shown.clear();
        choose_criteria(c.file);
        ASSERT_EQ(dialogs->shown.size(), 2u) << c.what;
        EXPECT_EQ(dialogs->shown[1].kind, "error") << c.what;
        EXPECT_EQ(dialogs->shown[1].title, "Criteria Error") << c.what;
        EXPECT_EQ(dialogs->shown[1].text.rfind(c.expected_start, 0), 0u) << c.what << ": " << dialogs->shown[1].text;
        EXPECT_EQ(checks(), judged) << c.what;
        EXPECT_EQ(verdict_text(), line) << c.what;
        EXPECT_EQ(panel().criteria_label()->text(), QStringLiteral("Criteria: failing.json")) << c.what;
    }

    // Cancelling the choice changes nothing and shows nothing more.
    dialogs->shown.clear();
    choose_criteria(std::nullopt);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(checks(), judged);
    EXPECT_EQ(verdict_text(), line);
}

TEST_F(AnalysisWindowVerdictTest, CancelWhileALargerRunLoadsClosesTheWindowWithoutAMessage) {
    // Thirty targets of 2000 positions each: the reading, metrics first, is likely still under way.
    std::vector<TrailRow> rows;
    for (int id = 0; id < 30; ++id) {
        const auto target = testing::steady_target(id, 2000, 1.0, 2.0, 3.0, 100.0, 0.02);
        rows.insert(rows.end(), target.begin(), target.end());
    }
    const fs::path archive =
        testing::write_run(folder.path(), "big", testing::archive_json("Given up"), testing::trail_csv(rows));
    window = new AnalysisWindow(nullptr, archive, dialogs);
    window->show();
    QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    ASSERT_NE(window->loading_dialog(), nullptr);
    QTest::mouseClick(window->loading_dialog()->cancel_button(), Qt::LeftButton);
    wait_gone();
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
}

}  // namespace
}  // namespace rts
