/*
 * Runs two self-renewing timers on an event loop: one sends SYNC requests and notes when each
 * cookie left, the other drains the replies and turns matching ones into latency samples. The
 * pending cookies and the sample history are shared without a lock, so start, stop and the getters
 * must not run at the same time as the timer calls.
 */
#include "core/sfp/latency_monitor.hpp"

#include "utils/logger.hpp"
#include "utils/monotonic_clock.hpp"

#include <numeric>
#include <random>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.utils.latency_monitor");
    return instance;
}

// The engine is shared because std::function needs a copyable callable; copies then draw from one
// sequence.
std::function<std::uint32_t()> random_cookies() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_int_distribution<std::uint32_t>(0, 4294967295U)(*engine); };
}

}  // namespace

LatencyMonitor::LatencyMonitor(std::shared_ptr<EventLoop> loop, std::shared_ptr<SyncResultSource> router,
                               std::shared_ptr<SyncRequestSender> communicator, int interval_ms,
                               std::size_t history_size)
    : loop_(loop),
      router_(std::move(router)),
      communicator_(std::move(communicator)),
      interval_ms_(interval_ms),
      history_size_(history_size > 0 ? history_size : 1),
      next_cookie_(random_cookies()),
      clock_(monotonic_seconds),
      self_(std::make_shared<LatencyMonitor*>(this)) {}

LatencyMonitor::~LatencyMonitor() {
    stop();
}

void LatencyMonitor::start() {
    if (running_) return;
    running_ = true;
    // Both ticks run at once here, and each schedules its own next run.
    send_tick();
    processing_tick();
}

void LatencyMonitor::stop() {
    if (!running_) return;
    running_ = false;
    // When the loop is already gone there is nothing to cancel, and just the ids are dropped.
    if (const auto loop = loop_.lock()) {
        if (send_timer_) loop->cancel(*send_timer_);
        if (processing_timer_) loop->cancel(*processing_timer_);
    }
    send_timer_.reset();
    processing_timer_.reset();
}

double LatencyMonitor::get_stable_latency_s() const {
    if (history_.empty()) return 0.0;
    return std::accumulate(history_.begin(), history_.end(), 0.0) / static_cast<double>(history_.size());
}

void LatencyMonitor::send_tick() {
    // This timer has fired, so its id is forgotten before stop could try to cancel it.
    send_timer_.reset();
    if (!running_) return;
    try {
        if (communicator_ && communicator_->is_open()) {
            const std::uint32_t cookie = next_cookie_();
            const double sent_s = clock_();
            // The time is taken before sending, and a request that was not sent leaves no pending
            // entry.
            if (communicator_->send_sync_request(cookie)) pending_[cookie] = sent_s;
            prune_unanswered(sent_s);
        }
    } catch (const std::exception& error) {
        // A periodic job catches its own failures and always schedules its next run.
        logger().log_exception(logging::Level::ERROR, error, "Latency SYNC request failed");
    }
    if (const auto loop = loop_.lock()) {
        std::weak_ptr<LatencyMonitor*> self = self_;
        send_timer_ = loop->call_later(interval_ms_, [self] {
            if (const auto monitor = self.lock()) (*monitor)->send_tick();
        });
    }
}

void LatencyMonitor::processing_tick() {
    processing_timer_.reset();
    if (!running_) return;
    try {
        while (router_) {
            const auto result = router_->get_sync_result();
            if (!result) break;
            const auto pending = pending_.find(result->cookie);
            if (pending == pending_.end()) continue;  // another reader's cookie, or a stray reply
            // Both times must come from the same clock. Sent at 10.000 and received at 10.030
            // gives 0.015 s.
            const double latency_s = (result->reception_timestamp - pending->second) / 2.0;
            // Erased before the sign check, so a second reply with this cookie is ignored.
            pending_.erase(pending);
            if (latency_s < 0.0) continue;  // reply before request: a clock anomaly, not a latency
            history_.push_back(latency_s);
            while (history_.size() > history_size_) history_.pop_front();
        }
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "Processing SYNC replies failed");
    }
    if (const auto loop = loop_.lock()) {
        std::weak_ptr<LatencyMonitor*> self = self_;
        processing_timer_ = loop->call_later(PROCESSING_INTERVAL_MS, [self] {
            if (const auto monitor = self.lock()) (*monitor)->processing_tick();
        });
    }
}

void LatencyMonitor::prune_unanswered(double now_s) {
    std::erase_if(pending_, [&](const auto& entry) { return now_s - entry.second > PENDING_REQUEST_TIMEOUT_S; });
}

}  // namespace rts
