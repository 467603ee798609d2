#include "analysis/archive_nearest_sample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace rts {
namespace {

// The rule itself: smallest absolute difference, the first one recorded on a tie.
std::optional<std::size_t> nearest_by_rule(const std::vector<double>& timestamps, double timestamp) {
    if (timestamps.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < timestamps.size(); ++i) {
        if (std::abs(timestamps[i] - timestamp) < std::abs(timestamps[best] - timestamp)) best = i;
    }
    return best;
}

NearestSampleIndex index_of(const std::vector<double>& timestamps) {
    NearestSampleIndex index;
    for (const double timestamp : timestamps) index.add(timestamp);
    return index;
}

TEST(NearestSample, NoneWithoutSamples) {
    EXPECT_FALSE(NearestSampleIndex().nearest(1.0).has_value());
}

TEST(NearestSample, TiesGoToTheEarliestRecorded) {
    struct Case {
        std::vector<double> timestamps;
        double timestamp;
        std::size_t expected;
    };
    const Case cases[] = {
        {{10.0, 12.0}, 11.0, 0},              // equal distance on both sides
        {{10.0, 10.0, 12.0}, 10.4, 0},        // duplicates before
        {{10.0, 12.0, 12.0}, 11.6, 1},        // duplicates after
        {{10.0, 12.0, 12.0, 14.0}, 13.0, 1},  // tie between a duplicate run and a later sample
        {{12.0, 10.0}, 11.0, 0},              // out of order: still the first recorded
        {{5.0, 6.0, 7.0}, 100.0, 2},          // beyond the last
        {{5.0, 6.0, 7.0}, -100.0, 0},         // before the first
        {{5.0, 5.0, 5.0}, 9.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index_of(c.timestamps).nearest(c.timestamp), c.expected) << c.timestamp;
    }
}

TEST(NearestSample, AgreesWithTheRuleOnOrderedAndShuffledSamples) {
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> step(0, 3);  // zero steps make duplicate runs
    std::uniform_real_distribution<double> query(-2.0, 60.0);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> timestamps;
        double t = 0.0;
        const int count = 1 + round % 40;
        for (int i = 0; i < count; ++i) {
            t += 0.5 * step(random);
            timestamps.push_back(t);
        }
        if (round % 3 == 0) std::shuffle(timestamps.begin(), timestamps.end(), random);
        const auto index = index_of(timestamps);
        for (int q = 0; q < 50; ++q) {
            // Half the queries land exactly on or exactly between samples, where ties happen.
            const double timestamp = q % 2 == 0 ? query(random) : 0.25 * std::round(query(random) * 4.0);
            ASSERT_EQ(index.nearest(timestamp), nearest_by_rule(timestamps, timestamp))
                << "round " << round << " query " << timestamp;
        }
    }
}

TEST(NearestSample, DistancesThatRoundToEqualStillPickTheEarliest) {
    // Far from the samples, distances to neighbouring samples round to the same double: 1e17 - 3
    // and 1e17 - 1 are both 1e17, so every one of them is "nearest" and the first recorded wins.
    struct Case {
        std::vector<double> timestamps;
        double timestamp;
    };
    const Case cases[] = {
        {{1.0, 2.0, 3.0}, 1e17},
        {{1.0, 2.0, 3.0, 2e17}, 1e17},
        {{1.0, 2.0, 3.0, 1e17 + 16.0, 1e17 + 32.0}, 1e17},
    };
    for (const auto& c : cases) {
        const auto expected = nearest_by_rule(c.timestamps, c.timestamp);
        EXPECT_EQ(index_of(c.timestamps).nearest(c.timestamp), expected);
    }
    EXPECT_EQ(nearest_by_rule(cases[0].timestamps, cases[0].timestamp), 0u);
}

TEST(NearestSample, NonFiniteValuesFollowTheLeftToRightSearch) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> sets{{1.0, nan, 3.0}, {nan, 1.0}, {1.0, inf, 2.0}, {1.0, 2.0}};
    for (const auto& timestamps : sets) {
        const auto index = index_of(timestamps);
        for (const double timestamp : {2.9, nan, inf, -inf}) {
            EXPECT_EQ(index.nearest(timestamp), nearest_by_rule(timestamps, timestamp));
        }
    }
}

}  // namespace
}  // namespace rts
