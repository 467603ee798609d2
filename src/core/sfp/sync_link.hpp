#pragma once

// The two ends of a SYNC exchange as the latency tools see them: a link that sends SYNC requests,
// and a queue of the radar's replies. The SFP communicator and the payload router provide them.

#include <cstdint>
#include <optional>

namespace rts {

// One SYNC reply as queued by the router.
struct SyncResult {
    std::uint32_t cookie = 0;
    std::uint32_t server_timetag = 0;
    // Monotonic seconds of the host when the reply arrived.
    double reception_timestamp = 0.0;
    std::uint32_t flags = 0;
    std::int32_t tx_period_ms = 0;
};

class SyncRequestSender {
public:
    virtual ~SyncRequestSender() = default;
    virtual bool is_open() const = 0;
    // True when the request left.
    virtual bool send_sync_request(std::uint32_t cookie) = 0;
};

class SyncResultSource {
public:
    virtual ~SyncResultSource() = default;
    // The oldest queued reply, if any; a reply taken here is not seen by other readers.
    virtual std::optional<SyncResult> get_sync_result() = 0;
};

}  // namespace rts
