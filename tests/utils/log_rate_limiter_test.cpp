#include "utils/log_rate_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace rts {
namespace {

TEST(LogRateLimiter, WritesABurstPerIntervalAndCountsWhatItHeldBack) {
    double now_s = 100.0;
    LogRateLimiter limiter(1.0, 2, [&] { return now_s; });
    struct Step {
        double at_s;
        std::optional<std::uint64_t> expected;
    };
    const Step steps[] = {
        {100.0, 0},             // the first of a window is written
        {100.1, 0},             // so is the second (burst 2)
        {100.2, std::nullopt},  // the rest of the window is held back
        {100.9, std::nullopt},
        {100.99, std::nullopt},
        {101.0, 3},  // a new window: the first one written tells of the three held back
        {101.5, 0},
        {101.6, std::nullopt},
        {105.0, 1},  // a quiet spell changes nothing about what was held back
        {105.1, 0},
    };
    for (const auto& step : steps) {
        now_s = step.at_s;
        EXPECT_EQ(limiter.admit(), step.expected) << "at " << step.at_s;
    }
    EXPECT_EQ(limiter.occurrences(), std::size(steps));
}

TEST(LogRateLimiter, AClockThatStepsBackStartsANewWindowRatherThanMutingForever) {
    double now_s = 50.0;
    LogRateLimiter limiter(1.0, 1, [&] { return now_s; });
    EXPECT_EQ(limiter.admit(), 0U);
    EXPECT_EQ(limiter.admit(), std::nullopt);
    now_s = 10.0;
    EXPECT_EQ(limiter.admit(), 1U);
}

TEST(LogRateLimiter, ABurstOfZeroStillWritesOnePerInterval) {
    double now_s = 0.0;
    LogRateLimiter limiter(1.0, 0, [&] { return now_s; });
    EXPECT_EQ(limiter.admit(), 0U);
    EXPECT_EQ(limiter.admit(), std::nullopt);
    now_s = 1.0;
    EXPECT_EQ(limiter.admit(), 1U);
}

TEST(LogRateLimiter, ThreadsTogetherNeverExceedTheBurstAndNothingIsLostFromTheCount) {
    // A clock that never moves: one window for the whole test.
    LogRateLimiter limiter(1.0, 5, [] { return 7.0; });
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                if (limiter.admit()) ++written;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(written.load(), 5);
    EXPECT_EQ(limiter.occurrences(), 4000U);
}

TEST(SuppressedNote, SaysNothingWhenNothingWasHeldBack) {
    EXPECT_EQ(suppressed_note(0), "");
    EXPECT_EQ(suppressed_note(1), " (1 similar messages suppressed)");
    EXPECT_EQ(suppressed_note(12345), " (12345 similar messages suppressed)");
}

}  // namespace
}  // namespace rts
