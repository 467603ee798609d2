#include "utils/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace rts {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, AFullQueueRefusesWithoutWaitingAndKeepsItsOrder) {
    BoundedQueue<int> queue(3);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(queue.try_put(i));
    EXPECT_FALSE(queue.try_put(4));
    EXPECT_EQ(queue.try_get(), 1);
    EXPECT_TRUE(queue.try_put(5));
    EXPECT_EQ(queue.try_get(), 2);
    EXPECT_EQ(queue.try_get(), 3);
    EXPECT_EQ(queue.try_get(), 5);
    EXPECT_EQ(queue.try_get(), std::nullopt);
}

TEST(BoundedQueue, AStopRequestEndsAWaitWithoutTakingAnItemOrASlot) {
    BoundedQueue<int> queue(2);
    std::atomic<bool> stop{false};
    // The consumer would wait for an hour; the stop must end its wait, not a time-out.
    auto consumer = std::async(std::launch::async, [&] { return queue.get(1h, [&] { return stop.load(); }); });
    EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
    stop = true;
    queue.wake_waiters();
    ASSERT_EQ(consumer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), std::nullopt);

    // Nothing was left behind: both slots take items, and a stopped consumer leaves them queued.
    EXPECT_TRUE(queue.try_put(1));
    EXPECT_TRUE(queue.try_put(2));
    EXPECT_EQ(queue.get(1h, [&] { return stop.load(); }), std::nullopt);
    EXPECT_EQ(queue.size(), 2U);
    stop = false;
    EXPECT_EQ(queue.get(1h, [&] { return stop.load(); }), 1);
}

TEST(BoundedQueue, AnItemWakesAWaitingConsumer) {
    BoundedQueue<int> queue(1);
    auto consumer = std::async(std::launch::async, [&] { return queue.get(1h, [] { return false; }); });
    EXPECT_TRUE(queue.try_put(42));
    ASSERT_EQ(consumer.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), 42);
}

}  // namespace
}  // namespace rts
