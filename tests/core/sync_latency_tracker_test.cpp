// The sync tool's figures: matching replies to its own requests, the 200 newest latencies behind
// the statistics and the graph, and what Clear History keeps.

#include "core/sfp/sync_latency_tracker.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace rts {
namespace {

SyncResult reply(std::uint32_t cookie, double reception_s, std::uint32_t timetag = 0) {
    SyncResult result;
    result.cookie = cookie;
    result.reception_timestamp = reception_s;
    result.server_timetag = timetag;
    return result;
}

TEST(SyncLatencyTracker, ReplyToOwnRequestGivesRoundTripAndHalfOfItOnce) {
    SyncLatencyTracker tracker;
    tracker.note_request(42, 10.0);
    tracker.note_request(43, 10.5);

    const auto sample = tracker.match(reply(42, 10.030, 777));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->cookie, 42U);
    EXPECT_NEAR(sample->round_trip_ms, 30.0, 1e-9);
    EXPECT_NEAR(sample->latency_ms, 15.0, 1e-9);
    EXPECT_DOUBLE_EQ(sample->reception_s, 10.030);
    EXPECT_EQ(sample->server_timetag, 777U);
    EXPECT_FALSE(tracker.is_pending(42));
    EXPECT_TRUE(tracker.is_pending(43));

    // The same reply again, or a reply to a request of another reader, is not ours.
    EXPECT_FALSE(tracker.match(reply(42, 10.040)));
    EXPECT_FALSE(tracker.match(reply(99, 10.040)));
    const auto stats = tracker.stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 1U);
}

TEST(SyncLatencyTracker, StatisticsAndGraphCoverTheNewest200Replies) {
    SyncLatencyTracker tracker;
    EXPECT_FALSE(tracker.stats());
    EXPECT_TRUE(tracker.graph_points().empty());

    // Reply i arrives at 100 + i seconds with a latency of i ms (a round trip of 2i ms).
    for (std::uint32_t i = 0; i <= 200; ++i) {
        const double reception_s = 100.0 + i;
        tracker.note_request(i, reception_s - 2.0 * i / 1000.0);
        ASSERT_TRUE(tracker.match(reply(i, reception_s)));
    }
    const auto stats = tracker.stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 200U);
    EXPECT_NEAR(stats->last_ms, 200.0, 1e-6);
    EXPECT_NEAR(stats->min_ms, 1.0, 1e-6);  // reply 0 has left
    EXPECT_NEAR(stats->max_ms, 200.0, 1e-6);
    EXPECT_NEAR(stats->avg_ms, 100.5, 1e-6);

    const auto points = tracker.graph_points();
    ASSERT_EQ(points.size(), 200U);
    // Time counts from the oldest point still shown.
    EXPECT_DOUBLE_EQ(points.front().first, 0.0);
    EXPECT_NEAR(points.front().second, 1.0, 1e-6);
    EXPECT_NEAR(points.back().first, 199.0, 1e-9);
    EXPECT_NEAR(points.back().second, 200.0, 1e-6);
}

TEST(SyncLatencyTracker, ClearForgetsTheLatenciesButStillMatchesEarlierRequests) {
    SyncLatencyTracker tracker;
    tracker.note_request(1, 1.0);
    tracker.note_request(2, 1.1);
    ASSERT_TRUE(tracker.match(reply(1, 1.010)));

    tracker.clear_history();
    EXPECT_FALSE(tracker.stats());
    EXPECT_TRUE(tracker.graph_points().empty());
    EXPECT_EQ(tracker.pending_requests(), 1U);

    const auto late = tracker.match(reply(2, 1.150));
    ASSERT_TRUE(late);
    EXPECT_NEAR(late->latency_ms, 25.0, 1e-9);
    const auto stats = tracker.stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 1U);
    EXPECT_NEAR(stats->avg_ms, 25.0, 1e-9);
    ASSERT_EQ(tracker.graph_points().size(), 1U);
    EXPECT_DOUBLE_EQ(tracker.graph_points().front().first, 0.0);
}

}  // namespace
}  // namespace rts
