// The latency sync tool on virtual time: sending once and periodically with its refusals, matching
// the replies one poll at a time, the statistics, table and graph over the newest results, Clear
// History, and the CSV file with what closing the window does to it.

#include "gui/diagnostics/sync_tool_window.hpp"

#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <QChart>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::ScriptedDialogs;

// The SFP link's side: records the cookies it was asked to send.
class FakeSyncLink : public SyncRequestSender {
public:
    bool is_open() const override { return open; }
    // A refused request returns before it is recorded, so `sent` holds accepted cookies alone.
    bool send_sync_request(std::uint32_t cookie) override {
        if (!accept) return false;
        sent.push_back(cookie);
        return true;
    }

    // Two separate ways to fail: `open` makes the link look closed before anything is sent,
    // `accept` lets an open link turn down the request itself.
    bool open = true;
    bool accept = true;
    std::vector<std::uint32_t> sent;
};

// Stands in for the source of replies that the window polls. First in, first out, and an empty
// queue answers with no value, so a test can queue several replies ahead and watch the window take
// them one by one.
class FakeReplyQueue : public SyncResultSource {
public:
    std::optional<SyncResult> get_sync_result() override {
        if (replies.empty()) return std::nullopt;
        SyncResult next = replies.front();
        replies.pop_front();
        return next;
    }
    void reply(std::uint32_t cookie, double reception_s, std::uint32_t timetag = 0) {
        SyncResult result;
        result.cookie = cookie;
        result.reception_timestamp = reception_s;
        result.server_timetag = timetag;
        replies.push_back(result);
    }

    std::deque<SyncResult> replies;
};

// The link, the replies and the dialogs are shared with the window, so a test can still inspect
// them after the window has closed or been replaced. The clock and the loop are independent:
// advancing the loop fires timers but leaves `now_s` alone, so latencies follow from the numbers a
// test passes and not from the moment a reply is polled.
class SyncToolWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // Can be called repeatedly in one test. The new window is built before the assignment destroys
    // the old one, while the doubles, the clock and the cookie counter carry on from where they
    // were.
    SyncToolWindow& open(std::shared_ptr<SyncRequestSender> sender) {
        SyncToolOptions options;
        options.csv_folder = temp / "Temp";
        options.dialogs = dialogs;
        options.clock = [this] { return now_s; };
        options.cookie_source = [this] { return next_cookie++; };
        // Rows reach the file when saving stops, so the test decides when the file is written.
        options.csv_write_period = std::chrono::hours(1);
        window = std::make_unique<SyncToolWindow>(nullptr, std::move(sender), replies, loop, std::move(options));
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }
    SyncToolWindow& open() { return open(link); }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Sends one request at `sent_s` and queues its reply `round_trip_ms` later.
    std::uint32_t exchange(double sent_s, double round_trip_ms) {
        // Set before the request goes out, because the window takes its send time from this clock.
        now_s = sent_s;
        const std::size_t before = link->sent.size();
        window->_send_sync_request();
        // An ASSERT macro needs a function returning void, so this helper, which returns the
        // cookie, has to use EXPECT.
        EXPECT_EQ(link->sent.size(), before + 1);
        const std::uint32_t cookie = link->sent.back();
        // Sent at 1000.0 with a round trip of 30 ms, the reply arrives at 1000.03 and the window
        // shows half of it, 15 ms, as the one-way latency. A time tag of ten times the cookie
        // keeps the two columns distinguishable in the CSV file.
        replies->reply(cookie, sent_s + round_trip_ms / 1000.0, cookie * 10);
        return cookie;
    }

    // Reads the rows from top to bottom. The window puts the newest result on top, so front() is
    // the latest reply.
    std::vector<std::string> table_column(int column) const {
        std::vector<std::string> values;
        QTreeWidget& table = *window->results_table();
        for (int row = 0; row < table.topLevelItemCount(); ++row)
            values.push_back(table.topLevelItem(row)->text(column).toStdString());
        return values;
    }

    std::string text(QLabel* label) const { return label->text().toStdString(); }

    // The order in which the expected lists are written: samples, last, minimum, maximum, average.
    std::vector<std::string> statistics() const {
        return {text(window->samples_value()), text(window->last_value()), text(window->min_value()),
                text(window->max_value()), text(window->avg_value())};
    }

    testing::TempDir temp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<FakeSyncLink> link = std::make_shared<FakeSyncLink>();
    std::shared_ptr<FakeReplyQueue> replies = std::make_shared<FakeReplyQueue>();
    double now_s = 1000.0;
    // Cookies count up from 7, so a test can predict them and no two requests share one.
    std::uint32_t next_cookie = 7;
    // Declared last and therefore destroyed first, while the clock and the cookie counter that its
    // callbacks read through `this` still exist.
    std::unique_ptr<SyncToolWindow> window;
};

TEST_F(SyncToolWindowTest, OpensIdleWithItsFramesAndEmptyFigures) {
    SyncToolWindow& tool = open();
    EXPECT_EQ(tool.windowTitle(), QStringLiteral("Latency Sync Tool"));
    EXPECT_EQ(tool.size(), QSize(900, 700));
    EXPECT_TRUE(tool.isModal());
    EXPECT_EQ(text(tool.status_label()), "Idle");
    EXPECT_EQ(tool.interval_field()->text(), QStringLiteral("500"));
    EXPECT_EQ(tool.periodic_button()->text(), QStringLiteral("Start Periodic"));
    EXPECT_FALSE(tool.csv_checkbox()->isChecked());
    EXPECT_EQ(text(tool.csv_status_label()), "Not saving");
    EXPECT_EQ(statistics(), (std::vector<std::string>{"0", "-- ms", "-- ms", "-- ms", "-- ms"}));
    EXPECT_EQ(tool.chart()->title(), QStringLiteral("One-Way Latency Over Time"));
    // The tests below read latencies from column 2 and round trips from column 1, so the position
    // of this heading matters to them as well.
    EXPECT_EQ(tool.results_table()->headerItem()->text(2), QStringLiteral("One-Way Latency (ms)"));
    EXPECT_EQ(tool.results_table()->columnWidth(1), 150);
}

// A null sender and a closed one must look the same to the user. No pending request may be left
// behind either, since no reply could ever settle it.
TEST_F(SyncToolWindowTest, ClosedOrMissingLinkRefusesToSendAndRecordsNothing) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "no link" : "closed link");
        // The dialogs outlive each window, so what the previous pass showed has to go before
        // counting again.
        dialogs->shown.clear();
        link->open = false;
        SyncToolWindow& tool = open(missing ? nullptr : link);
        click(tool.send_button());
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "error");
        EXPECT_EQ(dialogs->shown[0].title, "Error");
        EXPECT_EQ(dialogs->shown[0].text, "SFP Communicator is not connected.");
        EXPECT_TRUE(link->sent.empty());
        EXPECT_EQ(tool.tracker().pending_requests(), 0U);
        EXPECT_EQ(text(tool.status_label()), "Idle");
    }
}

TEST_F(SyncToolWindowTest, SingleRequestSaysWhatBecameOfIt) {
    SyncToolWindow& tool = open();
    click(tool.send_button());
    EXPECT_EQ(link->sent, std::vector<std::uint32_t>{7});
    EXPECT_EQ(text(tool.status_label()), "Sent request with cookie 7. Waiting for reply...");
    EXPECT_TRUE(tool.tracker().is_pending(7));

    link->accept = false;
    click(tool.send_button());
    EXPECT_EQ(text(tool.status_label()), "Failed to send SYNC request.");
    // Still the one request from before, cookie 7: a request that could not be sent is not waited
    // for.
    EXPECT_EQ(tool.tracker().pending_requests(), 1U);
}

TEST_F(SyncToolWindowTest, IntervalMustBeAWholeNumberOfAtLeast50) {
    struct Case {
        const char* interval;
        const char* kind;  // empty: periodic sending starts
        const char* title;
        const char* message;
    };
    // The split is between text that is no whole number, an error, and a whole number that is too
    // small, a warning. So "-100" is merely too short while "12.5" is invalid, and 50 itself is
    // accepted.
    const Case cases[] = {
        {"49", "warn", "Warning", "Interval too short. Minimum is 50ms."},
        {"-100", "warn", "Warning", "Interval too short. Minimum is 50ms."},
        {"abc", "error", "Error", "Invalid interval value."},
        {"12.5", "error", "Error", "Invalid interval value."},
        {"", "error", "Error", "Invalid interval value."},
        {"50", "", "", ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.interval);
        dialogs->shown.clear();
        // The link is shared by the windows of all passes, so the count has to start from zero for
        // the "sent nothing" and "sent at once" checks.
        link->sent.clear();
        SyncToolWindow& tool = open();
        tool.interval_field()->setText(QString::fromUtf8(item.interval));
        click(tool.periodic_button());
        if (std::string(item.kind).empty()) {
            EXPECT_TRUE(dialogs->shown.empty());
            EXPECT_TRUE(tool.is_periodic_active());
            EXPECT_EQ(tool.interval_ms(), 50);
            EXPECT_EQ(tool.periodic_button()->text(), QStringLiteral("Stop Periodic"));
            EXPECT_EQ(text(tool.status_label()), "Periodic sending active (every 50 ms)");
            EXPECT_EQ(link->sent.size(), 1U);  // at once
        } else {
            ASSERT_EQ(dialogs->shown.size(), 1U);
            EXPECT_EQ(dialogs->shown[0].kind, item.kind);
            EXPECT_EQ(dialogs->shown[0].title, item.title);
            EXPECT_EQ(dialogs->shown[0].text, item.message);
            EXPECT_FALSE(tool.is_periodic_active());
            EXPECT_EQ(tool.periodic_button()->text(), QStringLiteral("Start Periodic"));
            EXPECT_TRUE(link->sent.empty());
        }
    }
}

// The click sends the first request at 0 and the timer adds one at 200, 400 and 600, which makes
// four after 199 + 1 + 400 ms.
TEST_F(SyncToolWindowTest, PeriodicSendingTicksEveryIntervalUntilStopped) {
    SyncToolWindow& tool = open();
    tool.interval_field()->setText(QStringLiteral("200"));
    click(tool.periodic_button());
    EXPECT_EQ(link->sent.size(), 1U);
    loop->advance(199);
    EXPECT_EQ(link->sent.size(), 1U);
    loop->advance(1);
    EXPECT_EQ(link->sent.size(), 2U);
    loop->advance(400);
    EXPECT_EQ(link->sent.size(), 4U);
    // While periodic, the status keeps saying so.
    EXPECT_EQ(text(tool.status_label()), "Periodic sending active (every 200 ms)");

    // A link that closes shows its error on every tick, and the ticks go on.
    link->open = false;
    loop->advance(400);
    // Two ticks fit into the 400 ms, hence two dialogs. A failed tick must not end periodic
    // sending.
    EXPECT_EQ(dialogs->titles(), (std::vector<std::string>{"Error", "Error"}));
    link->open = true;

    click(tool.periodic_button());
    EXPECT_FALSE(tool.is_periodic_active());
    EXPECT_EQ(tool.periodic_button()->text(), QStringLiteral("Start Periodic"));
    EXPECT_EQ(text(tool.status_label()), "Periodic sending stopped.");
    // Time for ten more ticks at 200 ms, had the timer survived the stop.
    loop->advance(2000);
    EXPECT_EQ(link->sent.size(), 4U);
}

// Three replies are waiting from the start, and each poll, 100 ms apart, takes one. The rows
// therefore appear at 100 and 200 ms, not all together.
TEST_F(SyncToolWindowTest, OneReplyIsTakenEachPollStartingAPollAfterOpening) {
    SyncToolWindow& tool = open();
    const std::uint32_t first = exchange(1000.0, 30.0);
    const std::uint32_t second = exchange(1000.1, 50.0);
    replies->reply(999999, 1000.2);  // another reader's request: dropped without a trace

    loop->advance(99);
    EXPECT_EQ(tool.results_table()->topLevelItemCount(), 0);
    loop->advance(1);
    EXPECT_EQ(table_column(2), std::vector<std::string>{"15.000"});
    EXPECT_EQ(text(tool.status_label()), "Received reply for cookie " + std::to_string(first) + ". Latency: 15.00 ms");
    loop->advance(100);
    EXPECT_EQ(table_column(1), (std::vector<std::string>{"50.000", "30.000"}));
    EXPECT_EQ(table_column(2), (std::vector<std::string>{"25.000", "15.000"}));
    EXPECT_EQ(text(tool.status_label()), "Received reply for cookie " + std::to_string(second) + ". Latency: 25.00 ms");
    // The third poll takes the reply with the unknown cookie: the queue is empty afterwards, yet
    // no row is added and the statistics stay as they were.
    loop->advance(100);
    EXPECT_EQ(tool.results_table()->topLevelItemCount(), 2);
    EXPECT_TRUE(replies->replies.empty());
    // The average of 15 and 25 is 20, and "last" is the newest reply, not the largest one.
    EXPECT_EQ(statistics(), (std::vector<std::string>{"2", "25.00 ms", "15.00 ms", "25.00 ms", "20.00 ms"}));

    // The graph counts time from its oldest point.
    QLineSeries* series = tool.latency_series();
    ASSERT_EQ(series->count(), 2);
    EXPECT_DOUBLE_EQ(series->at(0).x(), 0.0);
    // Points are placed by arrival: 1000.15 - 1000.03 = 0.12 s. Placed by sending time, the
    // distance would be 0.1 s. The tolerance covers the rounding of doubles near 1000.
    EXPECT_NEAR(series->at(1).x(), 0.12, 1e-9);
    EXPECT_NEAR(series->at(1).y(), 25.0, 1e-6);
}

TEST_F(SyncToolWindowTest, FiguresCoverTheNewest200AndTheTableTheNewest50) {
    SyncToolWindow& tool = open();
    // Reply i takes a round trip of 2i ms: a latency of i ms.
    for (int i = 1; i <= 201; ++i) {
        exchange(1000.0 + i, 2.0 * i);
        // One poll for each exchange, so every reply is taken before the next request is sent.
        loop->advance(100);
    }
    // Reply 201 pushes out reply 1. The minimum becomes 2 and the average (2 + 201) / 2 = 101.5;
    // with all 201 kept they would be 1 and 101.
    EXPECT_EQ(statistics(), (std::vector<std::string>{"200", "201.00 ms", "2.00 ms", "201.00 ms", "101.50 ms"}));
    const auto latencies = table_column(2);
    ASSERT_EQ(latencies.size(), 50U);
    EXPECT_EQ(latencies.front(), "201.000");
    // The 50 newest rows run from 201 down to 201 - 49 = 152.
    EXPECT_EQ(latencies.back(), "152.000");
    EXPECT_EQ(tool.latency_series()->count(), 200);
    EXPECT_TRUE(testing::save_screenshot(tool, "sync_tool_window.png"));
}

TEST_F(SyncToolWindowTest, ClearHistoryKeepsSendingAndStillMatchesEarlierRequests) {
    SyncToolWindow& tool = open();
    exchange(1000.0, 20.0);
    loop->advance(100);
    click(tool.periodic_button());  // every 500 ms, one request at once
    // The cookie of the request sent by the click on the periodic button. Its reply is still
    // outstanding when the history is cleared, which is the case this test is about.
    const std::uint32_t before_clear = link->sent.back();
    ASSERT_EQ(link->sent.size(), 2U);

    click(tool.clear_button());
    EXPECT_EQ(tool.results_table()->topLevelItemCount(), 0);
    EXPECT_EQ(statistics(), (std::vector<std::string>{"0", "-- ms", "-- ms", "-- ms", "-- ms"}));
    EXPECT_EQ(tool.latency_series()->count(), 0);
    EXPECT_TRUE(tool.is_periodic_active());

    // `now_s` is still 1000.0, the time at which that request was sent, so the round trip is 80 ms
    // and the latency 40 ms. A Clear that also dropped pending requests would leave the table
    // empty here.
    replies->reply(before_clear, now_s + 0.08);
    // Covers both timers: several polls, the first of which takes the reply, and one periodic
    // tick, which brings the sent count to three.
    loop->advance(500);
    EXPECT_EQ(link->sent.size(), 3U);
    EXPECT_EQ(table_column(2), std::vector<std::string>{"40.000"});
    EXPECT_EQ(text(tool.samples_value()), "1");
}

TEST_F(SyncToolWindowTest, CsvHoldsOneRowPerReplyWhileSavingAndClosingStopsIt) {
    SyncToolWindow& tool = open();
    exchange(1000.0, 10.0);
    loop->advance(100);  // before saving: not in the file

    // The start of saving, from which the elapsed column counts.
    now_s = 2000.0;
    tool.csv_checkbox()->setChecked(true);
    // On failure this prints the titles of the dialogs shown, which tell whether the file could
    // not be created.
    ASSERT_TRUE(tool.is_saving_csv()) << ::testing::PrintToString(dialogs->titles());
    ASSERT_TRUE(tool.csv_path());
    const std::filesystem::path file = *tool.csv_path();
    EXPECT_EQ(file.parent_path(), temp / "Temp");
    EXPECT_EQ(text(tool.csv_status_label()), "Saving to " + file.filename().string());

    const std::uint32_t a = exchange(2001.0, 40.0);
    loop->advance(100);
    const std::uint32_t b = exchange(2002.5, 60.0);
    loop->advance(100);

    // With a write period of one hour, the rows reach the file through closing, so the file can be
    // read only after this call.
    tool.close();
    EXPECT_FALSE(tool.is_saving_csv());
    EXPECT_FALSE(tool.csv_checkbox()->isChecked());
    EXPECT_EQ(text(tool.csv_status_label()), "Not saving");
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].kind, "info");
    EXPECT_EQ(dialogs->shown[0].title, "CSV Saved");
    EXPECT_EQ(dialogs->shown[0].text, "Latency data saved to:\n" + file.string());

    std::istringstream lines(testing::read_file(file));
    std::vector<std::string> rows;
    // getline() splits at the newline and leaves the carriage return in place, which is why the
    // expected rows end in "\r".
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // The heading and two rows: the reply taken before the box was ticked is not among them.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], "elapsed_s,timestamp,cookie,rtt_ms,latency_ms,server_timetag\r");
    // elapsed seconds count from the start of saving, to the reply's arrival
    EXPECT_TRUE(rows[1].starts_with("1.040,")) << rows[1];
    // 2001.0 + 0.040 - 2000.0 = 1.040, and for the second row 2002.5 + 0.060 - 2000.0 = 2.560.
    // Checking the beginning and the end of a row leaves out the timestamp between them.
    EXPECT_TRUE(rows[1].ends_with("," + std::to_string(a) + ",40.000,20.000," + std::to_string(a * 10) + "\r"))
        << rows[1];
    EXPECT_TRUE(rows[2].starts_with("2.560,")) << rows[2];
    EXPECT_TRUE(rows[2].ends_with("," + std::to_string(b) + ",60.000,30.000," + std::to_string(b * 10) + "\r"))
        << rows[2];

    // No more polls once closed.
    replies->reply(123, 3000.0);
    loop->advance(1000);
    // The reply stays in the queue because nobody polls for it any more.
    EXPECT_EQ(replies->replies.size(), 1U);
}

TEST_F(SyncToolWindowTest, UncheckingSavesAndAFileThatCannotBeMadeLeavesSavingOff) {
    SyncToolWindow& tool = open();
    tool.csv_checkbox()->setChecked(true);
    ASSERT_TRUE(tool.is_saving_csv());
    // Unticking ends the saving just as closing does, with its dialog, even though no reply
    // arrived in the meantime.
    tool.csv_checkbox()->setChecked(false);
    EXPECT_EQ(dialogs->titles(), std::vector<std::string>{"CSV Saved"});
    EXPECT_FALSE(tool.is_saving_csv());

    // "Temp" is a file now: no folder, no CSV.
    std::filesystem::remove_all(temp / "Temp");
    testing::write_file(temp / "Temp", "in the way");
    dialogs->shown.clear();
    tool.csv_checkbox()->setChecked(true);
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].title, "CSV Error");
    EXPECT_TRUE(dialogs->shown[0].text.starts_with("Failed to create CSV file: ")) << dialogs->shown[0].text;
    // The window has to untick the box itself, or it would claim a saving that never began.
    EXPECT_FALSE(tool.csv_checkbox()->isChecked());
    EXPECT_FALSE(tool.is_saving_csv());
    EXPECT_EQ(text(tool.csv_status_label()), "Not saving");
}

TEST_F(SyncToolWindowTest, ClosingStopsPeriodicSending) {
    SyncToolWindow& tool = open();
    click(tool.periodic_button());
    ASSERT_EQ(link->sent.size(), 1U);
    // Escape is a second way to close the window and must stop the timer as well, not just hide
    // the window.
    QTest::keyClick(&tool, Qt::Key_Escape);
    EXPECT_FALSE(tool.isVisible());
    EXPECT_FALSE(tool.is_periodic_active());
    loop->advance(5000);
    EXPECT_EQ(link->sent.size(), 1U);
    // Nothing was being saved, so closing has no file to report.
    EXPECT_TRUE(dialogs->shown.empty());
}

}  // namespace
}  // namespace rts
