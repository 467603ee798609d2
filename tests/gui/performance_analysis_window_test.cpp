// The performance analysis window over small performance files: the statistics table with its bold
// headings and the bottleneck mark, the component lines and the two histograms, the threshold line
// behind its checkbox, and the failures that close the window.

#include "gui/analysis/performance_analysis_window.hpp"

#include "gui/analysis/loading_dialog.hpp"
#include "gui/analysis/performance_plots.hpp"
#include "gui/analysis/plot_chart.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/table_rows.hpp"
#include "support/temp_dir.hpp"

#include <QAreaSeries>
#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialogs;
using testing::TempDir;
using Rows = testing::TableRows;
using testing::table_rows;

// The columns in the order every row below fills them: timestamp, total, then parse, hub, archive,
// listener and clock. The line carries its own CRLF, so rows can be appended straight to it.
constexpr const char* HEADER = "timestamp,total_ms,parse_ms,hub_ms,archive_ms,listener_ms,clock_ms\r\n";

// Names come out in the order the chart holds its series, so comparing the whole vector checks the
// order of the lines as well as their labels.
std::vector<std::string> series_names(const PlotChart& chart) {
    std::vector<std::string> names;
    for (QAbstractSeries* series : chart.series()) names.push_back(series->name().toStdString());
    return names;
}

class PerformanceAnalysisWindowTest : public ::testing::Test {
protected:
    // Qt widgets need an application object before the first one is constructed, so it is obtained
    // once for the suite.
    static void SetUpTestSuite() { testing::qt_app(); }

    // A window that a test left open is closed here. One that has already gone leaves the pointer
    // null, and then the wait succeeds at once.
    void TearDown() override {
        if (window) window->close();
        wait_gone();
    }

    // Writes the content to a file, opens a window on it and returns once the window has either
    // loaded or disappeared. An ASSERT in here leaves just this helper, not the test, so the
    // callers check `window` again before they use it.
    void open(const std::string& content) {
        const fs::path path = folder / "run.perf.csv";
        testing::write_file(path, content);
        // Created without a parent and not deleted by the fixture: closing the window is what
        // leads to its deletion, which wait_gone() waits for.
        window = new PerformanceAnalysisWindow(nullptr, path, dialogs);
        window->show();
        // A load that fails closes the window and the pointer turns null. The null test has to
        // come first, or loaded() would be called on a window that no longer exists.
        ASSERT_TRUE(testing::wait_until_processing_events([this] { return !window || window->loaded(); }));
    }

    void wait_gone() {
        ASSERT_TRUE(testing::wait_until_processing_events([this] {
            // Qt holds back deferred deletions when events are processed outside a running event
            // loop, so they are delivered explicitly. Without this line a closed window could
            // linger until the wait times out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        }));
    }

    // These three go through `window` without a null test, so they may be used only after a test
    // has asserted that the window is there.
    Rows rows() const { return table_rows(*window->stats_table()); }
    PlotChart& timeline() const { return *window->plots()->timeline_chart(); }
    PlotChart& distribution() const { return *window->plots()->distribution_chart(); }

    TempDir folder;
    // Shared with the window. The tests read back from `shown` what the window reported.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // Becomes null by itself when the window is destroyed, which is how the tests notice that it
    // has gone.
    QPointer<PerformanceAnalysisWindow> window;
};

TEST_F(PerformanceAnalysisWindowTest, ShowsTheStatisticsTheComponentLinesAndBothHistograms) {
    std::string content = "# Scenario Name: Busy run\r\n# Start Timestamp (UTC): 2025-03-07T14:05:09\r\n";
    content += HEADER;
    // 300 packets of a few milliseconds and 60 slow ones, the hub dominating them.
    for (int i = 0; i < 300; ++i) {
        // The totals cycle through 40 values from 2.0 to 2.0 + 39 * 0.25 = 11.75, all far below
        // 100, so none of these rows is a spike.
        content += std::to_string(1000.0 + i * 0.02) + "," + std::to_string(2.0 + (i % 40) * 0.25) +
                   ",0.5,0.75,0.5,0.25,0.125\r\n";
    }
    // The totals run from 105.0 to 105.0 + 59 * 5.0 = 400.0. The other four components add up to 5
    // + 2 + 2 + 1 = 10, so the hub gets total - 10, from 95 to 390. The timestamps continue after
    // the last normal row at 1005.98.
    for (int k = 0; k < 60; ++k) {
        const double total = 105.0 + k * 5.0;
        content += std::to_string(1006.0 + k * 0.02) + "," + std::to_string(total) + ",5.0," +
                   std::to_string(total - 10.0) + ",2.0,2.0,1.0\r\n";
    }
    open(content);
    ASSERT_TRUE(window);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Performance Analysis - Busy run"));
    EXPECT_EQ(window->size(), QSize(1200, 900));

    const Rows shown = rows();
    ASSERT_EQ(shown.size(), 17u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"Total Samples", "360", ""}));
    // 60 of 360 packets are 16.67 percent.
    EXPECT_EQ(shown[1], (std::vector<std::string>{"Spikes (>100ms)", "60", "16.67% of packets"}));
    EXPECT_EQ(shown[3][0], "Total Processing Time");
    // The minimum is shown with three decimals and the maximum with one: 2.000 from the first row,
    // 400.0 from the last.
    EXPECT_EQ(shown[7], (std::vector<std::string>{"  Min / Max", "2.000 / 400.0 ms", ""}));
    EXPECT_EQ(shown[11][0], "Component Breakdown");
    // The mean over both groups is (300 * 0.5 + 60 * 5.0) / 360 = 1.250.
    EXPECT_EQ(shown[12], (std::vector<std::string>{"  Parse", "1.250 ms", "Max: 5.0 ms"}));
    // The middle cell is compared with itself, so this fixes the name, the maximum and the mark
    // but not the mean. The maximum is 400.0 - 10.0 = 390.0.
    EXPECT_EQ(shown[13], (std::vector<std::string>{"  Hub", shown[13][1], "Max: 390.0 ms \u26a0 BOTTLENECK"}));
    // The component rows other than the hub's row 13: the mark may appear on one component only.
    for (std::size_t row : {12u, 14u, 15u, 16u}) {
        EXPECT_EQ(shown[row][2].find("BOTTLENECK"), std::string::npos) << row;
    }
    // Headings are bold, the rest is not.
    QTreeWidget& table = *window->stats_table();
    for (int row = 0; row < table.topLevelItemCount(); ++row) {
        // Row 3 heads the total times and row 11 the component breakdown.
        const bool heading = row == 3 || row == 11;
        EXPECT_EQ(table.topLevelItem(row)->font(0).bold(), heading) << row;
    }

    EXPECT_EQ(series_names(timeline()),
              (std::vector<std::string>{"Hub", "Archive", "Listener", "Parse", "Clock", "100ms Threshold"}));
    // The hub comes first, as the list of names above has just confirmed.
    const auto* hub = qobject_cast<QLineSeries*>(timeline().series()[0]);
    ASSERT_NE(hub, nullptr);
    // One point per row, 300 + 60, so nothing is thinned out. The first timestamp, 1000.0, lands
    // on x = 0, which means the axis counts from the first sample.
    EXPECT_EQ(hub->count(), 360);
    EXPECT_DOUBLE_EQ(hub->at(0).x(), 0.0);
    // The hub line climbs to 390, so the axis has to reach well beyond the 100 ms threshold.
    EXPECT_GE(timeline().y_axis()->max(), 300.0);

    EXPECT_EQ(series_names(distribution()), (std::vector<std::string>{"Normal (300)", "Spikes (60)"}));
    EXPECT_EQ(distribution().y_axis()->min(), 0.0);
    testing::process_posted_events();
    EXPECT_TRUE(testing::save_screenshot(*window, "performance_analysis_window.png"));
}

TEST_F(PerformanceAnalysisWindowTest, TheThresholdCheckboxRedrawsWithoutTheLine) {
    // Totals of 2 and 3 ms lie so far below the threshold that only the threshold line itself can
    // push the axis up to 100.
    open(std::string(HEADER) + "1.0,2.0,0.5,0.5,0.5,0.25,0.25\r\n2.0,3.0,1.0,1.0,0.5,0.25,0.25\r\n");
    ASSERT_TRUE(window);
    QCheckBox& checkbox = *window->plots()->threshold_checkbox();
    EXPECT_EQ(checkbox.text(), QStringLiteral("Show 100ms Threshold"));
    ASSERT_TRUE(checkbox.isChecked());
    EXPECT_EQ(series_names(timeline()).back(), "100ms Threshold");
    // The threshold is part of what the plot is scaled to.
    EXPECT_GE(timeline().y_axis()->max(), 100.0);

    checkbox.click();
    // The five component lines keep their order, and just the last series drops out.
    EXPECT_EQ(series_names(timeline()), (std::vector<std::string>{"Hub", "Archive", "Listener", "Parse", "Clock"}));
    EXPECT_LT(timeline().y_axis()->max(), 10.0);
    // With no packet over 100 ms the histogram has no spike series at all, rather than one
    // labelled with a zero count. Redrawing for the checkbox leaves it in place.
    EXPECT_EQ(series_names(distribution()), (std::vector<std::string>{"Normal (2)"}));

    checkbox.click();
    EXPECT_EQ(series_names(timeline()).size(), 6u);
}

TEST_F(PerformanceAnalysisWindowTest, TheTableOfASingleEqualPacketAndOfOneWithoutAnyTime) {
    struct Case {
        const char* what;
        std::string row;
        Rows expected_totals;  // rows 4..9
        std::string parse_details;
        std::string hub_details;
    };
    // In the first case parse and hub tie at 40.0 and the mark goes to parse, which stands first
    // in the table. A single sample is its own mean, median and percentile, with a deviation of
    // 0.000. In the second case the largest component is 0, and nothing is marked.
    const Case cases[] = {
        {"one packet of 100 ms, parse and hub equal: parse is the bottleneck and 100 ms no spike",
         "5.0,100.0,40.0,40.0,10.0,5.0,5.0",
         {{"  Mean", "100.000 ms", ""},
          {"  Median", "100.000 ms", ""},
          {"  Std Dev", "0.000 ms", ""},
          {"  Min / Max", "100.000 / 100.0 ms", ""},
          {"  95th Percentile", "100.000 ms", ""},
          {"  99th Percentile", "100.000 ms", ""}},
         "Max: 40.0 ms \u26a0 BOTTLENECK",
         "Max: 40.0 ms"},
        {"all zero, an empty field counting 0: no bottleneck",
         "5.0,0,0,0,,0,0",
         {{"  Mean", "0.000 ms", ""},
          {"  Median", "0.000 ms", ""},
          {"  Std Dev", "0.000 ms", ""},
          {"  Min / Max", "0.000 / 0.0 ms", ""},
          {"  95th Percentile", "0.000 ms", ""},
          {"  99th Percentile", "0.000 ms", ""}},
         "Max: 0.0 ms",
         "Max: 0.0 ms"},
    };
    for (const Case& c : cases) {
        open(std::string(HEADER) + c.row + "\r\n");
        ASSERT_TRUE(window) << c.what;
        const Rows shown = rows();
        ASSERT_EQ(shown.size(), 17u) << c.what;
        // A packet of exactly 100 ms is not a spike, since the limit has to be exceeded.
        EXPECT_EQ(shown[1][1], "0") << c.what;
        // The end iterator is exclusive, so this slice holds rows 4 to 9, the six lines between
        // the two headings' blocks that depend on the totals.
        EXPECT_EQ(Rows(shown.begin() + 4, shown.begin() + 10), c.expected_totals) << c.what;
        EXPECT_EQ(shown[12][2], c.parse_details) << c.what;
        EXPECT_EQ(shown[13][2], c.hub_details) << c.what;
        // The fixture has a single window pointer, so this window has to be gone before the next
        // round assigns a new one, or it would be lost to TearDown().
        window->close();
        wait_gone();
    }
}

// A header with no rows is a valid file and loads without a message, unlike a file of comment
// lines alone, which is reported as an error in the failure test below.
TEST_F(PerformanceAnalysisWindowTest, AHeaderWithoutSamplesShowsNoDataAndEmptyPlots) {
    open("# Scenario Name: Quiet\r\n" + std::string(HEADER));
    ASSERT_TRUE(window);
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_EQ(rows(), (Rows{{"No Data", "N/A", ""}}));
    EXPECT_TRUE(timeline().series().isEmpty());
    EXPECT_TRUE(distribution().series().isEmpty());
    // Ticking the checkbox redraws the plots, and with no samples that must not bring in a lone
    // threshold line.
    window->plots()->threshold_checkbox()->click();
    EXPECT_TRUE(timeline().series().isEmpty());
}

TEST_F(PerformanceAnalysisWindowTest, FailuresShowThePerformanceAnalysisErrorAndCloseTheWindow) {
    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"only comment lines", "# Scenario Name: Empty\r\n# Source File: x.json\r\n",
         "An error occurred:\nFailed to read or parse performance CSV file:\nCSV file contains no data rows."},
        {"a field that is not a number", std::string(HEADER) + "1.0,fast,0,0,0,0,0\r\n",
         "An error occurred:\nFailed to read or parse performance CSV file:\ncould not convert string to float: "
         "'fast'"},
    };
    for (const Case& c : cases) {
        // The cases share one dialog recorder, so it is emptied first; otherwise the count of one
        // below would fail from the second case on.
        dialogs->shown.clear();
        open(c.content);
        // Nothing here calls close(): the wait succeeds only if the window closes itself after the
        // failure.
        wait_gone();
        ASSERT_EQ(dialogs->shown.size(), 1u) << c.what;
        EXPECT_EQ(dialogs->shown[0].kind, "error") << c.what;
        EXPECT_EQ(dialogs->shown[0].title, "Performance Analysis Error") << c.what;
        EXPECT_EQ(dialogs->shown[0].text, c.expected) << c.what;
    }
}

// Does not go through open(), because that returns only when loading is over and the loading
// dialog has gone.
TEST_F(PerformanceAnalysisWindowTest, TheLoadingDialogCarriesItsTitleAndTexts) {
    const fs::path path = folder / "run.perf.csv";
    testing::write_file(path, std::string(HEADER) + "1.0,2.0,0.5,0.5,0.5,0.25,0.25\r\n");
    window = new PerformanceAnalysisWindow(nullptr, path, dialogs);
    window->show();
    // Until the file has been read the title carries no scenario name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Performance Analysis"));
    // Delivers just the calls queued to this window, which is enough to bring up the loading
    // dialog. Running the whole event loop here could let the load finish before the dialog has
    // been looked at.
    QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    ASSERT_NE(window->loading_dialog(), nullptr);
    // This reference is good only until loading ends. The last line of the test expects the window
    // to have dropped the dialog by then.
    LoadingDialog& loading = *window->loading_dialog();
    EXPECT_EQ(loading.windowTitle(), QStringLiteral("Loading Performance Data"));
    EXPECT_EQ(loading.size(), QSize(350, 120));
    EXPECT_EQ(loading.headline_label()->text(), QStringLiteral("Loading performance data..."));
    EXPECT_EQ(loading.headline_label()->font().pointSize(), 10);
    EXPECT_EQ(loading.detail_label()->text(), QStringLiteral("Reading performance file..."));
    ASSERT_TRUE(testing::wait_until_processing_events([this] { return window->loaded(); }));
    EXPECT_EQ(window->loading_dialog(), nullptr);
}

}  // namespace
}  // namespace rts
