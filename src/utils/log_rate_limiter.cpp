/*
 * Admits a limited number of occurrences per time window and hands the count of those held back to
 * the next one admitted.
 */
#include "utils/log_rate_limiter.hpp"

#include "utils/monotonic_clock.hpp"

#include <fmt/format.h>

namespace rts {

// A burst of 0 is raised to 1; otherwise nothing would be admitted and the held-back count never
// handed over.
LogRateLimiter::LogRateLimiter(double interval_s, std::uint32_t burst, Clock clock)
    : interval_s_(interval_s), burst_(burst == 0 ? 1 : burst), clock_(std::move(clock)) {}

double LogRateLimiter::now_s() const {
    return clock_ ? clock_() : monotonic_seconds();
}

std::optional<std::uint64_t> LogRateLimiter::admit() {
    const double now = now_s();
    std::lock_guard lock(mutex_);
    ++occurrences_;
    // A window starts at an occurrence, not on a fixed grid. A clock that steps back also opens a
    // new one.
    if (!window_start_s_ || now - *window_start_s_ >= interval_s_ || now < *window_start_s_) {
        window_start_s_ = now;
        written_in_window_ = 0;
    }
    if (written_in_window_ >= burst_) {
        ++held_back_;
        return std::nullopt;
    }
    ++written_in_window_;
    const std::uint64_t held = held_back_;
    held_back_ = 0;
    return held;
}

std::uint64_t LogRateLimiter::occurrences() const {
    std::lock_guard lock(mutex_);
    return occurrences_;
}

std::string suppressed_note(std::uint64_t held_back) {
    if (held_back == 0) return {};
    return fmt::format(" ({} similar messages suppressed)", held_back);
}

}  // namespace rts
