#pragma once

// Measures the link's one-way latency actively: once a period it sends a SYNC request with a fresh
// random cookie, matches the replies the router queues, and keeps a moving average of half the
// round trip. Runs on timers of an event loop; it has no thread of its own.

#include "core/sfp/sync_link.hpp"
#include "utils/event_loop.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace rts {

class LatencyMonitor {
public:
    static constexpr int PROCESSING_INTERVAL_MS = 100;
    // A request unanswered this long is forgotten: a radar that drops SYNC requests must not make
    // the pending map grow for the life of the program.
    static constexpr double PENDING_REQUEST_TIMEOUT_S = 60.0;

    LatencyMonitor(std::shared_ptr<EventLoop> loop, std::shared_ptr<SyncResultSource> router,
                   std::shared_ptr<SyncRequestSender> communicator, int interval_ms = 1000,
                   std::size_t history_size = 20);
    ~LatencyMonitor();
    LatencyMonitor(const LatencyMonitor&) = delete;
    LatencyMonitor& operator=(const LatencyMonitor&) = delete;

    void start();
    void stop();
    bool is_running() const { return running_; }
    // Mean of the latency history in seconds; 0.0 while it is empty.
    double get_stable_latency_s() const;
    std::size_t pending_requests() const { return pending_.size(); }

    // Tests replace the cookie source and the monotonic clock.
    void set_cookie_source_for_testing(std::function<std::uint32_t()> source) { next_cookie_ = std::move(source); }
    void set_clock_for_testing(std::function<double()> clock) { clock_ = std::move(clock); }

private:
    void send_tick();
    void processing_tick();
    void prune_unanswered(double now_s);

    std::weak_ptr<EventLoop> loop_;
    std::shared_ptr<SyncResultSource> router_;
    std::shared_ptr<SyncRequestSender> communicator_;
    const int interval_ms_;
    const std::size_t history_size_;

    std::map<std::uint32_t, double> pending_;
    std::deque<double> history_;
    bool running_ = false;
    std::optional<EventLoop::TimerId> send_timer_;
    std::optional<EventLoop::TimerId> processing_timer_;
    std::function<std::uint32_t()> next_cookie_;
    std::function<double()> clock_;
    // Timers hold this weakly, so a call that fires after destruction does nothing.
    std::shared_ptr<LatencyMonitor*> self_;
};

}  // namespace rts
