/*
 * Plays the far end of a UDP link: it binds a port chosen by the system, sends, and polls for
 * datagrams until a deadline. receive() goes through receive_from() and drops the sender.
 */
#include "support/udp_peer.hpp"

#include <stdexcept>

namespace rts::testing {

namespace {

// Larger than a UDP payload can be, so datagrams arrive whole.
constexpr std::size_t LARGEST_DATAGRAM = 65536;

}  // namespace

UdpPeer::UdpPeer(const std::string& address) {
    UdpSocketOptions options;
    options.receive_buffer_bytes = std::nullopt;
    options.receive_timeout_s = 0.05;
    auto created = create_udp_socket(address, 0, options);
    if (!created) throw std::runtime_error("cannot bind the peer socket on " + address);
    socket_.emplace(std::move(*created));
    endpoint_ = *socket_->local_endpoint();
}

bool UdpPeer::send(const Bytes& bytes, const UdpEndpoint& to) {
    return udp_send_to(*socket_, bytes, to);
}

std::optional<UdpPeer::Bytes> UdpPeer::receive(std::chrono::milliseconds timeout) {
    auto received = receive_from(timeout);
    if (!received) return std::nullopt;
    return std::move(received->first);
}

std::optional<std::pair<UdpPeer::Bytes, UdpEndpoint>> UdpPeer::receive_from(std::chrono::milliseconds timeout) {
    // Each call has its own buffer, which is shrunk to the datagram and moved out to the caller.
    Bytes buffer(LARGEST_DATAGRAM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked before reading, so a zero timeout returns absent without touching
    // the socket.
    while (std::chrono::steady_clock::now() < deadline) {
        const auto result = udp_receive_from(*socket_, buffer);
        if (result.status == UdpReceiveStatus::DATAGRAM) {
            buffer.resize(result.size);
            return std::make_pair(std::move(buffer), result.sender);
        }
    }
    return std::nullopt;
}

// Port 0 makes the system choose. The number is read before closing, and nothing reserves it
// afterwards, so callers should bind it soon.
std::uint16_t free_udp_port() {
    auto socket = create_udp_socket("0.0.0.0", 0, UdpSocketOptions{false, false, std::nullopt, 0.0});
    if (!socket) throw std::runtime_error("no free UDP port");
    const std::uint16_t port = socket->local_endpoint()->port;
    close_udp_socket(*socket);
    return port;
}

}  // namespace rts::testing
