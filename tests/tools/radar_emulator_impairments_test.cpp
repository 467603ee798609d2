/*
 * Checks how datagrams are delayed, lost, duplicated and swapped, and the seeded position noise.
 * Numbered datagrams go in through submit() and come out through take_due() or take_all(), so
 * their order can be compared with the scheduler's counters. The caller supplies every time, so no
 * test has to wait. Random choices follow the seed given at construction, which makes the
 * statistical checks repeatable.
 */
#include "radar_emulator/impairment_scheduler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace rts::emulator {
namespace {

// Low byte first, in two bytes, so only numbers below 65536 survive the round trip through
// number_of(). For example 300 becomes 44 and 1.
Datagram numbered(std::uint32_t number) {
    return Datagram{static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8)};
}

std::uint32_t number_of(const Datagram& datagram) {
    return datagram[0] | (static_cast<std::uint32_t>(datagram[1]) << 8);
}

// Submits `count` numbered datagrams 10 ms apart and collects everything that comes out, in order.
std::vector<std::uint32_t> run(ImpairmentScheduler& scheduler, std::uint32_t count) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double now = i * 0.01;
        scheduler.submit(numbered(i), now);
        for (const auto& d : scheduler.take_due(now)) out.push_back(number_of(d));
    }
    // Flushes what is still delayed or held back for a swap; without it the size checks would miss
    // those datagrams.
    for (const auto& d : scheduler.take_all()) out.push_back(number_of(d));
    return out;
}

TEST(ImpairmentScheduler, WithoutImpairmentsEverythingGoesOutAtOnceInOrder) {
    ImpairmentScheduler scheduler({}, 1);
    scheduler.submit(numbered(1), 5.0);
    scheduler.submit(numbered(2), 5.0);
    const auto due = scheduler.take_due(5.0);
    ASSERT_EQ(due.size(), 2U);
    EXPECT_EQ(number_of(due[0]), 1U);
    EXPECT_EQ(number_of(due[1]), 2U);
    EXPECT_EQ(scheduler.waiting(), 0U);
}

TEST(ImpairmentScheduler, FixedDelayHoldsEachDatagramThatLong) {
    // The settings are, in order, delay and jitter in milliseconds, then the probabilities of
    // loss, duplication and reordering. Submitting at 1.0 s with 250 ms makes the datagram due at
    // 1.25 s.
    ImpairmentScheduler scheduler({250.0, 0.0, 0.0, 0.0, 0.0}, 1);
    scheduler.submit(numbered(1), 1.0);
    EXPECT_TRUE(scheduler.take_due(1.2).empty());
    ASSERT_TRUE(scheduler.next_due_s().has_value());
    EXPECT_DOUBLE_EQ(*scheduler.next_due_s(), 1.25);
    EXPECT_EQ(scheduler.take_due(1.25).size(), 1U);
}

TEST(ImpairmentScheduler, JitterStaysWithinItsBoundAboveTheDelay) {
    ImpairmentScheduler scheduler({100.0, 40.0, 0.0, 0.0, 0.0}, 3);
    double smallest = 1.0;
    double largest = 0.0;
    for (int i = 0; i < 500; ++i) {
        scheduler.submit(numbered(0), 0.0);
        const double due = *scheduler.next_due_s();
        // Emptying the queue each round makes next_due_s() report the datagram just submitted and
        // not the earliest of several.
        scheduler.take_all();
        smallest = std::min(smallest, due);
        largest = std::max(largest, due);
    }
    EXPECT_GE(smallest, 0.1);
    EXPECT_LT(largest, 0.14);
    // Spread over the range, not stuck at one end.
    EXPECT_LT(smallest, 0.105);
    EXPECT_GT(largest, 0.135);
}

TEST(ImpairmentScheduler, LossDuplicationAndReorderHappenAtRoughlyTheirRates) {
    struct Case {
        ImpairmentSettings settings;
        double dropped_rate;
        double duplicated_rate;
        double reordered_rate;
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.3, 0.0, 0.0}, 0.3, 0.0, 0.0},
        {{0.0, 0.0, 0.0, 0.2, 0.0}, 0.0, 0.2, 0.0},
        {{0.0, 0.0, 0.0, 0.0, 0.1}, 0.0, 0.0, 0.1},
        {{0.0, 0.0, 1.0, 0.0, 0.0}, 1.0, 0.0, 0.0},
    };
    // At a rate of 0.3, 10000 trials have a standard deviation of about 0.0046, so the tolerance
    // of 0.02 leaves more than four of them.
    constexpr std::uint32_t COUNT = 10000;
    for (const auto& c : cases) {
        ImpairmentScheduler scheduler(c.settings, 42);
        const auto out = run(scheduler, COUNT);
        const auto& counters = scheduler.counters();
        EXPECT_NEAR(counters.dropped / double{COUNT}, c.dropped_rate, 0.02);
        EXPECT_NEAR(counters.duplicated / double{COUNT}, c.duplicated_rate, 0.02);
        // A datagram that releases a held one is never held itself, so reordering runs a bit under its rate.
        EXPECT_NEAR(counters.reordered / double{COUNT}, c.reordered_rate, 0.02);
        EXPECT_EQ(out.size(), COUNT - counters.dropped + counters.duplicated);
    }
}

TEST(ImpairmentScheduler, AReorderedDatagramComesRightAfterTheNextOne) {
    ImpairmentScheduler scheduler({0.0, 0.0, 0.0, 0.0, 0.3}, 9);
    const auto out = run(scheduler, 200);
    ASSERT_EQ(out.size(), 200U);
    std::size_t swaps = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == i) continue;
        // Every displacement is one swap of neighbours.
        ASSERT_LT(i + 1, out.size());
        EXPECT_EQ(out[i], i + 1);
        EXPECT_EQ(out[i + 1], i);
        ++swaps;
        // Skips the second half of the swap just checked. For 0, 2, 1, 3 the mismatch at index 1
        // covers index 2 as well, and the loop goes on at 3.
        ++i;
    }
    // The last datagram, when held, has nothing to swap with and comes out last, in place.
    EXPECT_LE(swaps, scheduler.counters().reordered);
    // The difference is unsigned, so it is meaningful only because swaps is not above the counter,
    // as checked just before.
    EXPECT_LE(scheduler.counters().reordered - swaps, 1U);
    EXPECT_GT(swaps, 0U);
}

TEST(ImpairmentScheduler, DuplicatesFollowTheirOriginal) {
    ImpairmentScheduler scheduler({0.0, 0.0, 0.0, 0.5, 0.0}, 5);
    const auto out = run(scheduler, 100);
    std::size_t repeats = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        // Without delay or reordering the numbers can only repeat or grow, so equal neighbours
        // mark a duplicate: 0, 1, 1, 2 holds one.
        EXPECT_GE(out[i], out[i - 1]);
        if (out[i] == out[i - 1]) ++repeats;
    }
    EXPECT_EQ(repeats, scheduler.counters().duplicated);
}

TEST(ImpairmentScheduler, TheSameSeedGivesTheSamePatternAndAnotherSeedAnother) {
    // Jitter, loss, duplication and reordering are all on, so the comparison covers each kind of
    // random choice.
    const ImpairmentSettings settings{5.0, 20.0, 0.2, 0.1, 0.1};
    ImpairmentScheduler first(settings, 1234);
    ImpairmentScheduler second(settings, 1234);
    ImpairmentScheduler other(settings, 4321);
    const auto a = run(first, 1000);
    EXPECT_EQ(a, run(second, 1000));
    EXPECT_NE(a, run(other, 1000));
}

TEST(PositionNoise, HasTheRequestedSpreadAndRepeatsWithTheSeed) {
    PositionNoise noise(5.0, 77);
    PositionNoise again(5.0, 77);
    double sum = 0.0;
    double sum_squares = 0.0;
    constexpr int COUNT = 20000;
    for (int i = 0; i < COUNT; ++i) {
        const double value = noise.sample();
        EXPECT_DOUBLE_EQ(value, again.sample());
        sum += value;
        sum_squares += value * value;
    }
    const double mean = sum / COUNT;
    // For 20000 samples with a spread of 5 the mean has a standard error of about 0.035, so 0.15
    // is over four times that.
    EXPECT_NEAR(mean, 0.0, 0.15);
    EXPECT_NEAR(std::sqrt(sum_squares / COUNT - mean * mean), 5.0, 0.15);

    PositionNoise silent(0.0, 77);
    EXPECT_DOUBLE_EQ(silent.sample(), 0.0);
}

}  // namespace
}  // namespace rts::emulator
