/*
 * Pairs SYNC replies with the requests that caused them and keeps the newest latencies for
 * statistics and a graph. `note_request` must come before `match` for the same cookie; `match`
 * then adds to both histories, which `clear_history` empties together while leaving pending
 * requests alone.
 */
#include "core/sfp/sync_latency_tracker.hpp"

#include <algorithm>
#include <numeric>

namespace rts {

namespace {

template <typename T>
void keep_newest(std::deque<T>& values) {
    while (values.size() > SYNC_TOOL_HISTORY_SIZE) values.pop_front();
}

}  // namespace

void SyncLatencyTracker::note_request(std::uint32_t cookie, double sent_s) {
    // A cookie noted again restarts its clock from the newer time.
    pending_[cookie] = sent_s;
}

std::optional<SyncReplySample> SyncLatencyTracker::match(const SyncResult& result) {
    const auto pending = pending_.find(result.cookie);
    if (pending == pending_.end()) return std::nullopt;
    SyncReplySample sample;
    sample.cookie = result.cookie;
    // Sent at 10.000 s and received at 10.030 s gives a 30 ms round trip and 15 ms latency.
    sample.round_trip_ms = (result.reception_timestamp - pending->second) * 1000.0;
    sample.latency_ms = sample.round_trip_ms / 2.0;
    sample.reception_s = result.reception_timestamp;
    sample.server_timetag = result.server_timetag;
    // Erased so that a second reply with the same cookie finds nothing.
    pending_.erase(pending);

    graph_history_.emplace_back(sample.reception_s, sample.latency_ms);
    keep_newest(graph_history_);
    latencies_ms_.push_back(sample.latency_ms);
    keep_newest(latencies_ms_);
    return sample;
}

void SyncLatencyTracker::clear_history() {
    graph_history_.clear();
    latencies_ms_.clear();
}

std::optional<SyncLatencyStats> SyncLatencyTracker::stats() const {
    if (latencies_ms_.empty()) return std::nullopt;
    SyncLatencyStats stats;
    stats.count = latencies_ms_.size();
    stats.last_ms = latencies_ms_.back();
    const auto [low, high] = std::minmax_element(latencies_ms_.begin(), latencies_ms_.end());
    stats.min_ms = *low;
    stats.max_ms = *high;
    stats.avg_ms = std::accumulate(latencies_ms_.begin(), latencies_ms_.end(), 0.0) / static_cast<double>(stats.count);
    return stats;
}

std::vector<std::pair<double, double>> SyncLatencyTracker::graph_points() const {
    std::vector<std::pair<double, double>> points;
    if (graph_history_.empty()) return points;
    // The origin moves as old points drop out: receptions at 5.0 s and 6.5 s plot at 0 and 1.5.
    const double origin_s = graph_history_.front().first;
    points.reserve(graph_history_.size());
    for (const auto& [reception_s, latency_ms] : graph_history_)
        points.emplace_back(reception_s - origin_s, latency_ms);
    return points;
}

}  // namespace rts
