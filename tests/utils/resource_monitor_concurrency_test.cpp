/*
 * Runs a monitor against a manually pumped event loop. Readings reach the callback when the test's
 * own thread calls run_due, which is why the callbacks can append to a plain vector without a
 * lock.
 */
#include "utils/resource_monitor.hpp"

#include "utils/event_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace rts {
namespace {

// Pumps the loop until a text arrives or the time is up.
bool pump_until(ManualEventLoop& loop, const std::vector<std::string>& texts, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (texts.size() < count && std::chrono::steady_clock::now() < deadline) {
        loop.run_due();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return texts.size() >= count;
}

TEST(ResourceMonitor, HandsAReadingToTheLoopEachPeriod) {
    auto loop = std::make_shared<ManualEventLoop>();
    std::vector<std::string> texts;
    ResourceMonitor monitor(loop, [&](const std::string& text) { texts.push_back(text); });
    monitor.start(0.02);
    // The repeated start, like the repeated stop below, has to be harmless: the monitor still
    // reports one consistent running state.
    monitor.start(0.02);
    EXPECT_TRUE(monitor.is_running());
    ASSERT_TRUE(pump_until(*loop, texts, 2));
    EXPECT_EQ(texts.front().rfind("CPU ", 0), 0U) << texts.front();

    monitor.stop();
    monitor.stop();
    EXPECT_FALSE(monitor.is_running());
    // Whatever was already posted is dropped once stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::size_t seen = texts.size();
    loop->run_due();
    EXPECT_EQ(texts.size(), seen);
}

TEST(ResourceMonitor, ALoopThatIsGoneStopsNothingFromRunning) {
    std::vector<std::string> texts;
    {
        auto loop = std::make_shared<ManualEventLoop>();
        ResourceMonitor monitor(loop, [&](const std::string& text) { texts.push_back(text); });
        monitor.start(0.01);
        // Drops the test's reference while the monitor is running. About five 10 ms periods then
        // pass with nobody pumping a loop, so no text may arrive, and leaving the block must still
        // shut the monitor down.
        loop.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(texts.empty());
}

}  // namespace
}  // namespace rts
