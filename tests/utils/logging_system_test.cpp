/*
 * Tests the process-wide logging system on virtual time: logged records wait in a bounded queue, a
 * repeating pass on the event loop moves them in batches to the console and the log view, and
 * shutdown drains the rest. The tests drive the passes with advance(), so flush times can be
 * compared to the millisecond, while RecordingView notes what arrives and the console writes to
 * memory. The system's state is shared by the process, so the fixture shuts it down before and
 * after a test. Other tests cover records held before set-up, and a last group reads saved logger
 * levels from files and settings.
 */
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/config_manager.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"
#include "utils/logger_prefs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

namespace rts::logging {
namespace {

using testing::StdoutCapture;
using testing::TempDir;
using testing::write_file;

// One call of flush_pending(): the virtual time and how many records were waiting in the view.
struct Flush {
    std::int64_t at_ms;
    std::size_t records;
    bool operator==(const Flush&) const = default;
};

// Lets a failed comparison print times and counts instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Flush& flush) {
    return out << "{" << flush.at_ms << " ms, " << flush.records << "}";
}

// A log view on virtual time: remembers when each pass let it flush and what it showed.
class RecordingView final : public BufferedLogHandler {
public:
    // Keeps a reference, so the loop must outlive the view.
    explicit RecordingView(const ManualEventLoop& loop) : loop_(loop) {}

    void handle(const std::shared_ptr<const LogRecord>& record) override {
        // Counted before the possible throw, so handled() includes a record that explodes, while
        // pending_ does not.
        ++handled_;
        const std::string message = record->message();
        if (message == explode_on_) throw std::runtime_error("boom");
        pending_.push_back(message);
    }
    void flush_pending() override {
        // Noted before the failure check and also when nothing is waiting. The list thus holds
        // failed and idle passes too, which pass_times() relies on.
        flushes_.push_back({loop_.now_ms(), pending_.size()});
        if (fail_next_flush_) {
            // Cleared before the throw, so just one flush fails. pending_ is left as it is, and
            // the next flush shows those records.
            fail_next_flush_ = false;
            throw std::runtime_error("view gone");
        }
        shown_.insert(shown_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }
    void close() override { closed_ = true; }

    void explode_on(std::string message) { explode_on_ = std::move(message); }
    void fail_next_flush() { fail_next_flush_ = true; }
    const std::vector<Flush>& flushes() const { return flushes_; }
    std::vector<std::int64_t> pass_times() const {
        std::vector<std::int64_t> times;
        for (const auto& flush : flushes_) times.push_back(flush.at_ms);
        return times;
    }
    const std::vector<std::string>& shown() const { return shown_; }
    bool closed() const { return closed_; }
    std::size_t handled() const { return handled_; }

private:
    const ManualEventLoop& loop_;
    // A starting text that no test here logs, so nothing explodes until explode_on() is called.
    std::string explode_on_ = "\x01never";
    bool fail_next_flush_ = false;
    std::vector<std::string> pending_;
    std::vector<Flush> flushes_;
    std::vector<std::string> shown_;
    bool closed_ = false;
    std::size_t handled_ = 0;
};

// The set-up record as console_lines() returns it, with the time already cut off; the next
// constant is the same record as the view and console_messages() give it.
constexpr const char* INIT_LINE = "[DEBUG   ] root                      : Logging system initialized (queue-based).";
constexpr const char* INIT_MESSAGE = "Logging system initialized (queue-based).";
constexpr const char* VIEW_ADDED_MESSAGE = "Log view handler added.";

// The system is process-wide: every test starts from "not set up", with the console in memory and
// the wall clock following the virtual time of its own loop.
class LoggingSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        shutdown_logging_system();
        // The stream grows its own buffer and updates pointer and size at each fflush or fclose;
        // between those calls the two members may be out of date.
        console_ = open_memstream(&console_buffer_, &console_size_);
        ASSERT_NE(console_, nullptr);
        set_console_stream_for_testing(console_);
        loop_ = std::make_shared<ManualEventLoop>();
        // The clock stays installed for the whole test, so it holds the loop weakly. A shared_ptr
        // here would keep the loop alive in the test that destroys it. Without a loop the clock
        // reads 0.
        set_wall_clock_for_testing([weak = std::weak_ptr<ManualEventLoop>(loop_)] {
            const auto loop = weak.lock();
            return std::chrono::system_clock::time_point{} + std::chrono::milliseconds(loop ? loop->now_ms() : 0);
        });
    }

    void TearDown() override {
        shutdown_logging_system();
        // For a test that held records and never set the system up: they go to this test's console
        // instead of into the next test. Shutdown and this call may both write, so they come
        // before the stream is taken away.
        write_held_records_to_console();
        set_wall_clock_for_testing({});
        set_console_stream_for_testing(nullptr);
        // The system has let go of the stream by now. The buffer belongs to the caller and is
        // freed after fclose, which may still touch it.
        std::fclose(console_);
        std::free(console_buffer_);
        // Some tests set another root level, and shutdown is not relied on to put it back.
        root_logger().set_level(Level::DEBUG);
    }

    // Console lines without their time stamp, which is checked here once for all.
    std::vector<std::string> console_lines() {
        // Brings buffer and size up to date. The result covers everything since SetUp, not just
        // what is new since the last call.
        std::fflush(console_);
        std::vector<std::string> lines;
        const std::string text(console_buffer_, console_size_);
        static const std::regex stamped(R"(^\d\d:\d\d:\d\d (.*)$)");
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            EXPECT_NE(end, std::string::npos) << "console output must end with a line break";
            const std::string line = text.substr(start, end - start);
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
            // A line without a valid stamp has already failed the check above; it is kept whole so
            // that the comparison in the test shows it.
            lines.push_back(match.size() > 1 ? match[1].str() : line);
            // Without this, npos + 1 would wrap to 0 and the loop would start again from the
            // beginning.
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    std::vector<std::string> console_messages() {
        std::vector<std::string> messages;
        for (const auto& line : console_lines()) {
            // Cuts at the first separator, so a message may contain " : " itself, but a logger
            // name may not.
            const auto separator = line.find(" : ");
            messages.push_back(separator == std::string::npos ? line : line.substr(separator + 3));
        }
        return messages;
    }

    std::shared_ptr<RecordingView> attach_view() {
        auto view = std::make_shared<RecordingView>(*loop_);
        // Adding a view to an active system logs a note at INFO, which is why VIEW_ADDED_MESSAGE
        // appears in the expected lists.
        add_log_view_handler(view, LOGGING_CONFIG);
        return view;
    }

    std::shared_ptr<ManualEventLoop> loop_;
    // No test here gives this logger an own level, so the level of the root decides what it lets
    // through.
    Logger& logger_ = get_logger("lst.console");

private:
    std::FILE* console_ = nullptr;
    char* console_buffer_ = nullptr;
    std::size_t console_size_ = 0;
};

// The end is not included: numbered("record", 0, 120) runs from "record 0" to "record 119".
std::vector<std::string> numbered(const char* prefix, int from, int to) {
    std::vector<std::string> messages;
    for (int i = from; i < to; ++i) messages.push_back(fmt::format("{} {}", prefix, i));
    return messages;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(LoggingSystemTest, RecordReachesTheConsoleOnlyAtTheNextPass) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    EXPECT_TRUE(logging_system_active());
    logger_.info("Ready {}", 1);

    EXPECT_TRUE(console_lines().empty());
    // The first pass is due 200 ms after set-up: at 199 ms nothing is written, one millisecond
    // later both records are.
    loop_->advance(199);
    EXPECT_TRUE(console_lines().empty());
    loop_->advance(1);
    EXPECT_EQ(console_lines(), (std::vector<std::string>{
                                   INIT_LINE,
                                   "[INFO    ] lst.console               : Ready 1",
                               }));
}

TEST_F(LoggingSystemTest, PassTakesAtMostFiftyRecordsEvery200Milliseconds) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    // Takes the two set-up notes out first, so the batches below consist of the 120 records alone.
    loop_->advance(200);
    for (int i = 0; i < 120; ++i) logger_.info("record {}", i);

    // Covers three passes, at 400, 600 and 800 ms, which take 50, 50 and the remaining 20.
    loop_->advance(600);

    EXPECT_EQ(view->flushes(), (std::vector<Flush>{{200, 2}, {400, 50}, {600, 50}, {800, 20}}));
    const auto expected = joined({INIT_MESSAGE, VIEW_ADDED_MESSAGE}, numbered("record", 0, 120));
    EXPECT_EQ(console_messages(), expected);
    EXPECT_EQ(view->shown(), expected);
}

TEST_F(LoggingSystemTest, QuietLogSlowsThePassesAndANewRecordSpeedsThemUp) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    // Ends between two passes: the last ran at 12200 ms and the next is already due at 13200.
    loop_->advance(12500);
    logger_.info("wake up");
    loop_->advance(1000);

    // The set-up records are processed at 200 ms; 2 s later the pace drops to 400 ms, 10 s later to
    // 1000 ms; the pass that processes a new record brings 200 ms back.
    std::vector<std::int64_t> expected;
    for (std::int64_t t = 200; t <= 2200; t += 200) expected.push_back(t);
    for (std::int64_t t = 2600; t <= 10200; t += 400) expected.push_back(t);
    // The record logged at 12500 does not bring the waiting pass forward. The pass at 13200 takes
    // it and the following one comes 200 ms later, still within the 13500 ms advanced.
    for (const std::int64_t t : {11200, 12200, 13200, 13400}) expected.push_back(t);
    EXPECT_EQ(view->pass_times(), expected);
    EXPECT_EQ(console_messages().back(), "wake up");
}

TEST_F(LoggingSystemTest, FullBatchKeepsThe200MillisecondPaceEvenAfterASlowPass) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    loop_->advance(200);
    // From here each reading of the wall clock is 3 s after the previous one, as in a pass slowed
    // down by its output: the last record always looks processed long ago.
    set_wall_clock_for_testing([readings = std::make_shared<int>(0)] {
        return std::chrono::system_clock::time_point{} + std::chrono::seconds(3) * ++*readings;
    });
    // One full batch and one that is a single record short. After the 50 the next pass comes in
    // 200 ms whatever the clock says. After the 49 the clock counts: 3 s without a record is past
    // the 2 s limit, so the next pass follows 400 ms later, at 1000.
    for (int i = 0; i < 99; ++i) logger_.info("record {}", i);

    loop_->advance(1000);

    EXPECT_EQ(view->flushes(), (std::vector<Flush>{{200, 2}, {400, 50}, {600, 49}, {1000, 0}}));
}

TEST_F(LoggingSystemTest, ShutdownRunsOneLastPassAndSchedulesNothing) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    logger_.warning("a");
    logger_.error("b");

    // Called without advancing the loop, so the last pass carries the time 0 and takes all four
    // records at once.
    shutdown_logging_system();

    EXPECT_FALSE(logging_system_active());
    // The pass that was waiting is cancelled and the last one plans no successor.
    EXPECT_EQ(loop_->pending(), 0U);
    const std::vector<std::string> expected{INIT_MESSAGE, VIEW_ADDED_MESSAGE, "a", "b"};
    EXPECT_EQ(console_messages(), expected);
    EXPECT_EQ(view->shown(), expected);
    EXPECT_EQ(view->flushes(), (std::vector<Flush>{{0, 4}}));
    EXPECT_TRUE(view->closed());

    // Nothing is processed, queued or kept on the root any more.
    EXPECT_TRUE(root_logger().handlers().empty());
    logger_.error("after shutdown");
    // Long enough for a forgotten pass to show itself; the second shutdown after it must find
    // nothing to do.
    loop_->advance(5000);
    shutdown_logging_system();
    EXPECT_EQ(console_messages(), expected);
}

TEST_F(LoggingSystemTest, ShutdownDeliversEveryQueuedRecordAndANewSetUpStartsAfresh) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    // With the two set-up notes 122 records are waiting, which makes batches of 50, 50 and 22, all
    // at time 0.
    for (int i = 0; i < 120; ++i) logger_.info("old {}", i);
    shutdown_logging_system();
    // The last passes take the queue in batches, as any pass does, until it is empty.
    const auto first_run = joined({INIT_MESSAGE, VIEW_ADDED_MESSAGE}, numbered("old", 0, 120));
    EXPECT_EQ(console_messages(), first_run);
    EXPECT_EQ(view->shown(), first_run);
    EXPECT_EQ(view->flushes(), (std::vector<Flush>{{0, 50}, {0, 50}, {0, 22}}));

    setup_basic_logging(loop_, LOGGING_CONFIG);
    ASSERT_TRUE(logging_system_active());
    logger_.info("new");
    loop_->advance(200);
    // No view is attached this time, so just the set-up note precedes "new"; the console still
    // holds the lines of the first run.
    EXPECT_EQ(console_messages(), joined(first_run, {INIT_MESSAGE, "new"}));
    // One waiting pass means that the first run left none of its own on the loop.
    EXPECT_EQ(loop_->pending(), 1U);
}

TEST_F(LoggingSystemTest, SecondSetUpWhileActiveChangesNothing) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    auto other_loop = std::make_shared<ManualEventLoop>();
    // Differs from the active configuration in the values checked below, so any of them taken over
    // would show.
    LoggingConfig other = LOGGING_CONFIG;
    other.format = "%(message)s";
    other.default_root_level = "ERROR";
    other.enable_console = false;

    setup_basic_logging(other_loop, other);

    EXPECT_EQ(root_logger().level(), Level::DEBUG);
    // The queue is the one handler on the root; a second one would deliver records twice.
    EXPECT_EQ(root_logger().handlers().size(), 1U);
    EXPECT_EQ(other_loop->pending(), 0U);
    EXPECT_EQ(base_formatter().format_text(), LOGGING_CONFIG.format);
    loop_->advance(200);
    EXPECT_EQ(console_lines(), (std::vector<std::string>{INIT_LINE}));
}

TEST_F(LoggingSystemTest, SetUpAppliesTheConfiguration) {
    // Put on the root directly, not through add_log_view_handler, to see that set-up clears the
    // root's handlers.
    auto stray = std::make_shared<RecordingView>(*loop_);
    root_logger().add_handler(stray);
    LoggingConfig config = LOGGING_CONFIG;
    config.format = "%(levelname)s:%(message)s";
    config.default_root_level = "WARNING";
    config.enable_console = false;

    setup_basic_logging(loop_, config);
    const auto view = attach_view();
    logger_.info("below the root level");
    logger_.warning("shown");
    loop_->advance(200);

    // The root keeps only the queue: a handler attached before set-up sees nothing of it.
    EXPECT_EQ(root_logger().handlers().size(), 1U);
    EXPECT_EQ(root_logger().level(), Level::WARNING);
    EXPECT_EQ(stray->handled(), 0U);
    EXPECT_TRUE(console_lines().empty());
    // The note about the view is at INFO, below the root level, too.
    EXPECT_EQ(view->shown(), (std::vector<std::string>{"shown"}));
    EXPECT_EQ(base_formatter().format_text(), config.format);

    // Needed before the next set-up, which would change nothing while the system is active.
    shutdown_logging_system();
    // Level names are matched in upper case, so this is no known name and the root falls back to
    // DEBUG instead of keeping WARNING.
    config.default_root_level = "verbose";
    setup_basic_logging(loop_, config);
    EXPECT_EQ(root_logger().level(), Level::DEBUG);
}

TEST_F(LoggingSystemTest, NewLogViewReplacesAndClosesTheOldOne) {
    const auto before_setup = std::make_shared<RecordingView>(*loop_);
    // The system is not set up yet, so this view is not taken: at the end it has seen no pass and
    // was not closed either.
    add_log_view_handler(before_setup, LOGGING_CONFIG);

    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto first = attach_view();
    // Replaces the first view before any pass has run. Records go to whichever view is attached
    // when the pass runs, so the second one gets both notes and the first nothing.
    const auto second = attach_view();
    logger_.info("x");
    loop_->advance(200);

    EXPECT_TRUE(first->closed());
    EXPECT_TRUE(first->shown().empty());
    EXPECT_EQ(second->shown(), (std::vector<std::string>{INIT_MESSAGE, VIEW_ADDED_MESSAGE, VIEW_ADDED_MESSAGE, "x"}));

    StdoutCapture out;
    // A null view takes the old one away and closes it; the single line on standard output tells
    // about it.
    add_log_view_handler(nullptr, LOGGING_CONFIG);
    const std::string printed = out.finish();
    EXPECT_TRUE(second->closed());
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

    loop_->advance(200);
    // The one flush is from before the removal: later passes leave the removed view alone.
    EXPECT_EQ(second->flushes().size(), 1U);
    EXPECT_TRUE(before_setup->flushes().empty());
    EXPECT_FALSE(before_setup->closed());
}

TEST_F(LoggingSystemTest, FailuresInAPassAreReportedAndLaterRecordsStayQueued) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    loop_->advance(200);
    view->explode_on("explode");
    logger_.info("a");
    logger_.info("explode");
    logger_.info("b");

    StdoutCapture out;
    loop_->advance(200);
    // The error is printed on standard output rather than logged.
    EXPECT_EQ(out.finish(), "Error in log processing queue: boom\n");
    // "explode" is there because the console gets a record before the view does. "b" is missing
    // because the exception ended the pass with it still in the queue.
    EXPECT_EQ(console_messages(), (std::vector<std::string>{INIT_MESSAGE, VIEW_ADDED_MESSAGE, "a", "explode"}));

    // The next pass takes "b", writes it to the console and hands it to the view, whose flush then
    // fails.
    view->fail_next_flush();
    StdoutCapture flush_out;
    loop_->advance(200);
    const std::string flush_printed = flush_out.finish();
    EXPECT_EQ(std::count(flush_printed.begin(), flush_printed.end(), '\n'), 1) << flush_printed;
    EXPECT_EQ(console_messages().back(), "b");

    // The pass goes on after both failures.
    EXPECT_EQ(loop_->pending(), 1U);
    loop_->advance(200);
    // "b" had stayed pending in the view through the failed flush and is shown by the next one.
    // "explode" does not come back, as the view threw before keeping it.
    EXPECT_EQ(view->shown(), (std::vector<std::string>{INIT_MESSAGE, VIEW_ADDED_MESSAGE, "a", "b"}));
}

TEST_F(LoggingSystemTest, NoPassOnceTheLoopIsGoneButShutdownStillDrains) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    std::weak_ptr<ManualEventLoop> weak = loop_;
    // Gives up the fixture's reference. That the loop is gone afterwards shows that neither the
    // system nor the wall clock keeps it alive.
    loop_.reset();
    ASSERT_TRUE(weak.expired());
    logger_.info("late");

    // With no loop left to run a pass, shutdown itself takes the records out and writes them.
    shutdown_logging_system();
    EXPECT_EQ(console_messages(), (std::vector<std::string>{INIT_MESSAGE, "late"}));
}

// --- The queue's bound ---

std::string dropped_notice(std::size_t count) {
    // Gives "1 log record dropped" but "2500 log records dropped".
    return fmt::format("{} log record{} dropped", count, count == 1 ? "" : "s");
}

// Advances the passes until the view has taken everything queued (with a generous bound).
void drain(ManualEventLoop& loop, const RecordingView& view, std::size_t expected_shown) {
    // Stops as soon as the expected number is shown. The bound of 1000 passes makes a missing
    // record fail the test's comparison instead of looping for ever.
    for (int pass = 0; pass < 1000 && view.shown().size() < expected_shown; ++pass) loop.advance(200);
}

TEST_F(LoggingSystemTest, FloodBeyondTheBoundIsDroppedCountedAndReportedWhereItHappened) {
    struct Case {
        const char* what;
        std::size_t logged;
        std::optional<std::string> notice;  // none when everything fitted
    };
    // Before the flood the queue is empty: it takes exactly its capacity.
    const Case cases[] = {
        {"exactly the capacity", LOG_QUEUE_CAPACITY, std::nullopt},
        {"one more than fits", LOG_QUEUE_CAPACITY + 1, dropped_notice(1)},
        {"a flood", LOG_QUEUE_CAPACITY + 2500, dropped_notice(2500)},
    };
    // The cases share one loop whose time runs on, so pass times are measured from start_ms and
    // the system is set up anew for each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shutdown_logging_system();
        const std::int64_t start_ms = loop_->now_ms();
        setup_basic_logging(loop_, LOGGING_CONFIG);
        const auto view = attach_view();
        // Empties the queue of the two set-up notes, so the full capacity is free for the flood.
        loop_->advance(200);
        ASSERT_EQ(view->shown(), (std::vector<std::string>{INIT_MESSAGE, VIEW_ADDED_MESSAGE}));

        for (std::size_t i = 0; i < c.logged; ++i) logger_.warning("flood {}", i);
        // The passes go on at their usual pace; the count is reported as soon as there is room for
        // it, without waiting for the next record, and a record logged after it comes after it.
        std::vector<std::string> expected =
            joined({INIT_MESSAGE, VIEW_ADDED_MESSAGE}, numbered("flood", 0, static_cast<int>(LOG_QUEUE_CAPACITY)));
        // The notice takes its place behind the records that fitted, which is where the loss
        // happened.
        if (c.notice) expected.push_back(*c.notice);
        drain(*loop_, *view, expected.size());
        EXPECT_EQ(view->shown(), expected);
        logger_.info("calm again");
        expected.push_back("calm again");
        loop_->advance(200);

        EXPECT_EQ(view->shown(), expected);
        // Flush 0 took the set-up notes at 200 ms; flush 1 is the first one of the flood and takes
        // a full batch at the usual pace.
        EXPECT_EQ(view->flushes()[1], (Flush{start_ms + 400, LOG_BATCH_SIZE}));
    }
}

TEST_F(LoggingSystemTest, ARecordTakenAfterADropComesAfterTheCount) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    loop_->advance(200);
    // Fills the queue to the last place, so the next two records are lost.
    for (std::size_t i = 0; i < LOG_QUEUE_CAPACITY; ++i) logger_.info("fill {}", i);
    logger_.error("lost 1");
    logger_.error("lost 2");
    loop_->advance(200);  // one batch out: the count goes in, then what comes next
    logger_.error("kept");
    // Two set-up notes, the records that filled the queue, the notice and "kept".
    drain(*loop_, *view, 2 + LOG_QUEUE_CAPACITY + 2);

    const auto& shown = view->shown();
    ASSERT_EQ(shown.size(), 2 + LOG_QUEUE_CAPACITY + 2);
    // The number is written out and fits a capacity of 1000, counted from 0; it has to change
    // together with LOG_QUEUE_CAPACITY.
    EXPECT_EQ(shown[shown.size() - 3], "fill 999");
    EXPECT_EQ(shown[shown.size() - 2], dropped_notice(2));
    EXPECT_EQ(shown.back(), "kept");
    EXPECT_EQ(console_messages(), shown);
}

TEST_F(LoggingSystemTest, ShutdownDuringAFloodDeliversEveryRecordTakenAndTheCount) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();  // the two set-up notes take two places
    // Two places are already taken, so the last 40 + 2 = 42 records are lost. At a capacity of
    // 1000, "flood 0" to "flood 997" are kept.
    for (std::size_t i = 0; i < LOG_QUEUE_CAPACITY + 40; ++i) logger_.warning("flood {}", i);

    // No pass has run, so the queue is still full and the notice has had no room. Shutdown has to
    // add it after draining.
    shutdown_logging_system();

    const auto expected = joined(
        joined({INIT_MESSAGE, VIEW_ADDED_MESSAGE}, numbered("flood", 0, static_cast<int>(LOG_QUEUE_CAPACITY) - 2)),
        {dropped_notice(42)});
    EXPECT_EQ(view->shown(), expected);
    EXPECT_EQ(console_messages(), expected);
    const auto notice_line = console_lines().back();
    // The notice is a warning from the logging system's own logger, whose name is longer than its
    // column and so gets no padding.
    EXPECT_EQ(notice_line, "[WARNING ] target_simulator.utils.logger : " + dropped_notice(42));
}

// --- Records logged before set-up ---

TEST_F(LoggingSystemTest, RecordsHeldBeforeSetUpComeFirstInOrderAtTheConsoleAndTheView) {
    hold_records_until_setup();
    get_logger("target_simulator.gui.main_view").info("MainView initialized successfully.");
    // Joined at once, so this record is surely the second one although it comes from another
    // thread.
    std::thread([] { get_logger("target_simulator.core.sfp_communicator").error("from a worker"); }).join();
    // The JSON text is passed as an argument because its braces would be read as placeholders in
    // the format string.
    logger_.warning("Skipping invalid target data: {}", "{\"target_id\": 99}");
    logger_.debug("detail");
    hold_records_until_setup();  // a second call keeps what is held

    EXPECT_TRUE(console_lines().empty());
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    logger_.info("after set-up");
    // Set-up takes over the held records but does not write them; like any others they wait for
    // the first pass.
    EXPECT_TRUE(console_lines().empty());
    loop_->advance(200);

    const std::vector<std::string> expected{"MainView initialized successfully.",
                                            "from a worker",
                                            "Skipping invalid target data: {\"target_id\": 99}",
                                            "detail",
                                            INIT_MESSAGE,
                                            VIEW_ADDED_MESSAGE,
                                            "after set-up"};
    EXPECT_EQ(console_messages(), expected);
    EXPECT_EQ(view->shown(), expected);
    EXPECT_EQ(console_lines()[1], "[ERROR   ] target_simulator.core.sfp_communicator : from a worker");
    // What held the records has made way for the queue and does not stay on the root beside it.
    EXPECT_EQ(root_logger().handlers().size(), 1U);
}

TEST_F(LoggingSystemTest, HeldRecordsBeyondTheBoundAreCountedAndReported) {
    hold_records_until_setup();
    for (std::size_t i = 0; i < LOG_QUEUE_CAPACITY + 5; ++i) logger_.info("early {}", i);
    // The queue is still full at set-up: its own two notes are counted with the others.
    setup_basic_logging(loop_, LOGGING_CONFIG);
    const auto view = attach_view();
    // 5 early records and the two set-up notes found no room, which makes 7.
    auto expected = joined(numbered("early", 0, static_cast<int>(LOG_QUEUE_CAPACITY)), {dropped_notice(7)});
    drain(*loop_, *view, expected.size());
    // Logged once the queue has been drained, so it is taken and stands after the notice.
    logger_.info("late");
    loop_->advance(200);
    expected.push_back("late");

    EXPECT_EQ(view->shown(), expected);
    EXPECT_EQ(console_messages(), expected);
}

TEST_F(LoggingSystemTest, HeldRecordsGoToTheConsoleWhenTheProgramEndsWithoutSetUp) {
    root_logger().set_level(Level::INFO);
    hold_records_until_setup();
    // Held records are filtered by the level in force when they are logged, so this one is not
    // kept at all.
    logger_.debug("below the root level");
    logger_.warning("settings could not be read");
    logger_.info("second");

    // Writes at once and needs no loop, in the same line format as a pass.
    write_held_records_to_console();

    EXPECT_EQ(console_lines(), (std::vector<std::string>{
                                   "[WARNING ] lst.console               : settings could not be read",
                                   "[INFO    ] lst.console               : second",
                               }));
    // Nothing is held any more, and a later set-up starts with an empty queue.
    EXPECT_TRUE(root_logger().handlers().empty());
    logger_.error("after the end");
    // Would repeat the two lines, or add the one above, if anything were still held.
    write_held_records_to_console();
    setup_basic_logging(loop_, LOGGING_CONFIG);
    loop_->advance(200);
    EXPECT_EQ(console_messages(), (std::vector<std::string>{"settings could not be read", "second", INIT_MESSAGE}));
}

TEST_F(LoggingSystemTest, HoldingAfterSetUpOrWritingWhileActiveChangesNothing) {
    setup_basic_logging(loop_, LOGGING_CONFIG);
    hold_records_until_setup();
    // While the system is active the queue belongs to the passes, so this must not write "still
    // queued" early.
    write_held_records_to_console();
    logger_.info("still queued");
    EXPECT_TRUE(console_lines().empty());
    loop_->advance(200);
    EXPECT_EQ(console_messages(), (std::vector<std::string>{INIT_MESSAGE, "still queued"}));
    EXPECT_EQ(root_logger().handlers().size(), 1U);
}

// --- Saved levels ---

constexpr const char* PREFS_LOGGERS[] = {"lsp.alpha", "lsp.beta", "lsp.gamma"};

// Works on logger levels alone, without queue, console or loop.
class SavedLevelsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        // reset() covers the three children; their parent gets a level in one test and would pass
        // it on to later ones.
        get_logger("lsp").set_level(Level::NOTSET);
    }

    static void reset() {
        for (const char* name : PREFS_LOGGERS) get_logger(name).set_level(Level::NOTSET);
    }
    // Gives own levels, not inherited ones, so NOTSET means that nothing was applied. The order is
    // that of PREFS_LOGGERS, which the expected lists follow: alpha, beta, gamma.
    static std::vector<Level> own_levels() {
        std::vector<Level> levels;
        for (const char* name : PREFS_LOGGERS) levels.push_back(get_logger(name).level());
        return levels;
    }

    TempDir dir_;
};

TEST_F(SavedLevelsTest, PrefsFileWinsOverSettingsAndOnlyKnownLevelNamesApply) {
    // Names just gamma, so CRITICAL on gamma shows that the general settings were used.
    const char* settings_with_gamma = R"({"logger_panel": {"saved_levels": {"lsp.gamma": "CRITICAL"}}})";
    struct Case {
        const char* what;
        // nullopt means that there is no file, which differs from a file with unusable content.
        std::optional<std::string> prefs_file;
        const char* general_settings;
        std::vector<Level> expected;  // alpha, beta, gamma
    };
    const Level N = Level::NOTSET;
    // The settings count only if the prefs file does not exist. A file that is there but broken,
    // empty of levels or of the wrong shape still shuts them out, leaving the levels at NOTSET. In
    // the deeply nested case alpha stays unset although its entry comes before the 100000
    // brackets, so nothing is applied from a file that is refused later on.
    const Case cases[] = {
        {"prefs file applies, settings ignored",
         R"({"saved_levels": {"lsp.alpha": "WARNING", "lsp.beta": "ERROR"}, "last_selected": "lsp.beta"})",
         settings_with_gamma,
         {Level::WARNING, Level::ERROR, N}},
        {"no prefs file: settings apply", std::nullopt, settings_with_gamma, {N, N, Level::CRITICAL}},
        {"prefs file without saved_levels applies nothing",
         R"({"last_selected": "lsp.alpha"})",
         settings_with_gamma,
         {N, N, N}},
        {"unknown level names and non-text values are skipped",
         R"({"saved_levels": {"lsp.alpha": "debug", "lsp.beta": 10, "lsp.gamma": "INFO"}})",
         "{}",
         {N, N, Level::INFO}},
        {"unreadable prefs file applies nothing",
         "{\"saved_levels\": {\"lsp.alpha\": ",
         settings_with_gamma,
         {N, N, N}},
        {"prefs file not an object", R"(["lsp.alpha", "DEBUG"])", settings_with_gamma, {N, N, N}},
        {"prefs file nested deeper than any is refused whole",
         R"({"saved_levels": {"lsp.alpha": "DEBUG"}, "x": )" + std::string(100000, '[') + std::string(100000, ']') +
             "}",
         settings_with_gamma,
         {N, N, N}},
        {"saved_levels not an object", R"({"saved_levels": [["lsp.alpha", "DEBUG"]]})", settings_with_gamma, {N, N, N}},
        {"logger_panel not an object", std::nullopt, R"({"logger_panel": "lsp.alpha"})", {N, N, N}},
        {"settings saved_levels not an object",
         std::nullopt,
         R"({"logger_panel": {"saved_levels": "DEBUG"}})",
         {N, N, N}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Levels stay on the loggers from one case to the next, so they are cleared before each.
        reset();
        const auto prefs_path = dir_ / LOGGER_PREFS_FILENAME;
        // Takes away the file of the previous case; removing a file that is not there is no error.
        std::filesystem::remove(prefs_path);
        if (c.prefs_file) write_file(prefs_path, *c.prefs_file);

        // ordered_json keeps the members in the order they are written, unlike the default json
        // type, which sorts them by key.
        EXPECT_NO_THROW(apply_saved_logger_levels(prefs_path, nlohmann::ordered_json::parse(c.general_settings)));
        EXPECT_EQ(own_levels(), c.expected);
    }
}

TEST_F(SavedLevelsTest, AppliedInFileOrderSoAChildCanDifferFromItsParent) {
    const auto prefs_path = dir_ / LOGGER_PREFS_FILENAME;
    write_file(prefs_path, R"({"saved_levels": {"lsp": "ERROR", "lsp.alpha": "DEBUG"}})");
    apply_saved_logger_levels(prefs_path, nlohmann::ordered_json::object());
    EXPECT_EQ(get_logger("lsp.alpha").effective_level(), Level::DEBUG);
    // beta has no entry of its own and takes ERROR from "lsp", while alpha's own DEBUG wins over
    // it.
    EXPECT_EQ(get_logger("lsp.beta").effective_level(), Level::ERROR);
}

TEST_F(SavedLevelsTest, StoreGivesThePrefsFolderAndTheGeneralSettings) {
    // The saved levels stand inside "general" here, whereas the other overload is handed the
    // content of that part directly.
    write_file(dir_ / "settings.json", R"({"general": {"logger_panel": {"saved_levels": {"lsp.beta": "ERROR"}}}})");
    const ConfigManager store(dir_.path(), "settings.json", "scenarios.json");

    apply_saved_logger_levels(store);
    EXPECT_EQ(own_levels(), (std::vector<Level>{Level::NOTSET, Level::ERROR, Level::NOTSET}));

    // Clears beta, so its NOTSET at the end shows that the settings no longer count once a prefs
    // file exists.
    reset();
    write_file(dir_ / LOGGER_PREFS_FILENAME, R"({"saved_levels": {"lsp.alpha": "CRITICAL"}})");
    // The same store object is used although the file was written after it was made, so the file
    // is looked for at each call.
    apply_saved_logger_levels(store);
    EXPECT_EQ(own_levels(), (std::vector<Level>{Level::CRITICAL, Level::NOTSET, Level::NOTSET}));
}

}  // namespace
}  // namespace rts::logging
