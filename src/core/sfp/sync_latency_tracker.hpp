#pragma once

// The figures of the latency sync tool: the SYNC requests it sent and is waiting for, and the
// one-way latencies of the replies it matched (half the round trip), for its statistics and its
// graph. Replies to requests sent by anyone else are not its own and are left out. One thread
// (the GUI's) uses it.

#include "core/sfp/sync_link.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace rts {

// The statistics and the graph cover this many of the newest replies.
constexpr std::size_t SYNC_TOOL_HISTORY_SIZE = 200;

// One reply matched to its request.
struct SyncReplySample {
    std::uint32_t cookie = 0;
    double round_trip_ms = 0.0;
    double latency_ms = 0.0;
    // Monotonic seconds of the host when the reply arrived.
    double reception_s = 0.0;
    std::uint32_t server_timetag = 0;
};

struct SyncLatencyStats {
    std::size_t count = 0;
    double last_ms = 0.0;
    double min_ms = 0.0;
    double max_ms = 0.0;
    double avg_ms = 0.0;
};

class SyncLatencyTracker {
public:
    // A request that left at `sent_s` (monotonic seconds); it waits for its reply until the tool
    // closes, even across clear_history.
    void note_request(std::uint32_t cookie, double sent_s);
    // The sample of a reply to a request of ours, which is then no longer waited for; nothing for
    // any other reply.
    std::optional<SyncReplySample> match(const SyncResult& result);
    // Forgets the latencies (statistics and graph); the requests still waited for stay.
    void clear_history();

    // Nothing until a reply was matched since the last clear.
    std::optional<SyncLatencyStats> stats() const;
    // The graph's points: seconds since the oldest point still shown, and latency in ms.
    std::vector<std::pair<double, double>> graph_points() const;
    std::size_t pending_requests() const { return pending_.size(); }
    bool is_pending(std::uint32_t cookie) const { return pending_.contains(cookie); }

private:
    std::map<std::uint32_t, double> pending_;
    // (reception seconds, latency ms), oldest first.
    std::deque<std::pair<double, double>> graph_history_;
    std::deque<double> latencies_ms_;
};

}  // namespace rts
