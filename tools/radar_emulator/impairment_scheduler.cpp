/*
 * Decides at submit time whether a datagram is lost, held or queued, and when it is due; take_due
 * later hands out what has come due. The queue is a map keyed by due time and a running number, so
 * its first entry is the next to leave. Jitter alone can therefore let a later datagram overtake
 * an earlier one.
 */
#include "radar_emulator/impairment_scheduler.hpp"

#include <algorithm>

namespace rts::emulator {

ImpairmentScheduler::ImpairmentScheduler(ImpairmentSettings settings, std::uint64_t seed)
    : settings_(settings), generator_(seed) {}

void ImpairmentScheduler::submit(Datagram datagram, double now_s) {
    // All four draws come before the loss test: returning with fewer would shift the draws of
    // later datagrams whenever a setting changes.
    const double loss_draw = unit_(generator_);
    const double reorder_draw = unit_(generator_);
    const double duplicate_draw = unit_(generator_);
    const double jitter_draw = unit_(generator_);

    if (loss_draw < settings_.loss) {
        ++counters_.dropped;
        return;
    }
    // With now_s 2.0, a delay of 50 ms, a jitter of 20 ms and a draw of 0.5, the due time is 2.06
    // s.
    const double due_s = now_s + (settings_.delay_ms + jitter_draw * settings_.jitter_ms) / 1000.0;
    const bool duplicate = duplicate_draw < settings_.duplicate;
    // Only one datagram is held at a time: the one that releases it is never held itself.
    if (!held_ && reorder_draw < settings_.reorder) {
        ++counters_.reordered;
        held_ = Held{std::move(datagram), due_s, duplicate};
        return;
    }
    enqueue(std::move(datagram), due_s, duplicate);
    if (held_) {
        Held held = std::move(*held_);
        held_.reset();
        // The held datagram must not leave before the one that releases it: due 2.10 against 2.06
        // stays 2.10, while 2.06 against 2.08 becomes 2.08, where its later sequence number puts
        // it second.
        enqueue(std::move(held.datagram), std::max(held.due_s, due_s), held.duplicate);
    }
}

void ImpairmentScheduler::enqueue(Datagram datagram, double due_s, bool duplicate) {
    if (duplicate) {
        ++counters_.duplicated;
        queue_.emplace(std::make_pair(due_s, sequence_++), datagram);
    }
    queue_.emplace(std::make_pair(due_s, sequence_++), std::move(datagram));
}

std::vector<Datagram> ImpairmentScheduler::take_due(double now_s) {
    std::vector<Datagram> due;
    while (!queue_.empty() && queue_.begin()->first.first <= now_s) {
        due.push_back(std::move(queue_.begin()->second));
        queue_.erase(queue_.begin());
    }
    return due;
}

std::vector<Datagram> ImpairmentScheduler::take_all() {
    std::vector<Datagram> all;
    for (auto& [key, datagram] : queue_) all.push_back(std::move(datagram));
    queue_.clear();
    if (held_) {
        all.push_back(std::move(held_->datagram));
        held_.reset();
    }
    return all;
}

std::optional<double> ImpairmentScheduler::next_due_s() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

PositionNoise::PositionNoise(double sigma_m, std::uint64_t seed) : sigma_m_(sigma_m), generator_(seed) {}

double PositionNoise::sample() {
    // Written as a negation so that a NaN sigma also gives 0.
    if (!(sigma_m_ > 0.0)) return 0.0;
    return sigma_m_ * normal_(generator_);
}

}  // namespace rts::emulator
