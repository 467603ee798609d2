#pragma once

// A UDP socket on loopback that plays the other end of a link in tests.

#include "utils/network.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rts::testing {

class UdpPeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Binds a free port on `address`; throws when it cannot.
    explicit UdpPeer(const std::string& address = "127.0.0.1");

    const UdpEndpoint& endpoint() const { return endpoint_; }
    bool send(const Bytes& bytes, const UdpEndpoint& to);
    // The next datagram, or absent after `timeout`.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Like `receive`, with the sender.
    std::optional<std::pair<Bytes, UdpEndpoint>> receive_from(
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::optional<UdpSocket> socket_;
    UdpEndpoint endpoint_;
};

// A UDP port that was free a moment ago on all interfaces (for components that must be given a
// port number rather than binding port 0).
std::uint16_t free_udp_port();

}  // namespace rts::testing
