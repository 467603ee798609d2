/*
 * Checks the stage that holds incoming datagrams back for a fixed time plus or minus a random
 * jitter. The tests pass in the clock as plain seconds: a datagram is submitted with its arrival
 * time, next_due_s tells when the next one is ready, and take_due or take_all removes them. No
 * test sleeps, and the seed makes the random delays repeatable. Numbers packed into the datagrams
 * show whether the order survives.
 */
#include "radar_emulator/receive_delay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace rts::emulator {
namespace {

const UdpEndpoint TOOL{"127.0.0.1", 50001};

// Low byte first: 300 becomes 44 and 1, and number_of gives 1 x 256 + 44 again. Numbers above
// 65535 would lose their upper bits.
Datagram numbered(std::uint32_t number) {
    return Datagram{static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8)};
}

std::uint32_t number_of(const Datagram& datagram) {
    return datagram[0] | (static_cast<std::uint32_t>(datagram[1]) << 8);
}

TEST(ReceiveDelay, IsOffWithoutDelayOrJitter) {
    EXPECT_FALSE(ReceiveDelay(0.0, 0.0, 1).enabled());
    EXPECT_TRUE(ReceiveDelay(50.0, 0.0, 1).enabled());
    EXPECT_TRUE(ReceiveDelay(0.0, 5.0, 1).enabled());
}

TEST(ReceiveDelay, AFixedDelayHandsEachDatagramOnThatLongAfterItArrived) {
    ReceiveDelay delay(50.0, 0.0, 1);
    delay.submit(numbered(7), TOOL, 2.0);
    ASSERT_TRUE(delay.next_due_s().has_value());
    EXPECT_DOUBLE_EQ(*delay.next_due_s(), 2.05);
    // The due time is 2.0 s + 50 ms = 2.05 s. A millisecond earlier nothing is handed on; at
    // exactly 2.05 the datagram is, so the limit is inclusive.
    EXPECT_TRUE(delay.take_due(2.049).empty());

    const auto due = delay.take_due(2.05);
    ASSERT_EQ(due.size(), 1U);
    EXPECT_EQ(number_of(due[0].bytes), 7U);
    EXPECT_EQ(due[0].sender, TOOL);
    EXPECT_DOUBLE_EQ(due[0].arrival_s, 2.0);
    EXPECT_EQ(delay.waiting(), 0U);
    EXPECT_FALSE(delay.next_due_s().has_value());
}

// Datagrams a second apart, so the order of arrival never holds one back: each delay is its own draw.
TEST(ReceiveDelay, JitterSpreadsTheDelayBothWaysButNeverBelowZero) {
    struct Case {
        double delay_ms;
        double jitter_ms;
        double lowest_ms;
        double highest_ms;
    };
    // The bounds are delay minus and plus jitter: 50 - 20 = 30 and 50 + 20 = 70. In the second
    // case 5 - 20 would be -15, so the lower bound is 0, and the upper one is 25.
    const Case cases[] = {
        {50.0, 20.0, 30.0, 70.0},
        // Half the draws would be negative: they are cut to no delay at all.
        {5.0, 20.0, 0.0, 25.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay_ms);
        ReceiveDelay delay(c.delay_ms, c.jitter_ms, 3);
        double smallest_ms = 1e9;
        double largest_ms = -1e9;
        for (int i = 0; i < 2000; ++i) {
            const double arrival_s = i;
            delay.submit(numbered(0), TOOL, arrival_s);
            const double delay_ms = (*delay.next_due_s() - arrival_s) * 1000.0;
            // Empties the queue so that next_due_s in the next round speaks of the new datagram
            // alone.
            delay.take_all();
            smallest_ms = std::min(smallest_ms, delay_ms);
            largest_ms = std::max(largest_ms, delay_ms);
        }
        // The small margin absorbs rounding, as the delay is worked out from a difference of
        // seconds.
        EXPECT_GE(smallest_ms, c.lowest_ms - 1e-6);
        EXPECT_LE(largest_ms, c.highest_ms + 1e-6);
        // Spread over the whole range, not stuck at one end.
        EXPECT_LT(smallest_ms, c.lowest_ms + 1.0);
        EXPECT_GT(largest_ms, c.highest_ms - 1.0);
    }
}

TEST(ReceiveDelay, ALaterDatagramIsNeverHandedOnBeforeAnEarlierOne) {
    // A jitter far wider than the spacing would swap most neighbours if the order were not kept.
    ReceiveDelay delay(10.0, 50.0, 11);
    std::vector<DelayedDatagram> out;
    for (std::uint32_t i = 0; i < 500; ++i) {
        const double now_s = i * 0.001;
        delay.submit(numbered(i), TOOL, now_s);
        // Takes what is due at each step, as a running loop would, so that order is tested across
        // calls and not just within one.
        for (auto& d : delay.take_due(now_s)) out.push_back(std::move(d));
    }
    for (auto& d : delay.take_all()) out.push_back(std::move(d));

    ASSERT_EQ(out.size(), 500U);
    std::size_t held_by_an_earlier_one = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(number_of(out[i].bytes), i);
        EXPECT_GE(out[i].due_s, out[i].arrival_s);
        // The longest delay is 10 + 50 = 60 ms. This holds for a datagram that was held back too:
        // it waits for one that arrived earlier, whose own limit is earlier still.
        EXPECT_LE(out[i].due_s, out[i].arrival_s + 0.06 + 1e-9);
        if (i > 0) {
            EXPECT_GE(out[i].due_s, out[i - 1].due_s);
            // A held datagram gets exactly the due time of the one before it, so equality marks
            // it. At least one is needed, or the test would not have exercised the ordering at
            // all.
            if (out[i].due_s == out[i - 1].due_s) ++held_by_an_earlier_one;
        }
    }
    EXPECT_GT(held_by_an_earlier_one, 0U);
}

TEST(ReceiveDelay, TheSameSeedGivesTheSameDelays) {
    auto due_times = [](std::uint64_t seed) {
        ReceiveDelay delay(20.0, 15.0, seed);
        std::vector<double> times;
        for (int i = 0; i < 100; ++i) {
            delay.submit(numbered(0), TOOL, i);
            times.push_back(*delay.next_due_s());
            delay.take_all();
        }
        return times;
    };
    // The times are compared exactly, without a tolerance: the same seed must repeat the very same
    // draws.
    EXPECT_EQ(due_times(5), due_times(5));
    EXPECT_NE(due_times(5), due_times(6));
}

}  // namespace
}  // namespace rts::emulator
