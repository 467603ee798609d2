#pragma once

// The radar's SYNC replies, oldest first, for whoever measures the link's latency (the latency
// monitor, the sync tool). Bounded: when nobody reads them, new replies are dropped.

#include "core/sfp/sync_link.hpp"
#include "utils/bounded_queue.hpp"

#include <cstddef>
#include <optional>

namespace rts {

constexpr std::size_t SYNC_RESULT_QUEUE_CAPACITY = 500;

class SyncResultQueue : public SyncResultSource {
public:
    // False when the queue is full and the reply was dropped.
    bool offer(const SyncResult& result) { return queue_.try_put(result); }
    std::optional<SyncResult> get_sync_result() override { return queue_.try_get(); }

private:
    BoundedQueue<SyncResult> queue_{SYNC_RESULT_QUEUE_CAPACITY};
};

}  // namespace rts
