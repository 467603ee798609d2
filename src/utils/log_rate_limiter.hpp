#pragma once

// Keeps a message that a sender can provoke once per datagram from flooding the log: within each
// interval only the first few occurrences are written, the rest are counted, and the next one
// written says how many were held back.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace rts {

// Per-datagram messages: a handful a second for each kind is enough to see what goes on.
constexpr double LOG_RATE_LIMIT_INTERVAL_S = 1.0;
constexpr std::uint32_t LOG_RATE_LIMIT_BURST = 5;

class LogRateLimiter {
public:
    // Monotonic seconds; the host's steady clock by default.
    using Clock = std::function<double()>;

    explicit LogRateLimiter(double interval_s = LOG_RATE_LIMIT_INTERVAL_S, std::uint32_t burst = LOG_RATE_LIMIT_BURST,
                            Clock clock = {});

    // Counts one occurrence. When it may be written, returns how many occurrences were held back
    // since the last one written (0 when none); otherwise nothing. Safe from any thread.
    std::optional<std::uint64_t> admit();
    // Every occurrence counted, written or not.
    std::uint64_t occurrences() const;

private:
    double now_s() const;

    const double interval_s_;
    const std::uint32_t burst_;
    Clock clock_;

    mutable std::mutex mutex_;
    std::optional<double> window_start_s_;
    std::uint32_t written_in_window_ = 0;
    std::uint64_t held_back_ = 0;
    std::uint64_t occurrences_ = 0;
};

// " (N similar messages suppressed)" to end a message with, or nothing when none were.
std::string suppressed_note(std::uint64_t held_back);

}  // namespace rts
