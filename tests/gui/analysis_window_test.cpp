// The run analysis window over small hand-written runs: loading on the worker thread behind its
// dialog, the statistics table, the error and latency curves with the spike note and the thinning
// for drawing, the choice of another target, and every way loading can fail or be given up.

#include "gui/analysis/analysis_window.hpp"

#include "gui/analysis/chart_note.hpp"
#include "gui/analysis/loading_dialog.hpp"
#include "gui/analysis/navigable_chart_view.hpp"
#include "gui/analysis/performance_analysis_window.hpp"
#include "gui/analysis/plot_chart.hpp"
#include "gui/analysis/run_analysis_plots.hpp"
#include "support/analysis_window_fixture.hpp"
#include "support/archived_run_files.hpp"
#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cmath>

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
using testing::table_rows;

// Drives the analysis window through its widgets over runs written to a temporary folder, and
// compares what it shows with figures worked out by hand. A test writes an archive and its side
// files, builds the window over them and lets events run until the background load has filled the
// window or closed it. Messages go to scripted dialogs, whose list of what was shown tells a quiet
// outcome from a reported one. Several tests share the builders below, so a changed offset, count
// or latency there moves expected numbers in more than one of them.
constexpr const char* PERF_CSV =
    "# Scenario Name: Window\r\ntimestamp,total_ms,parse_ms,hub_ms,archive_ms,listener_ms,clock_ms\r\n"
    "100.0,1.5,0.5,0.25,0.25,0.25,0.25\r\n";

// Target 1 is reported 3 ft North, 2 ft East and 1 ft low of its simulated position for 20 s, but
// for one acquisition spike 0.2 s after the first pair; target 2 is 10 ft short of it for 10 s.
std::vector<TrailRow> two_targets() {
    // The count is one more than the error pairs it yields: 201 gives 200 pairs here, and 101
    // gives 100 for the second target.
    std::vector<TrailRow> rows = testing::steady_target(1, 201, 3.0, -2.0, 1.0);
    int reals = 0;
    for (TrailRow& row : rows) {
        // The source is tested first, so the counter moves only on reported rows and the third
        // report is the one displaced.
        if (std::string(row.source) == "real" && reals++ == 2) {
            // Added to the steady offsets of 3, -2 and 1 ft, these leave an error of exactly 5000
            // ft along x and nothing in y and z, which is the round figure the spike note is
            // expected to quote.
            row.x_ft += 4997.0;
            row.y_ft += 2.0;
            row.z_ft -= 1.0;
        }
    }
    const auto second = testing::steady_target(2, 101, -10.0, 0.0, 0.0);
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

// 200 samples, half at 30 ms and half at 34 ms, have a mean of 32. Each lies 2 ms from it, so the
// squares sum to 800, and the sample deviation is the root of 800 / 199, about 2.005, shown as
// 2.01. Dividing by 200 would show 2.00, so the expected text also pins down the divisor.
std::string alternating_latency() {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < 200; ++i) samples.emplace_back(100.0 + i * 0.1, i % 2 == 0 ? 30.0 : 34.0);
    return testing::latency_csv(samples);
}

class AnalysisWindowTest : public testing::AnalysisWindowFixture {
protected:

    // Opens the window and runs only its first step: the loading dialog is up and the read started.
    void open_to_loading_dialog(const fs::path& archive) {
        window = new AnalysisWindow(nullptr, archive, dialogs);
        window->show();
        // Only queued calls addressed to the window are delivered. Running the whole event loop
        // could let the load finish and take the dialog down before a test has looked at it.
        QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
        ASSERT_NE(window->loading_dialog(), nullptr);
    }

    // Reads the table afresh on each call, so a call after a change of target sees the new
    // contents.
    Rows rows() const { return table_rows(*window->stats_table()); }
};

TEST_F(AnalysisWindowTest, ShowsTheFirstTargetsErrorsWithoutTheSpikeAndTheRunsLatency) {
    const fs::path archive =
        testing::write_run(folder.path(), "20250307_140509_Window", testing::archive_json("Window"),
                           testing::trail_csv(two_targets()), alternating_latency(), PERF_CSV);
    open(archive);
    // A failed load closes the window, so a window still there means the run was loaded.
    ASSERT_TRUE(window);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Analysis - Window"));
    EXPECT_EQ(window->size(), QSize(1100, 800));
    EXPECT_EQ(window->loading_dialog(), nullptr);
    EXPECT_EQ(window->target_ids(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(window->target_combo()->count(), 2);
    EXPECT_EQ(window->target_combo()->currentText(), QStringLiteral("1"));
    EXPECT_EQ(window->selected_target_id(), 1);
    EXPECT_TRUE(window->performance_button()->isEnabled());

    // For the errors the columns are mean, deviation and largest magnitude, hence 2.000 beside a
    // mean of -2.000; the latency row ends in its range instead. Had the spike been counted, the
    // mean in x would be (199 * 3 + 5000) / 200 = 27.985.
    EXPECT_EQ(rows(), (Rows{{"Error X", "3.000", "0.000", "3.000"},
                            {"Error Y", "-2.000", "0.000", "2.000"},
                            {"Error Z", "1.000", "0.000", "1.000"},
                            {"Latency (ms)", "32.00", "2.01", "30.00 - 34.00"}}));

    // The reference is used again after the target changes further down, so the window has to
    // redraw the same plots object and not build a new one.
    RunAnalysisPlots& plots = *window->plots();
    ASSERT_NE(plots.latency_chart(), nullptr);
    // 200 pairs, one of them the spike.
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(plots.error_line(axis)->count(), 199) << axis;
    EXPECT_EQ(plots.latency_line()->count(), 200);
    // Curves run in elapsed seconds, so the first pair sits at 0 whatever timestamp the trail
    // gives it.
    EXPECT_DOUBLE_EQ(plots.error_line(0)->at(0).x(), 0.0);
    EXPECT_DOUBLE_EQ(plots.error_line(1)->at(0).y(), -2.0);
    // Stops the test here if there is no note, since the next check dereferences it.
    ASSERT_NE(plots.spike_note(), nullptr);
    EXPECT_EQ(plots.spike_note()->lines(), (QStringList{QStringLiteral("\u26a0 1 acquisition spike(s) filtered"),
                                                        QStringLiteral("(max error: 5000 ft at t=0.2s)"),
                                                        QStringLiteral("Spikes excluded from statistics")}));
    // The zero line spans the whole time axis; only the latency plot names it.
    EXPECT_EQ(plots.zero_line()->count(), 2);
    EXPECT_EQ(plots.zero_line()->at(0).y(), 0.0);
    EXPECT_TRUE(plots.error_chart()->x_axis()->titleText().isEmpty());
    EXPECT_EQ(plots.latency_chart()->x_axis()->titleText(), QStringLiteral("Elapsed Time (s)"));
    // Both plots must cover the same time range, or aligned plot areas would still put one moment
    // at two different places.
    EXPECT_EQ(plots.error_chart()->x_axis()->min(), plots.latency_chart()->x_axis()->min());
    EXPECT_EQ(plots.error_chart()->x_axis()->max(), plots.latency_chart()->x_axis()->max());
    // The value axis has to take in the steady errors of all three axes, from -2 ft in y to 3 ft
    // in x.
    EXPECT_GE(plots.error_chart()->y_axis()->max(), 3.0);
    EXPECT_LE(plots.error_chart()->y_axis()->min(), -2.0);
    // The plot areas get their geometry from layout events, which have to run before any edge is
    // measured.
    testing::process_posted_events();
    // The error plot's tick labels are wider than the latency plot's; the time axes still line up.
    EXPECT_GT(plots.error_chart()->plotArea().width(), 0.0);
    // A lambda and not a stored number, because the distance has to be measured again each time
    // the wait below polls it.
    const auto left_edges_apart = [&plots] {
        return std::fabs(plots.error_chart()->plotArea().left() - plots.latency_chart()->plotArea().left());
    };
    // Alignment settles over several rounds of events, so it is polled to within a pixel; on
    // failure the distance that remains is printed.
    EXPECT_TRUE(testing::wait_until_processing_events([&] { return left_edges_apart() < 1.0; }))
        << left_edges_apart();
    EXPECT_NEAR(plots.error_chart()->plotArea().right(), plots.latency_chart()->plotArea().right(), 1.0);
    EXPECT_TRUE(testing::save_screenshot(*window, "analysis_window.png"));

    // The argument is a position in the combo box, not a target id: position 1 selects target 2.
    choose_target(1);
    EXPECT_EQ(window->selected_target_id(), 2);
    // Only the error rows follow the target. Latency belongs to the run, so its row must come out
    // unchanged.
    EXPECT_EQ(rows(), (Rows{{"Error X", "-10.000", "0.000", "10.000"},
                            {"Error Y", "0.000", "0.000", "0.000"},
                            {"Error Z", "0.000", "0.000", "0.000"},
                            {"Latency (ms)", "32.00", "2.01", "30.00 - 34.00"}}));
    // The second target has no spike, so the first one's note must be taken away, and all 100
    // pairs are drawn.
    EXPECT_EQ(plots.spike_note(), nullptr);
    EXPECT_EQ(plots.error_line(0)->count(), 100);
    EXPECT_EQ(plots.latency_line()->count(), 200);
}

TEST_F(AnalysisWindowTest, FitsALowScreenAndShowsTheStatisticsWholeWhereThereIsRoom) {
    const fs::path archive =
        testing::write_run(folder.path(), "20250307_140509_Window", testing::archive_json("Window"),
                           testing::trail_csv(two_targets()), alternating_latency(), PERF_CSV);
    open(archive);
    ASSERT_TRUE(window);
    const auto statistics_scroll = [this] {
        // Climbs through all the ancestors because a scroll area puts its viewport between itself
        // and its content, so it is never the direct parent of what it scrolls.
        for (QWidget* parent = window->stats_table()->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) return scroll;
        }
        // The cast gives both return statements the same type, from which the lambda's return type
        // is deduced; a bare nullptr would not compile.
        return static_cast<QScrollArea*>(nullptr);
    };
    ASSERT_NE(statistics_scroll(), nullptr);

    // At its opening size nothing of the statistics is hidden: the pane holds its whole content, and
    // its scroll bar, which follows a moment later, goes away.
    QCoreApplication::processEvents();
    // Compares against the content's minimum hint, the least height at which no part of the
    // statistics needs scrolling.
    EXPECT_GE(statistics_scroll()->height(), statistics_scroll()->widget()->minimumSizeHint().height());
    EXPECT_TRUE(testing::wait_until_processing_events(
        [&] { return !statistics_scroll()->verticalScrollBar()->isVisible(); }));
    EXPECT_TRUE(testing::save_screenshot(*window, "analysis_window_default_size.png"));

    // A 768-pixel screen, less a title bar and a panel, still holds the whole window, whose plots keep
    // their own minimum heights.
    window->resize(200, 200);
    QCoreApplication::processEvents();
    // Qt holds a resize to the window's minimum size, so asking for 200 by 200 yields the smallest
    // size the window accepts. A limit of 680 leaves 88 of 768 pixels for the title bar and panel.
    EXPECT_LE(window->height(), 680);
    EXPECT_LE(window->width(), 1024);
    EXPECT_GE(window->plots()->error_view()->height(), window->plots()->error_view()->minimumHeight());
    // Without a minimum above zero the comparison before it would hold for a view of any height.
    EXPECT_GT(window->plots()->error_view()->minimumHeight(), 0);
    EXPECT_TRUE(testing::save_screenshot(*window, "analysis_window_smallest_size.png"));
}

TEST_F(AnalysisWindowTest, ARunWithOnlySimulatedRowsListsItsTargetsWithoutErrorRows) {
    std::vector<TrailRow> rows_written;
    // Builds an ordinary target and drops its reports, so the times and positions are those of a
    // normal run and only the pairing has nothing to work on.
    for (const TrailRow& row : testing::steady_target(4, 50, 0.0, 0.0, 0.0)) {
        if (std::string(row.source) == "simulated") rows_written.push_back(row);
    }
    const fs::path archive = testing::write_run(folder.path(), "run", testing::archive_json("Sim only"),
                                                testing::trail_csv(rows_written), alternating_latency());
    open(archive);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->target_ids(), (std::vector<std::int64_t>{4}));
    // With no pairs there are no error rows at all, not rows of zeros, while the latency row does
    // not depend on the trail.
    EXPECT_EQ(rows(), (Rows{{"Latency (ms)", "32.00", "2.01", "30.00 - 34.00"}}));
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(window->plots()->error_line(axis)->count(), 0);
    EXPECT_EQ(window->plots()->spike_note(), nullptr);
    // This run is written without a performance file, which is what leaves the button disabled.
    EXPECT_FALSE(window->performance_button()->isEnabled());
}

TEST_F(AnalysisWindowTest, LongCurvesAreThinnedForDrawingWhileStatisticsUseEverySample) {
    struct Case {
        int pairs;
        int drawn;
    };
    // The counts fit a step of pairs / 4000 in whole numbers: 10000 gives 2, so every second point
    // is drawn, 5000 in all, while 7999 gives 1 and keeps every point. Rounding the step up would
    // draw only 4000 of the 7999.
    for (const Case c : {Case{10000, 5000}, Case{7999, 7999}, Case{4001, 4001}, Case{4000, 4000}}) {
        const fs::path archive =
            testing::write_run(folder.path(), "run" + std::to_string(c.pairs), testing::archive_json("Long"),
                               testing::trail_csv(testing::steady_target(1, c.pairs + 1, 1.0, 0.0, 0.0, 100.0, 0.02)));
        open(archive);
        ASSERT_TRUE(window) << c.pairs;
        ASSERT_NE(window->shown_analysis(), nullptr);
        // The kept pairs behind the statistics stay complete even in the case where the curve is
        // halved.
        EXPECT_EQ(window->shown_analysis()->kept.size(), static_cast<std::size_t>(c.pairs));
        for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(window->plots()->error_line(axis)->count(), c.drawn) << c.pairs;
        // The window has to be gone before the next case puts another in its place.
        window->close();
        wait_gone();
    }
}

TEST_F(AnalysisWindowTest, LoadingFailuresShowTheAnalysisErrorAndCloseTheWindow) {
    struct Case {
        const char* what;
        std::string archive;
        std::string trail;
        std::string expected_start;
    };
    const fs::path trail_path = folder / "run.trail.csv";
    const Case cases[] = {
        {"no trail file", testing::archive_json("Lost"), "",
         "Failed to load analysis:\nRequired trail file not found: " + trail_path.string()},
        {"no target_id column", testing::archive_json("Odd"), "timestamp,source,x_ft\r\n1,real,2\r\n",
         "Failed to load analysis:\nTrail file missing 'target_id' column."},
        {"archive not JSON", "{\"metadata\": ", testing::trail_csv(testing::steady_target(1, 3, 0, 0, 0)),
         "Failed to load analysis:\nCould not load archive file: "},
    };
    for (const Case& c : cases) {
        // All cases write under the same name, so a trail left by an earlier one could hide the
        // missing file that a case is about. Removing a file that does not exist is no error.
        fs::remove(trail_path);
        // Messages pile up in the list, so it is emptied for the count of one below to hold in
        // each case.
        dialogs->shown.clear();
        const fs::path archive = testing::write_run(folder.path(), "run", c.archive, c.trail);
        window = new AnalysisWindow(nullptr, archive, dialogs);
        window->show();
        // Nothing is clicked: the failed load itself has to close the window, or this wait does
        // not succeed.
        wait_gone();
        ASSERT_EQ(dialogs->shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs->shown[0].kind, "error") << c.what;
        EXPECT_EQ(dialogs->shown[0].title, "Analysis Error") << c.what;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and leaves the parser's own wording after it free.
        EXPECT_EQ(dialogs->shown[0].text.rfind(c.expected_start, 0), 0u) << c.what << ": " << dialogs->shown[0].text;
    }
}

TEST_F(AnalysisWindowTest, TheLoadingDialogSitsOverTheWindowAndCancelClosesBothWithoutAMessage) {
    const fs::path archive = testing::write_run(folder.path(), "run", testing::archive_json("Given up"),
                                                testing::trail_csv(two_targets()), alternating_latency());
    open_to_loading_dialog(archive);
    // The reference is good only until Cancel is pressed, which takes the dialog down together
    // with the window.
    LoadingDialog& loading = *window->loading_dialog();
    EXPECT_EQ(loading.windowTitle(), QStringLiteral("Loading Analysis"));
    EXPECT_EQ(loading.size(), QSize(400, 150));
    EXPECT_EQ(loading.windowModality(), Qt::WindowModal);
    EXPECT_EQ(loading.parentWidget(), window.data());
    EXPECT_EQ(loading.headline_label()->text(), QStringLiteral("Loading simulation data..."));
    EXPECT_EQ(loading.headline_label()->font().pointSize(), 11);
    EXPECT_EQ(loading.detail_label()->text(), QStringLiteral("Locating data files..."));
    EXPECT_EQ(loading.detail_label()->font().pointSize(), 9);
    EXPECT_EQ(loading.progress_bar()->width(), 300);
    EXPECT_TRUE(loading.isVisible());
    // Until the archive has been read the title can only name the file; the scenario's name
    // replaces it after loading.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Analysis for: run.json"));

    QTest::mouseClick(loading.cancel_button(), Qt::LeftButton);
    wait_gone();
    // Giving up is the operator's own choice, so it must not surface as a loading error.
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(AnalysisWindowTest, ThePerformanceButtonOpensThePerformanceAnalysisOfTheSameRun) {
    const fs::path archive = testing::write_run(folder.path(), "run", testing::archive_json("Perf"),
                                                testing::trail_csv(two_targets()), alternating_latency(), PERF_CSV);
    open(archive);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->performance_button()->isEnabled());
    QTest::mouseClick(window->performance_button(), Qt::LeftButton);
    // The performance window is a child of the analysis window and exists as soon as the click
    // returns, although its data arrives later.
    const auto opened = window->findChildren<PerformanceAnalysisWindow*>();
    ASSERT_EQ(opened.size(), 1);
    QPointer<PerformanceAnalysisWindow> performance = opened.front();
    EXPECT_EQ(performance->performance_filepath(), folder / "run.perf.csv");
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return performance->loaded(); }));
    // The name comes from the scenario line of the performance file, "Window", and not from the
    // archive, which is called "Perf".
    EXPECT_EQ(performance->windowTitle(), QStringLiteral("Performance Analysis - Window"));
    performance->close();

    // The file went away after the window was built: the button says so instead.
    fs::remove(folder / "run.perf.csv");
    // The button was enabled by what was found at loading, so the file has to be looked for again
    // at the click.
    QTest::mouseClick(window->performance_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "info");
    EXPECT_EQ(dialogs->shown[0].title, "No Data");
    EXPECT_EQ(dialogs->shown[0].text, "No performance data file found for this run.");
}

TEST_F(AnalysisWindowTest, WithoutALatencyFileTheErrorPlotStandsAloneWithTheTimeAxis) {
    const fs::path archive = testing::write_run(folder.path(), "run", testing::archive_json("No latency"),
                                                testing::trail_csv(two_targets()));
    open(archive);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->plots()->latency_chart(), nullptr);
    // The time title normally sits on the latency plot, so with that plot absent the error plot
    // has to carry it.
    EXPECT_EQ(window->plots()->error_chart()->x_axis()->titleText(), QStringLiteral("Elapsed Time (s)"));
    EXPECT_EQ(rows().size(), 3u);
    choose_target(1);
    EXPECT_EQ(rows().size(), 3u);
    // Column 1 of the first row is the mean error in x, which shows that the table followed the
    // target.
    EXPECT_EQ(rows()[0][1], "-10.000");
}

TEST_F(AnalysisWindowTest, ALatencyFileThatVanishesEmptiesTheCurveAndTheRowAndOneUnreadableWarns) {
    const fs::path archive = testing::write_run(folder.path(), "run", testing::archive_json("Vanishing"),
                                                testing::trail_csv(two_targets()), alternating_latency());
    open(archive);
    ASSERT_TRUE(window);
    ASSERT_EQ(window->plots()->latency_line()->count(), 200);

    // The file goes away after a complete load, so the change of target shows that latency is read
    // again and not kept from the first time.
    fs::remove(folder / "run.latency.csv");
    choose_target(1);
    // The chart and its line stay in place; only the points go, and the table loses its latency
    // row.
    EXPECT_EQ(window->plots()->latency_line()->count(), 0);
    EXPECT_EQ(rows().size(), 3u);

    // A latency file without its columns: a warning on standard output, no latency.
    testing::write_file(folder / "run.latency.csv", "time,delay\r\n1,2\r\n");
    // The capture has to begin before the target changes, because the warning is printed during
    // that call.
    testing::StdoutCapture output;
    choose_target(0);
    const std::string printed = output.finish();
    EXPECT_NE(printed.find("Warning: Failed to load latency data: "), std::string::npos) << printed;
    EXPECT_EQ(window->plots()->latency_line()->count(), 0);
    EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
}  // namespace rts
