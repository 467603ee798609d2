#pragma once

// Waiting for another thread or process in a test: poll a condition until it holds or a generous
// limit passes. The limit only matters when the test fails, so it is long enough for a loaded
// machine.

#include <chrono>
#include <functional>
#include <thread>

namespace rts::testing {

inline constexpr std::chrono::milliseconds WAIT_LIMIT{std::chrono::seconds(20)};

// True as soon as `condition` holds; false when it still does not after `limit`.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

}  // namespace rts::testing
