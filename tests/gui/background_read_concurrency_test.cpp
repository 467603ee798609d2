// Reads on a worker thread for a window: the outcome reaches the GUI thread, a stopped or replaced
// read delivers nothing and is waited for, a failure thrown by the work arrives as a failed outcome,
// and the progress the work reports is what the window sees.

#include "gui/analysis/background_read.hpp"

#include "support/qt_app.hpp"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace rts {
namespace {

using Outcome = AnalysisOutcome<int>;

// Checks the hand-over between a worker thread and the GUI thread, using work that either returns
// at once or spins until it is stopped. Outcomes are delivered only while the test thread
// processes events, so a test waits by running the event loop when it expects a delivery, and
// flushes the queue before claiming there was none. Atomic flags set by the work show how far the
// thread got, and so whether stopping, restarting or destroying a read really waited for it.
class BackgroundReadTest : public ::testing::Test {
protected:
    // Delivery goes through Qt's event queue, so the application object has to exist before the
    // first read starts.
    static void SetUpTestSuite() { testing::qt_app(); }

    // Work that reads "blocks" until it is told to stop, then fails as a stopped read does.
    static std::function<Outcome(ReadTracker&)> endless_work(std::atomic<bool>& started, std::atomic<bool>& ended) {
        // The flags are captured by reference and written from the worker, so they must outlive
        // the thread.
        return [&started, &ended](ReadTracker& tracker) {
            started = true;
            while (tracker.on_bytes_read(1)) std::this_thread::yield();
            // Reached only once on_bytes_read() has returned false, so a true value proves that
            // the work noticed the stop and left its loop.
            ended = true;
            return Outcome::failure(READ_CANCELLED);
        };
    }

    QObject context;
};

TEST_F(BackgroundReadTest, TheOutcomeArrivesOnTheGuiThread) {
    BackgroundRead read(&context);
    std::thread::id worker;
    std::thread::id delivered_on;
    std::optional<int> delivered;
    read.start<int>(
        [&](ReadTracker&) {
            worker = std::this_thread::get_id();
            return Outcome::success(42);
        },
        [&](Outcome outcome) {
            delivered_on = std::this_thread::get_id();
            delivered = outcome.value();
        });
    // No events have been processed since the start, so the read still counts as running even if
    // the worker has already finished.
    EXPECT_TRUE(read.running());
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, 42);
    EXPECT_EQ(delivered_on, std::this_thread::get_id());
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(read.running());
}

TEST_F(BackgroundReadTest, AStoppedReadIsWaitedForAndDeliversNothing) {
    BackgroundRead read(&context);
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    bool delivered = false;
    read.start<int>(endless_work(started, ended), [&](Outcome) { delivered = true; });
    // Stopping before the work has begun would prove nothing, as `ended` might never be set. The
    // flag comes straight from the worker, so no events are needed here.
    ASSERT_TRUE(testing::wait_until([&] { return started.load(); }));
    read.stop();
    EXPECT_TRUE(ended.load()) << "stop() returns once the thread is done";
    EXPECT_FALSE(read.running());
    // Gives an outcome posted by mistake the chance to arrive; without this the check below would
    // pass for want of processing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST_F(BackgroundReadTest, AnotherStartStopsTheReadUnderWayAndOnlyTheLatestIsDelivered) {
    BackgroundRead read(&context);
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::vector<std::string> delivered;
    read.start<int>(endless_work(started, ended), [&](Outcome) { delivered.push_back("first"); });
    ASSERT_TRUE(testing::wait_until([&] { return started.load(); }));
    read.start<int>([](ReadTracker&) { return Outcome::success(2); },
                    [&](Outcome outcome) { delivered.push_back("second " + std::to_string(outcome.value())); });
    // Already true when the second start() returns, so the first thread was waited for and the two
    // never overlap.
    EXPECT_TRUE(ended.load());
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !read.running(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, (std::vector<std::string>{"second 2"}));
}

TEST_F(BackgroundReadTest, AFailureThrownByTheWorkArrivesAsAFailedOutcome) {
    BackgroundRead read(&context);
    std::optional<std::string> error;
    // The return type is spelled out because a body that only throws would be deduced as void.
    read.start<int>([](ReadTracker&) -> Outcome { throw std::runtime_error("the disk went away"); },
                    [&](Outcome outcome) { error = outcome.ok() ? "" : outcome.error(); });
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return error.has_value(); }));
    EXPECT_EQ(*error, "the disk went away");
}

TEST_F(BackgroundReadTest, DestroyingTheReadMidWayStopsItsThreadFirst) {
    // Declared outside the block, so the worker can still write to them while the read's
    // destructor waits for it.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    bool delivered = false;
    {
        BackgroundRead read(&context);
        read.start<int>(endless_work(started, ended), [&](Outcome) { delivered = true; });
        ASSERT_TRUE(testing::wait_until([&] { return started.load(); }));
    }
    EXPECT_TRUE(ended.load());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
}

TEST_F(BackgroundReadTest, TheProgressReportedIsTheProgressShown) {
    BackgroundRead read(&context);
    EXPECT_EQ(read.fraction(), 0.0);
    // Holds the worker at 50 of 200 bytes until the test has seen that state; otherwise the
    // fraction could pass 0.25 unnoticed.
    std::atomic<bool> release{false};
    bool delivered = false;
    read.start<int>(
        [&](ReadTracker& tracker) {
            tracker.set_total_bytes(200);
            tracker.on_bytes_read(50);
            while (!release && !tracker.stopped()) std::this_thread::yield();
            // A second pass over a file may read more than the total: it shows as complete.
            tracker.on_bytes_read(400);
            return Outcome::success(1);
        },
        [&](Outcome) { delivered = true; });
    // 50 / 200 is exactly 0.25 in binary, so comparing with == is sound.
    ASSERT_TRUE(testing::wait_until([&] { return read.fraction() == 0.25; }));
    EXPECT_EQ(read.bytes_read(), 50u);
    EXPECT_EQ(read.total_bytes(), 200u);
    release = true;
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return delivered; }));
    // In all 450 of 200 bytes were reported, a ratio of 2.25, which is capped at 1.
    EXPECT_EQ(read.fraction(), 1.0);
}

}  // namespace
}  // namespace rts
