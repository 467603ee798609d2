/*
 * Gives each datagram a due time on submission and releases it from the front of one queue once
 * the caller's clock reaches that time. The queue owns copies of the bytes, so the caller may
 * reuse its receive buffer at once.
 */
#include "radar_emulator/receive_delay.hpp"

#include <algorithm>

namespace rts::emulator {

ReceiveDelay::ReceiveDelay(double delay_ms, double jitter_ms, std::uint64_t seed)
    : delay_s_(delay_ms / 1000.0), jitter_s_(jitter_ms / 1000.0), generator_(seed) {}

void ReceiveDelay::submit(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender, double arrival_s) {
    double delay_s = delay_s_;
    if (jitter_s_ > 0.0) delay_s += jitter_s_ * symmetric_(generator_);
    double due_s = arrival_s + std::max(0.0, delay_s);
    // Keeps the order when jitter would swap two datagrams. With 100 ms ± 50 ms, one arriving at
    // 1.000 s may be due at 1.140; the next, arriving at 1.010 and drawing 1.085, is raised to
    // 1.140.
    if (last_due_s_) due_s = std::max(due_s, *last_due_s_);
    last_due_s_ = due_s;
    queue_.push_back(DelayedDatagram{Datagram(datagram.begin(), datagram.end()), sender, arrival_s, due_s});
}

std::vector<DelayedDatagram> ReceiveDelay::take_due(double now_s) {
    std::vector<DelayedDatagram> due;
    while (!queue_.empty() && queue_.front().due_s <= now_s) {
        due.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return due;
}

std::vector<DelayedDatagram> ReceiveDelay::take_all() {
    std::vector<DelayedDatagram> all(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return all;
}

std::optional<double> ReceiveDelay::next_due_s() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front().due_s;
}

}  // namespace rts::emulator
