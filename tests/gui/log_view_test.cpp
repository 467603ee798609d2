/*
 * Drives the log view and its handler two ways: directly, through handle and flush_pending, and
 * attached to the running logging system on virtual time. Handing a record over only holds it; a
 * flush on the GUI thread writes everything held in one batch. The cases then read the result back
 * from the text blocks, the character formats and the scroll bar. They cover colours, the cap of
 * 1000 lines, when the view follows new lines, and handlers that are closed or have lost their
 * view.
 */
#include "gui/main_window/log_view.hpp"
#include "gui/main_window/log_view_handler.hpp"

#include "config.hpp"
#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <QBrush>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rts::logging {
namespace {

std::shared_ptr<const LogRecord> record(Level level, const std::string& message,
                                        const std::string& logger = "target_simulator.gui.main_view",
                                        const std::string& exception_text = "") {
    // Filled in while still mutable; the return converts it to a pointer to const, so the handler
    // and the test share one record that neither alters.
    auto made = std::make_shared<LogRecord>();
    made->level = level;
    made->logger_name = logger;
    made->created = std::chrono::system_clock::now();
    made->format = message;
    made->exception_text = exception_text;
    return made;
}

QStringList lines_of(const QPlainTextEdit& view) {
    QStringList lines;
    // One entry per text block. An empty document still has one block, so an empty view gives a
    // list with one empty string, not an empty list.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) lines << block.text();
    return lines;
}

// The colour a line is written in; invalid when the line carries no colour of its own.
QColor colour_of_line(const QPlainTextEdit& view, int line) {
    const QTextBlock block = view.document()->findBlockByNumber(line);
    const QTextCharFormat format = block.begin().fragment().charFormat();
    // Without this check foreground() would return a default brush, whose colour is black, and an
    // uncoloured line would look the same as an INFO line.
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) return QColor();
    return format.foreground().color();
}

class LogViewTest : public ::testing::Test {
protected:
    // A widget needs a running QApplication, and the fixture's view member is constructed before
    // SetUp, so the application has to exist for the whole suite.
    static void SetUpTestSuite() { rts::testing::qt_app(); }

    void SetUp() override {
        // The fixed height keeps a few hundred lines from fitting, and showing the view gives it a
        // real layout for the scroll bar tests.
        view.resize(760, 260);
        view.show();
        QCoreApplication::processEvents();
    }

    // One pass of the logging system: hand over, then write in one batch.
    void pass(const std::vector<std::shared_ptr<const LogRecord>>& records) {
        for (const auto& item : records) handler->handle(item);
        handler->flush_pending();
        QCoreApplication::processEvents();
    }
    void pass_of_numbered_lines(int first, int count) {
        std::vector<std::shared_ptr<const LogRecord>> records;
        for (int n = first; n < first + count; ++n) records.push_back(record(Level::INFO, "line " + std::to_string(n)));
        pass(records);
    }

    QScrollBar& bar() { return *view.verticalScrollBar(); }
    // The point lies just inside the viewport's upper left corner, so it falls in the topmost
    // visible line.
    QString top_line() { return view.cursorForPosition(QPoint(4, 4)).block().text(); }

    // Declared before the handler, which is built from its address: the view is constructed first
    // and destroyed last.
    LogView view;
    std::shared_ptr<LogViewHandler> handler = std::make_shared<LogViewHandler>(&view, LOGGING_CONFIG);
};

TEST_F(LogViewTest, RecordsAppearAsFormattedLinesOnlyWhenFlushed) {
    const auto first = record(Level::INFO, "Application starting up.");
    const auto second = record(Level::DEBUG, "Opening connection settings window.", "target_simulator.gui");
    handler->handle(first);
    handler->handle(second);
    EXPECT_EQ(view.toPlainText(), "");
    EXPECT_EQ(handler->pending_count(), 2u);

    handler->flush_pending();
    // Formatting the same record objects gives the same timestamps. That alone would not notice a
    // changed layout, so a literal line ending is checked as well.
    const QStringList expected = {QString::fromStdString(base_formatter().format(*first)),
                                  QString::fromStdString(base_formatter().format(*second))};
    EXPECT_EQ(lines_of(view), expected);
    EXPECT_TRUE(expected[0].endsWith("[INFO    ] target_simulator.gui.main_view : Application starting up."));
    EXPECT_EQ(handler->pending_count(), 0u);
}

TEST_F(LogViewTest, EachLevelIsWrittenInItsConfiguredColour) {
    struct Case {
        Level level;
        const char* colour;
    };
    const std::vector<Case> cases = {{Level::DEBUG, "gray"},
                                     {Level::INFO, "black"},
                                     {Level::WARNING, "orange"},
                                     {Level::ERROR, "red"},
                                     {Level::CRITICAL, "red"}};
    std::vector<std::shared_ptr<const LogRecord>> records;
    for (const Case& item : cases) records.push_back(record(item.level, level_name(item.level) + " line"));
    pass(records);

    // Each message takes one line, so case i is found at line i.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(level_name(cases[i].level));
        EXPECT_EQ(colour_of_line(view, static_cast<int>(i)).name(), QColor(cases[i].colour).name());
    }
    EXPECT_TRUE(rts::testing::save_screenshot(view, "log_view.png"));
}

TEST_F(LogViewTest, LevelWithoutAUsableColourKeepsTheViewsOwn) {
    LoggingConfig config = LOGGING_CONFIG;
    // Two ways to have no usable colour: INFO has no entry, and ERROR names a colour Qt does not
    // know. WARNING shows that a good entry still works beside them.
    config.colors = {{"WARNING", "orange"}, {"ERROR", "no-such-colour"}};
    handler = std::make_shared<LogViewHandler>(&view, config);
    pass({record(Level::INFO, "plain"), record(Level::ERROR, "also plain"), record(Level::WARNING, "orange")});

    EXPECT_FALSE(colour_of_line(view, 0).isValid());
    EXPECT_FALSE(colour_of_line(view, 1).isValid());
    EXPECT_EQ(colour_of_line(view, 2).name(), QColor("orange").name());
}

TEST_F(LogViewTest, KeepsTheNewestThousandLines) {
    // Passes of 50 records, and one batch larger than the whole cap.
    for (const int batch : {50, 1500}) {
        SCOPED_TRACE(batch);
        // Without this, the second round could pass on lines the first one left behind.
        view.clear();
        for (int first = 0; first < 1500; first += batch) pass_of_numbered_lines(first, batch);
        const QStringList lines = lines_of(view);
        ASSERT_EQ(lines.size(), 1000);
        EXPECT_TRUE(lines.front().endsWith(" : line 500")) << lines.front().toStdString();
        EXPECT_TRUE(lines.back().endsWith(" : line 1499")) << lines.back().toStdString();
    }
}

TEST_F(LogViewTest, RecordWithAnExceptionCountsEveryOneOfItsLines) {
    const auto failing = record(Level::ERROR, "Start failed", "target_simulator.simulation",
                                "std::runtime_error: no link\n  while sending the scenario");
    pass_of_numbered_lines(0, 999);
    pass({failing});
    const QStringList lines = lines_of(view);
    ASSERT_EQ(lines.size(), 1000);
    EXPECT_TRUE(lines.back().contains("while sending the scenario")) << lines.back().toStdString();
    EXPECT_TRUE(lines.front().endsWith(" : line 2")) << lines.front().toStdString();
}

TEST_F(LogViewTest, FollowsNewLinesOnlyWhenTheEndWasInSight) {
    pass_of_numbered_lines(0, 200);
    ASSERT_GT(bar().maximum(), 50) << "the view must be scrollable for this test";
    EXPECT_EQ(bar().value(), bar().maximum()) << "a view at its end follows";

    // Just short of the end is still "at the end": the lower edge at 98 % or more of the whole.
    const int whole = bar().maximum() + bar().pageStep();
    // Rounded up so the lower edge is not below 98 %. With a maximum of 185 and a page step of 15,
    // whole is 200 and the result is 196 - 15 = 181.
    const int lowest_following = static_cast<int>(std::ceil(0.98 * whole)) - bar().pageStep();
    // Makes sure the position tried is short of the end; otherwise the check would only repeat the
    // one above.
    ASSERT_LT(lowest_following, bar().maximum());
    bar().setValue(lowest_following);
    pass_of_numbered_lines(200, 10);
    EXPECT_EQ(bar().value(), bar().maximum());

    // Scrolled further up, the reader stays where they are.
    const int whole_now = bar().maximum() + bar().pageStep();
    // Worked out again because ten lines were added. One step less is the first position that no
    // longer follows: with 210 lines and a page of 15, 206 - 15 - 1 = 190, a lower edge at 205 of
    // 210.
    const int reading_at = static_cast<int>(std::ceil(0.98 * whole_now)) - bar().pageStep() - 1;
    bar().setValue(reading_at);
    const QString read_line = top_line();
    pass_of_numbered_lines(210, 10);
    EXPECT_EQ(bar().value(), reading_at);
    EXPECT_EQ(top_line(), read_line);

    bar().setValue(0);
    pass_of_numbered_lines(220, 10);
    EXPECT_EQ(bar().value(), 0);
}

TEST_F(LogViewTest, ReaderScrolledUpKeepsTheLineInFrontWhenOldLinesAreDropped) {
    pass_of_numbered_lines(0, 1000);
    // About 490 lines down, so the line being read is not among the 100 dropped next.
    bar().setValue(bar().maximum() / 2);
    QCoreApplication::processEvents();
    const QString read_line = top_line();
    ASSERT_TRUE(read_line.contains(" : line ")) << read_line.toStdString();

    pass_of_numbered_lines(1000, 100);
    EXPECT_EQ(lines_of(view).size(), 1000);
    EXPECT_EQ(top_line(), read_line);
    EXPECT_LT(bar().value(), bar().maximum());
}

TEST_F(LogViewTest, ViewThatIsGoneDropsWhatItHolds) {
    auto doomed = std::make_unique<LogView>();
    auto orphan = std::make_shared<LogViewHandler>(doomed.get(), LOGGING_CONFIG);
    orphan->handle(record(Level::INFO, "held"));
    doomed.reset();

    // The handler outlives its view here. The flush has to empty what is held without touching the
    // destroyed widget, and later records are not held at all.
    orphan->flush_pending();
    EXPECT_EQ(orphan->pending_count(), 0u);
    orphan->handle(record(Level::INFO, "after"));
    EXPECT_EQ(orphan->pending_count(), 0u);
}

TEST_F(LogViewTest, ClosedHandlerTakesNothingMore) {
    handler->handle(record(Level::INFO, "before close"));
    // Closing also discards what was already held: the record handed over before it never appears,
    // even after a flush.
    handler->close();
    handler->handle(record(Level::INFO, "after close"));
    handler->flush_pending();
    EXPECT_EQ(view.toPlainText(), "");
}

TEST_F(LogViewTest, FlushOffTheGuiThreadLeavesTheRecordsForTheNextPass) {
    handler->handle(record(Level::INFO, "waiting"));
    // Joined at once, so the checks below do not race with the flush.
    std::thread([&] { handler->flush_pending(); }).join();
    EXPECT_EQ(view.toPlainText(), "");
    EXPECT_EQ(handler->pending_count(), 1u);
    handler->flush_pending();
    EXPECT_TRUE(view.toPlainText().endsWith(" : waiting"));
}

// The view attached to the running logging system, on virtual time.
class LogViewInTheLoggingSystemTest : public LogViewTest {
protected:
    void SetUp() override {
        LogViewTest::SetUp();
        // Changed before setup_basic_logging receives the configuration, so that no console output
        // is set up.
        config.enable_console = false;
        setup_basic_logging(loop, config);
    }
    // Runs before the fixture's members are destroyed, so logging ends while its loop and the view
    // still exist.
    void TearDown() override { shutdown_logging_system(); }

    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    LoggingConfig config = LOGGING_CONFIG;
};

TEST_F(LogViewInTheLoggingSystemTest, RecordFromAWorkerShowsAtTheNextPassInItsColour) {
    add_log_view_handler(&view, config);
    // The join means the record has been logged before the view is checked, yet nothing shows
    // until the loop moves on.
    std::thread([] { get_logger("target_simulator.core.sfp_transport").warning("[SfpTransport] no reply"); }).join();
    EXPECT_FALSE(view.toPlainText().contains("no reply"));

    // Moves virtual time by one poll interval, which runs the pass without any real waiting.
    loop->advance(GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS);
    const QStringList lines = lines_of(view);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().endsWith("[WARNING ] target_simulator.core.sfp_transport : [SfpTransport] no reply"))
        << lines.back().toStdString();
    EXPECT_EQ(colour_of_line(view, lines.size() - 1).name(), QColor("orange").name());
}

TEST_F(LogViewInTheLoggingSystemTest, NewViewReplacesTheOldOneAndNoViewIsReported) {
    // This local view is gone before TearDown shuts logging down; by then the second call has
    // replaced it.
    LogView old_view;
    add_log_view_handler(&old_view, config);
    add_log_view_handler(&view, config);
    get_logger("target_simulator").info("Ready");
    loop->advance(GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS);
    EXPECT_TRUE(view.toPlainText().contains(" : Ready"));
    EXPECT_FALSE(old_view.toPlainText().contains(" : Ready"));

    rts::testing::StdoutCapture stdout_capture;
    // Attaching a null view prints a notice on stdout and also ends the former attachment, so the
    // next record no longer reaches the old view.
    add_log_view_handler(static_cast<QPlainTextEdit*>(nullptr), config);
    EXPECT_FALSE(stdout_capture.finish().empty());
    get_logger("target_simulator").info("Nobody watching");
    loop->advance(GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS);
    EXPECT_FALSE(view.toPlainText().contains("Nobody watching"));
}

}  // namespace
}  // namespace rts::logging
