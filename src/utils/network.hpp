#pragma once

// IPv4 UDP socket helpers over POSIX sockets. Failures are logged with the "[Network]" prefix and
// reported as bool / absent values; nothing throws.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace rts {

// What the SFP link asks of the system for its socket.
constexpr int SOCKET_RECEIVE_BUFFER_REQUEST_BYTES = 8388608;
constexpr double SOCKET_RECEIVE_TIMEOUT_S = 0.1;
// Largest datagram one receive takes.
constexpr std::size_t MAX_DATAGRAM_SIZE = 65535;

// An IPv4 address as text ("127.0.0.1") or a host name, and a port.
struct UdpEndpoint {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const UdpEndpoint&, const UdpEndpoint&) = default;
};

// The dotted IPv4 form of `host` (a dotted address or a name resolved to IPv4); absent when it
// cannot be resolved. Names are looked up by the system, so this may block on a slow resolver.
std::optional<std::string> resolve_ipv4(std::string_view host);

struct UdpSocketOptions {
    // Off by default: on Linux a second UDP socket with SO_REUSEADDR may bind the same port and take
    // the datagrams meant for this one.
    bool reuse_address = false;
    bool broadcast = false;
    // Absent: the system's default size is kept.
    std::optional<int> receive_buffer_bytes = SOCKET_RECEIVE_BUFFER_REQUEST_BYTES;
    // 0 or less: receives block until a datagram arrives.
    double receive_timeout_s = SOCKET_RECEIVE_TIMEOUT_S;
};

// A bound UDP socket. Closing only marks it closed and shuts it down (which wakes a blocked
// receive); the descriptor itself is released by the destructor. A thread that still holds the
// socket therefore never reaches a descriptor number that the process has handed out again.
class UdpSocket {
public:
    explicit UdpSocket(int fd) : fd_(fd) {}
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&&) = delete;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool is_open() const { return fd_ >= 0 && !closed_.load(std::memory_order_acquire); }
    int fd() const { return fd_; }
    // True the first time, when it was open; false when already closed or invalid.
    bool close();
    // The locally bound address and port as the system reports it (the real port after binding 0).
    std::optional<UdpEndpoint> local_endpoint() const;

private:
    int fd_ = -1;
    std::atomic<bool> closed_{false};
};

// A bound IPv4 UDP socket on (local_ip, local_port), tuned by `options`; absent on any failure. A
// receive buffer the system refuses is logged and not fatal.
std::optional<UdpSocket> create_udp_socket(const std::string& local_ip, std::uint16_t local_port,
                                           const UdpSocketOptions& options = {});

// Closes the socket if it is still open; otherwise logs so at debug level.
void close_udp_socket(UdpSocket& socket);

// Sends `bytes` as one datagram; false (and logged at debug level) when the socket is closed, the
// destination does not resolve or the system refuses the send, with the reason in `error` when given.
bool udp_send_to(const UdpSocket& socket, std::span<const std::uint8_t> bytes, const UdpEndpoint& destination,
                 std::string* error = nullptr);

enum class UdpReceiveStatus { DATAGRAM, TIMEOUT, ERROR };

struct UdpReceiveResult {
    UdpReceiveStatus status = UdpReceiveStatus::TIMEOUT;
    // Bytes written into the buffer (DATAGRAM only; 0 for an empty datagram).
    std::size_t size = 0;
    UdpEndpoint sender;
    // The system's description of an ERROR.
    std::string error;
};

// Receives one datagram into `buffer` (a longer datagram is cut to its size). The socket's receive
// time-out and an interrupted call both give TIMEOUT; a closed socket gives ERROR.
UdpReceiveResult udp_receive_from(const UdpSocket& socket, std::span<std::uint8_t> buffer);

}  // namespace rts

template <>
struct fmt::formatter<rts::UdpEndpoint> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const rts::UdpEndpoint& endpoint, FormatContext& ctx) const {
        return fmt::format_to(ctx.out(), "{}:{}", endpoint.host, endpoint.port);
    }
};
