#pragma once

// Where an SFP link delivers what it receives. The link only moves bytes: it hands every datagram
// and every reassembled payload to the sink that whoever owns the run attached, and tells it when
// the link opens and closes. The sink decides what the bytes mean.

#include "core/sfp/sfp_transport.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <span>

namespace rts {

class SfpDatagramSink {
public:
    virtual ~SfpDatagramSink() = default;
    // Every datagram, on the transport's receive thread, before the transport parses it.
    virtual void update_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) = 0;
    // The handlers of reassembled payloads by flow; the same handler objects on every call, so
    // that a transport can remove them again.
    virtual SfpPayloadHandlerMap get_handlers() const = 0;
    // Before the transport of a connect starts, and after the link's disconnect began.
    virtual void link_opening() {}
    virtual void link_closed() {}
};

}  // namespace rts
