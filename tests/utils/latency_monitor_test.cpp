/*
 * Drives the latency monitor with a manual event loop and a fake link, so a minute of traffic
 * takes no real time. The monitor sends a cookie at start and then once a second; the test queues
 * replies with chosen reception times, which the monitor fetches on a timer while the loop
 * advances. Half of each matched round trip enters an average, and the tests watch that average,
 * the sent cookies and the count of requests still waiting.
 */
#include "core/sfp/latency_monitor.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace rts {
namespace {

// A link whose SYNC requests are answered by the test, and the router queue the replies land in.
class FakeSyncLink final : public SyncRequestSender, public SyncResultSource {
public:
    bool is_open() const override { return open; }
    // The cookie is recorded even when the send is refused, so the list counts attempts rather
    // than successes.
    bool send_sync_request(std::uint32_t cookie) override {
        sent.push_back(cookie);
        return accept_sends;
    }
    // Hands out replies oldest first and nothing once the queue is empty, which lets the caller
    // drain it by asking again.
    std::optional<SyncResult> get_sync_result() override {
        if (replies.empty()) return std::nullopt;
        auto reply = replies.front();
        replies.pop_front();
        return reply;
    }
    void answer(std::uint32_t cookie, double reception_s) {
        SyncResult result;
        result.cookie = cookie;
        result.reception_timestamp = reception_s;
        replies.push_back(result);
    }

    bool open = true;
    bool accept_sends = true;
    std::vector<std::uint32_t> sent;
    std::deque<SyncResult> replies;
};

class LatencyMonitorTest : public ::testing::Test {
protected:
    // The clock is the loop's time in seconds, so advancing the loop moves timers and timestamps
    // together. Cookies count up from 1000 instead of being unpredictable.
    void SetUp() override {
        monitor.set_clock_for_testing([this] { return now_s(); });
        monitor.set_cookie_source_for_testing([this] { return next_cookie++; });
    }
    double now_s() const { return static_cast<double>(loop->now_ms()) / 1000.0; }

    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<FakeSyncLink> link = std::make_shared<FakeSyncLink>();
    // Must stay below the loop and the link: members are initialised in declaration order, and
    // this one is built from both.
    LatencyMonitor monitor{loop, link, link};
    std::uint32_t next_cookie = 1000;
};

TEST_F(LatencyMonitorTest, NoReplyMeansNoLatency) {
    monitor.start();
    loop->advance(5000);
    EXPECT_EQ(link->sent.size(), 6u);  // at once, then every second
    EXPECT_EQ(monitor.get_stable_latency_s(), 0.0);
}

TEST_F(LatencyMonitorTest, AverageCoversTheLastTwentyHalfRoundTrips) {
    monitor.start();
    for (int i = 0; i < 25; ++i) {
        // Request i left at i seconds; its reply arrives 2 x (i + 1) ms later.
        link->answer(link->sent.back(), now_s() + 0.002 * (i + 1));
        loop->advance(1000);
    }
    // Latencies 1..25 ms; the last twenty are 6..25 ms, mean 15.5 ms.
    EXPECT_NEAR(monitor.get_stable_latency_s(), 0.0155, 1e-9);
    EXPECT_EQ(monitor.pending_requests(), 1u);  // the request sent at 25 s awaits its reply
}

TEST_F(LatencyMonitorTest, DropsForeignCookiesAndRepliesThatPrecedeTheirRequest) {
    monitor.start();
    link->answer(link->sent.back(), now_s() - 0.5);  // before the request was sent
    link->answer(424242, now_s() + 0.01);            // somebody else's request
    loop->advance(100);
    EXPECT_EQ(monitor.get_stable_latency_s(), 0.0);
    EXPECT_EQ(monitor.pending_requests(), 0u);  // the anomalous reply still answered its request
    EXPECT_TRUE(link->replies.empty());
}

TEST_F(LatencyMonitorTest, ClosedLinkSendsNothingAndResumesWhenOpenAgain) {
    link->open = false;
    monitor.start();
    loop->advance(3000);
    EXPECT_TRUE(link->sent.empty());
    EXPECT_EQ(monitor.pending_requests(), 0u);
    link->open = true;
    loop->advance(1000);
    // The timer keeps running while the link is closed, but missed requests are not made up for:
    // one tick after reopening gives one request.
    EXPECT_EQ(link->sent.size(), 1u);
}

TEST_F(LatencyMonitorTest, FailedSendLeavesNothingPending) {
    link->accept_sends = false;
    monitor.start();
    loop->advance(2000);
    // Attempts at 0, 1 and 2 seconds; none of them may wait for a reply that cannot come.
    EXPECT_EQ(link->sent.size(), 3u);
    EXPECT_EQ(monitor.pending_requests(), 0u);
}

TEST_F(LatencyMonitorTest, UnansweredRequestsAreForgottenAfterAMinute) {
    monitor.start();
    loop->advance(30000);
    // Requests left at 0 to 30 seconds, both ends included, which makes 31.
    EXPECT_EQ(monitor.pending_requests(), 31u);
    loop->advance(60000);
    // At 90 seconds those sent from 30 to 90 remain, 61 in all, or 60 if one exactly a minute old
    // is already forgotten. Either is accepted.
    EXPECT_LE(monitor.pending_requests(), 61u);
    EXPECT_GE(monitor.pending_requests(), 60u);
}

TEST_F(LatencyMonitorTest, StartTwiceIsOnceAndStopCancelsBothTimers) {
    monitor.start();
    monitor.start();
    EXPECT_EQ(link->sent.size(), 1u);
    monitor.stop();
    EXPECT_EQ(loop->pending(), 0u);
    loop->advance(5000);
    EXPECT_EQ(link->sent.size(), 1u);
    monitor.stop();  // stopped already: nothing happens
    EXPECT_FALSE(monitor.is_running());
}

TEST(LatencyMonitorLifetime, TimersOutlivingTheMonitorDoNothing) {
    auto loop = std::make_shared<ManualEventLoop>();
    auto link = std::make_shared<FakeSyncLink>();
    {
        LatencyMonitor monitor(loop, link, link);
        monitor.start();
    }
    // The loop outlives the monitor, so a call still queued there would run now; the count stays
    // at the one request sent by start.
    loop->advance(5000);
    EXPECT_EQ(link->sent.size(), 1u);
}

}  // namespace
}  // namespace rts
