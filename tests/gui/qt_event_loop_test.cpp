#include "gui/support/qt_event_loop.hpp"

#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "utils/logger.hpp"

#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rts {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int WAIT_LIMIT_MS = 5000;

class QtEventLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // Runs Qt's event loop until `done` holds; false when it never did.
    static bool run_until(const std::function<bool()>& done) { return QTest::qWaitFor(done, WAIT_LIMIT_MS); }
    static void run_for(int ms) { QTest::qWait(ms); }

    std::shared_ptr<QtEventLoop> loop = std::make_shared<QtEventLoop>();
};

TEST_F(QtEventLoopTest, RunsCallsOnTheGuiThreadInDueOrderAndNeverEarly) {
    struct Case {
        const char* name;
        int delay_ms;
    };
    // Equal delays run in the order they were scheduled.
    const std::vector<Case> cases = {{"c30", 30}, {"a0", 0}, {"b10", 10}, {"b0", 0}, {"d20", 20}, {"a10", 10}};

    std::vector<std::string> ran;
    std::map<std::string, double> late_by_ms;
    // When each call falls due, on the test's clock: a loaded machine may pause the test between
    // two schedules, and then a later schedule with a shorter delay can rightly fall due later.
    std::map<std::string, Clock::time_point> due;
    bool all_on_gui_thread = true;
    QThread* const gui_thread = QThread::currentThread();
    for (const Case& item : cases) {
        const auto scheduled = Clock::now();
        due[item.name] = scheduled + std::chrono::milliseconds(item.delay_ms);
        loop->call_later(item.delay_ms, [&, item, scheduled] {
            ran.push_back(item.name);
            late_by_ms[item.name] =
                std::chrono::duration<double, std::milli>(Clock::now() - scheduled).count() - item.delay_ms;
            all_on_gui_thread = all_on_gui_thread && QThread::currentThread() == gui_thread;
        });
    }
    EXPECT_TRUE(ran.empty()) << "nothing runs before Qt's event loop does";

    ASSERT_TRUE(run_until([&] { return ran.size() == cases.size(); }));
    EXPECT_TRUE(all_on_gui_thread);
    for (const auto& [name, late_ms] : late_by_ms) EXPECT_GE(late_ms, 0.0) << name << " ran before its delay";
    // Every call ran after each call that fell due clearly before it (a millisecond covers the time
    // between taking the test's clock and the loop's); among equal delays, in schedule order.
    const auto position = [&](const std::string& name) { return std::find(ran.begin(), ran.end(), name) - ran.begin(); };
    for (const auto& [earlier, earlier_due] : due) {
        for (const auto& [later, later_due] : due) {
            if (earlier_due + std::chrono::milliseconds(1) < later_due) {
                EXPECT_LT(position(earlier), position(later)) << earlier << " falls due before " << later;
            }
        }
    }
    EXPECT_LT(position("a0"), position("b0"));
    EXPECT_LT(position("b10"), position("a10"));
}

TEST_F(QtEventLoopTest, CancelledCallsNeverRunWhicheverThreadCancels) {
    for (const bool from_worker : {false, true}) {
        SCOPED_TRACE(from_worker ? "cancelled from a worker thread" : "cancelled on the GUI thread");
        std::vector<std::string> ran;
        const auto now_id = loop->call_later(0, [&] { ran.push_back("now"); });
        const auto soon_id = loop->call_later(10, [&] { ran.push_back("soon"); });
        loop->call_later(20, [&] { ran.push_back("kept"); });
        auto cancel_both = [&] {
            loop->cancel(now_id);
            loop->cancel(soon_id);
            // Ids that never existed, or were cancelled already, are ignored.
            loop->cancel(soon_id);
            loop->cancel(0);
            loop->cancel(987654);
        };
        if (from_worker) {
            std::thread(cancel_both).join();
        } else {
            cancel_both();
        }
        ASSERT_TRUE(run_until([&] { return !ran.empty(); }));
        run_for(40);
        EXPECT_EQ(ran, std::vector<std::string>{"kept"});
    }
}

TEST_F(QtEventLoopTest, CallCancelsAnotherCallThatIsAlreadyDue) {
    // The status bar's pattern: a new message cancels the clear of the previous one, which may be
    // due in the same instant.
    bool cancelled_ran = false;
    bool done = false;
    EventLoop::TimerId victim = 0;
    loop->post([&] { loop->cancel(victim); });
    victim = loop->call_later(0, [&] { cancelled_ran = true; });
    loop->call_later(5, [&] { done = true; });

    ASSERT_TRUE(run_until([&] { return done; }));
    EXPECT_FALSE(cancelled_ran);
}

TEST_F(QtEventLoopTest, PostsFromWorkerThreadsRunOnTheGuiThreadInEachThreadsOrder) {
    constexpr int WORKERS = 4;
    constexpr int POSTS_PER_WORKER = 200;
    std::vector<std::vector<int>> seen(WORKERS);
    std::atomic<int> off_gui_thread{0};
    QThread* const gui_thread = QThread::currentThread();

    std::vector<std::thread> workers;
    for (int worker = 0; worker < WORKERS; ++worker) {
        workers.emplace_back([&, worker] {
            for (int n = 0; n < POSTS_PER_WORKER; ++n) {
                loop->post([&, worker, n] {
                    if (QThread::currentThread() != gui_thread) ++off_gui_thread;
                    seen[worker].push_back(n);
                });
            }
        });
    }
    for (auto& worker : workers) worker.join();

    ASSERT_TRUE(run_until([&] {
        for (const auto& list : seen) {
            if (list.size() != POSTS_PER_WORKER) return false;
        }
        return true;
    }));
    EXPECT_EQ(off_gui_thread.load(), 0);
    for (int worker = 0; worker < WORKERS; ++worker) {
        for (int n = 0; n < POSTS_PER_WORKER; ++n) {
            ASSERT_EQ(seen[worker][n], n) << "worker " << worker;
        }
    }
}

TEST_F(QtEventLoopTest, EarlierCallFromAWorkerWakesALoopWaitingForALaterOne) {
    // The loop is asleep until a far call; a short one scheduled from another thread must not
    // wait for it.
    bool far_ran = false;
    bool near_ran = false;
    loop->call_later(60'000, [&] { far_ran = true; });
    run_for(10);
    std::thread([&] { loop->call_later(20, [&] { near_ran = true; }); }).join();

    EXPECT_TRUE(run_until([&] { return near_ran; }));
    EXPECT_FALSE(far_ran);
}

TEST_F(QtEventLoopTest, CallsPendingWhenTheLoopIsDestroyedNeverRun) {
    std::atomic<int> ran{0};
    loop->post([&] { ++ran; });
    loop->call_later(10, [&] { ++ran; });
    std::thread([&] { loop->call_later(5, [&] { ++ran; }); }).join();

    loop.reset();
    run_for(60);
    EXPECT_EQ(ran.load(), 0);
}

TEST_F(QtEventLoopTest, CallThatReleasesTheLastReferenceEndsTheLoopSafely) {
    // The last reference goes either in the call's body or with the call's own captures.
    for (const bool in_captures : {false, true}) {
        SCOPED_TRACE(in_captures ? "released with the captures" : "released by the body");
        bool first_ran = false;
        bool second_ran = false;
        std::shared_ptr<QtEventLoop> last = std::make_shared<QtEventLoop>();
        QtEventLoop& target = *last;
        if (in_captures) {
            target.post([&first_ran, held = std::move(last)] { first_ran = true; });
        } else {
            target.post([&] {
                first_ran = true;
                last.reset();
            });
        }
        target.post([&] { second_ran = true; });

        ASSERT_TRUE(run_until([&] { return first_ran; }));
        run_for(30);
        EXPECT_EQ(last, nullptr);
        EXPECT_FALSE(second_ran);
    }
}

TEST_F(QtEventLoopTest, CallsKeepRunningInsideANestedEventLoop) {
    // A call that opens a modal dialog runs a nested event loop; timers and hand-overs due
    // meanwhile run inside it, as they would for any other dialog.
    bool inner_ran = false;
    bool outer_done = false;
    loop->post([&] {
        QEventLoop nested;
        QTimer::singleShot(WAIT_LIMIT_MS, &nested, &QEventLoop::quit);  // a failure must not hang
        loop->call_later(10, [&] {
            inner_ran = true;
            nested.quit();
        });
        nested.exec();
        outer_done = true;
    });

    ASSERT_TRUE(run_until([&] { return outer_done; }));
    EXPECT_TRUE(inner_ran);
}

TEST_F(QtEventLoopTest, FailingCallIsLoggedAndTheLoopGoesOn) {
    testing::LogCapture capture(logging::get_logger("target_simulator.gui.qt_event_loop"));
    bool next_ran = false;
    loop->post([] { throw std::runtime_error("refresh exploded"); });
    loop->post([&] { next_ran = true; });

    ASSERT_TRUE(run_until([&] { return next_ran; }));
    EXPECT_TRUE(capture.contains(logging::Level::ERROR, "refresh exploded"));
}

}  // namespace
}  // namespace rts
