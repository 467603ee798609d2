/*
 * Exercises two event loops: one whose clock moves when the test advances it, and one that runs
 * calls on its own thread. The manual tests schedule calls that append a name and the loop's time
 * to a shared list, so one comparison covers order, due time and what did not run. The threaded
 * tests use real delays and wait on futures for up to five seconds, or use run_sync to read plain
 * variables after the loop thread has written them.
 */
#include "utils/event_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {

using namespace std::chrono_literals;

// Equality covers the time as well as the name, so a call that ran in the right order but at the
// wrong moment still fails the comparison.
struct Call {
    std::string name;
    std::int64_t at_ms;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints a failed comparison
// as "a10@10" rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << call.name << "@" << call.at_ms;
}

// --- ManualEventLoop ---

class ManualEventLoopTest : public ::testing::Test {
protected:
    // The returned call reads the clock when it runs, not when it is scheduled, so the list shows
    // the time the loop gave it. The name is captured by value because the argument is often a
    // temporary.
    std::function<void()> note(const std::string& name) {
        return [this, name] { calls_.push_back({name, loop_.now_ms()}); };
    }

    ManualEventLoop loop_;
    std::vector<Call> calls_;
};

TEST_F(ManualEventLoopTest, RunsCallsInDueOrderThenScheduleOrderAtTheirDueTime) {
    loop_.call_later(30, note("c30"));
    loop_.call_later(10, note("a10"));
    loop_.call_later(20, note("b20"));
    loop_.call_later(10, note("a10-second"));
    // A negative delay is due at once: it runs at 0 and keeps its place ahead of the post made
    // after it.
    loop_.call_later(-5, note("negative"));
    loop_.post(note("posted"));

    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(loop_.pending(), 6U);
    loop_.run_due();
    EXPECT_EQ(calls_, (std::vector<Call>{{"negative", 0}, {"posted", 0}}));
    EXPECT_EQ(loop_.now_ms(), 0);

    // The clock goes to 15 and then to 115, yet each call sees its own due time: "b20" records 20
    // although the second advance ends far beyond it.
    loop_.advance(15);
    loop_.advance(100);
    EXPECT_EQ(calls_, (std::vector<Call>{
                          {"negative", 0}, {"posted", 0}, {"a10", 10}, {"a10-second", 10}, {"b20", 20}, {"c30", 30}}));
    EXPECT_EQ(loop_.now_ms(), 115);
    EXPECT_EQ(loop_.pending(), 0U);
}

TEST_F(ManualEventLoopTest, AdvanceStopsAtItsEndAndLaterCallsWait) {
    loop_.call_later(100, note("late"));
    loop_.advance(99);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(loop_.now_ms(), 99);
    loop_.advance(1);
    EXPECT_EQ(calls_, (std::vector<Call>{{"late", 100}}));
}

TEST_F(ManualEventLoopTest, CancelForgetsAPendingCallAndIgnoresOtherIds) {
    const auto dropped = loop_.call_later(10, note("dropped"));
    const auto kept = loop_.call_later(10, note("kept"));
    loop_.cancel(dropped);
    loop_.cancel(dropped);
    loop_.cancel(12345);
    EXPECT_EQ(loop_.pending(), 1U);
    loop_.advance(10);
    loop_.cancel(kept);  // already ran
    EXPECT_EQ(calls_, (std::vector<Call>{{"kept", 10}}));
}

TEST_F(ManualEventLoopTest, CallsScheduledFromACallRunInTheSameAdvanceWhenDue) {
    // The outer call runs at 10 and adds calls due at 10, 15 and 60. An advance to 20 has to pick
    // up the first two while it is under way, with "twelve" between them, and leave the third
    // pending.
    loop_.call_later(10, [this] {
        note("first")();
        loop_.post(note("posted-inside"));
        loop_.call_later(5, note("five-later"));
        loop_.call_later(50, note("beyond"));
    });
    EXPECT_NE(loop_.call_later(12, note("twelve")), 0U);

    loop_.advance(20);
    EXPECT_EQ(calls_, (std::vector<Call>{{"first", 10}, {"posted-inside", 10}, {"twelve", 12}, {"five-later", 15}}));
    EXPECT_EQ(loop_.pending(), 1U);
    loop_.advance(40);
    EXPECT_EQ(calls_.back(), (Call{"beyond", 60}));
}

TEST_F(ManualEventLoopTest, CallCanCancelAnotherDueInTheSameAdvance) {
    // Captured by reference because the id exists only after the second call_later; it is set
    // before advance lets the first call read it.
    EventLoop::TimerId victim = 0;
    loop_.call_later(5, [this, &victim] {
        note("canceller")();
        loop_.cancel(victim);
    });
    victim = loop_.call_later(6, note("victim"));
    loop_.advance(10);
    EXPECT_EQ(calls_, (std::vector<Call>{{"canceller", 5}}));
}

// --- ThreadEventLoop ---

TEST(ThreadEventLoop, RunsCallsOnItsOwnThreadInDueOrder) {
    ThreadEventLoop loop;
    std::vector<std::string> order;  // only touched on the loop thread
    std::promise<std::thread::id> last;
    auto done = last.get_future();

    // Scheduled from the loop thread, so none can start before all are queued.
    loop.run_sync([&] {
        // Scheduled longest delay first, so running in schedule order would give a different list.
        loop.call_later(400, [&] {
            order.push_back("400");
            last.set_value(std::this_thread::get_id());
        });
        loop.call_later(250, [&] { order.push_back("250"); });
        loop.post([&] { order.push_back("post-1"); });
        loop.post([&] { order.push_back("post-2"); });
        loop.call_later(50, [&] {
            order.push_back("50");
            loop.post([&] { order.push_back("posted-by-50"); });
        });
    });

    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
    // Reading the list on the loop thread needs no lock, and this call also waits until the one
    // that set the promise has finished.
    loop.run_sync([&] {
        EXPECT_TRUE(loop.in_loop_thread());
        EXPECT_EQ(order, (std::vector<std::string>{"post-1", "post-2", "50", "posted-by-50", "250", "400"}));
    });
    EXPECT_FALSE(loop.in_loop_thread());
}

TEST(ThreadEventLoop, CancelledCallNeverRuns) {
    ThreadEventLoop loop;
    std::atomic<bool> cancelled_ran{false};
    std::promise<void> marker;
    const auto id = loop.call_later(40, [&] { cancelled_ran = true; });
    loop.cancel(id);
    // Due after the cancelled call would have been, so when the marker arrives a call that had
    // survived would already have set the flag.
    loop.call_later(80, [&] { marker.set_value(); });
    ASSERT_EQ(marker.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(cancelled_ran);
}

TEST(ThreadEventLoop, RunSyncWaitsForTheCallAndRunsAtOnceFromTheLoopThread) {
    ThreadEventLoop loop;
    int value = 0;
    std::thread::id ran_on;
    loop.run_sync([&] {
        ran_on = std::this_thread::get_id();
        // Nested: already on the loop thread, so it runs now instead of waiting for itself.
        loop.run_sync([&] { value = 41; });
        ++value;
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ThreadEventLoop, StopDropsPendingCallsAndReleasesWhatTheyHold) {
    auto loop = std::make_unique<ThreadEventLoop>();
    auto held = std::make_shared<int>(7);
    std::atomic<bool> ran{false};
    // The closure holds the second reference, and ten seconds is long enough that only stop can
    // end it within the test.
    loop->call_later(10'000, [held, &ran] { ran = true; });
    EXPECT_EQ(held.use_count(), 2);

    loop->stop();
    EXPECT_EQ(held.use_count(), 1);
    // A stopped loop refuses the call and returns 0, an id that the manual test above expects no
    // accepted call to get.
    EXPECT_EQ(loop->call_later(0, [&ran] { ran = true; }), 0U);
    bool sync_ran = false;
    loop->run_sync([&] { sync_ran = true; });  // returns instead of waiting forever
    EXPECT_FALSE(sync_ran);
    loop->stop();
    loop.reset();
    EXPECT_FALSE(ran);
}

// Releases the loop it owns, then signals; either while the call runs or when the loop drops it.
struct LastOwner {
    std::shared_ptr<ThreadEventLoop> loop;
    std::promise<void> released;
    void release() {
        // The loop goes before the promise is set, so a thread woken by the future can rely on the
        // weak pointer having expired.
        loop.reset();
        released.set_value();
    }
};

TEST(ThreadEventLoop, LoopReleasedByItsOwnCallEndsCleanly) {
    for (const bool release_inside_call : {true, false}) {
        SCOPED_TRACE(release_inside_call ? "released by the call" : "released with the call");
        auto owner = std::make_shared<LastOwner>();
        owner->loop = std::make_shared<ThreadEventLoop>();
        std::weak_ptr<ThreadEventLoop> weak = owner->loop;
        auto done = owner->released.get_future();
        // A plain reference, so the test does not count as an owner; it is used only before the
        // gate opens, while the loop surely lives.
        ThreadEventLoop& loop = *owner->loop;

        // The call waits until this thread is done with the loop.
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        if (release_inside_call) {
            loop.post([owner, opened] {
                opened.wait();
                owner->release();
            });
        } else {
            // The call keeps the only reference to the owner; it goes when the loop is done with it.
            auto guard = std::shared_ptr<void>(nullptr, [owner](void*) { owner->release(); });
            // The guard points at nothing, but its deleter still runs when the last copy is
            // destroyed. The local copy ends with this block, which leaves the one in the call.
            loop.post([guard, opened] { opened.wait(); });
        }
        // Dropped before the gate opens, so the closure's side alone keeps the owner alive when
        // the release happens.
        owner.reset();
        gate.set_value();

        ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace rts
