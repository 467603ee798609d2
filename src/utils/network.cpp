/*
 * Opens, tunes, binds, uses and shuts down IPv4 UDP sockets through the POSIX calls.
 * create_udp_socket wraps the raw descriptor in a UdpSocket at once and sets options before
 * binding; udp_send_to and udp_receive_from then work on that object. Hosts given as text pass
 * through lookup_ipv4, and endpoint_of turns a system address back into text. Closing sets an
 * atomic flag and shuts the socket down, while the descriptor stays reserved until the UdpSocket
 * is destroyed, so other threads must be done with the object before that.
 */
#include "utils/network.hpp"

#include "utils/logger.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.utils.network");
    return instance;
}

std::string errno_text(int error_number) {
    return fmt::format("[Errno {}] {}", error_number, std::strerror(error_number));
}

std::optional<in_addr> lookup_ipv4(std::string_view host) {
    const std::string text(host);
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) == 1) return address;
    if (text.empty()) return std::nullopt;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    std::optional<in_addr> result;
    // Takes the first IPv4 entry and copies it out, since the list is freed before the return.
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            sockaddr_in ipv4{};
            std::memcpy(&ipv4, entry->ai_addr, sizeof(ipv4));
            result = ipv4.sin_addr;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

std::optional<sockaddr_in> make_sockaddr(std::string_view host, std::uint16_t port) {
    const auto address = lookup_ipv4(host);
    if (!address) return std::nullopt;
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr = *address;
    return result;
}

UdpEndpoint endpoint_of(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return UdpEndpoint{text, ntohs(address.sin_port)};
}

std::optional<int> read_receive_buffer(int fd) {
    int size = 0;
    socklen_t length = sizeof(size);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) return std::nullopt;
    return size;
}

// Best effort: a refused size is logged and the socket keeps the size it had. The size is read
// back because the system may accept a request and still cap it.
void tune_receive_buffer(int fd, int requested_bytes) {
    if (const auto current = read_receive_buffer(fd))
        logger().info("[Network] Default socket receive buffer size: {} bytes", *current);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &requested_bytes, sizeof(requested_bytes)) != 0) {
        logger().error(
            "[Network] Failed to set receive buffer size: {}. Check OS limits (e.g., sysctl net.core.rmem_max).",
            errno_text(errno));
        return;
    }
    const auto actual = read_receive_buffer(fd);
    if (!actual) return;
    logger().info("[Network] Actual receive buffer size set: {} bytes", *actual);
    // Linux reports twice the size it was asked for, so a report below the request means a cap.
    if (*actual < requested_bytes)
        logger().warning("[Network] OS capped the receive buffer size lower than requested.");
}

// Splits the time into whole seconds and microseconds: 2.5 gives 2 s and 500000 us. Zero or a
// negative value leaves the timeval all zero, which the system takes as no time-out.
bool set_receive_timeout(int fd, double timeout_s) {
    timeval timeout{};
    if (timeout_s > 0.0) {
        const double whole_s = std::floor(timeout_s);
        timeout.tv_sec = static_cast<time_t>(whole_s);
        timeout.tv_usec = static_cast<suseconds_t>((timeout_s - whole_s) * 1e6);
        // A positive wait under one microsecond would truncate to zero and so block forever; it
        // becomes 1 us.
        if (timeout.tv_sec == 0 && timeout.tv_usec == 0) timeout.tv_usec = 1;
    }
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0;
}

bool set_flag(int fd, int option) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, option, &on, sizeof(on)) == 0;
}

}  // namespace

std::optional<std::string> resolve_ipv4(std::string_view host) {
    const auto address = lookup_ipv4(host);
    if (!address) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &*address, text, sizeof(text)) == nullptr) return std::nullopt;
    return std::string(text);
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// Written out because an atomic cannot be moved. The source is left with -1, so its destructor
// does not close a descriptor it no longer owns.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : fd_(other.fd_), closed_(other.closed_.load(std::memory_order_acquire)) {
    other.fd_ = -1;
}

// The exchange lets just one of several concurrent callers see false, so the shutdown runs once
// and only that caller gets true.
bool UdpSocket::close() {
    if (fd_ < 0 || closed_.exchange(true, std::memory_order_acq_rel)) return false;
    // Ends a receive blocked in another thread at once; an unconnected UDP socket answers ENOTCONN
    // but is shut down all the same.
    ::shutdown(fd_, SHUT_RDWR);
    return true;
}

std::optional<UdpEndpoint> UdpSocket::local_endpoint() const {
    if (fd_ < 0) return std::nullopt;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
    return endpoint_of(address);
}

std::optional<UdpSocket> create_udp_socket(const std::string& local_ip, std::uint16_t local_port,
                                           const UdpSocketOptions& options) {
    const auto fail = [&](const std::string& error) -> std::optional<UdpSocket> {
        logger().error("[Network] Error creating/binding UDP socket for {}:{}: {}", local_ip, local_port, error);
        return std::nullopt;
    };

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errno_text(errno));
    UdpSocket owned(fd);  // closes the descriptor on every early return

    // errno is turned into text before fail logs and before owned closes the descriptor, either of
    // which could overwrite it.
    if (!set_receive_timeout(fd, options.receive_timeout_s)) return fail(errno_text(errno));
    // SO_REUSEADDR has to be set before bind to have an effect on it.
    if (options.reuse_address && !set_flag(fd, SO_REUSEADDR)) return fail(errno_text(errno));
    if (options.broadcast && !set_flag(fd, SO_BROADCAST)) return fail(errno_text(errno));
    if (options.receive_buffer_bytes) tune_receive_buffer(fd, *options.receive_buffer_bytes);

    const auto address = make_sockaddr(local_ip, local_port);
    if (!address) return fail(fmt::format("cannot resolve '{}' to an IPv4 address", local_ip));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return fail(errno_text(errno));

    logger().info("[Network] UDP socket created and bound successfully to {}:{}", local_ip, local_port);
    // Moving leaves owned with -1, so its destructor does not close the returned socket's
    // descriptor.
    return std::optional<UdpSocket>(std::move(owned));
}

void close_udp_socket(UdpSocket& socket) {
    if (!socket.close()) logger().debug("[Network] Socket close requested, but socket was already closed or invalid.");
}

// Resolves the destination anew on each call, so a host name may cost a blocking lookup per
// datagram; a dotted address avoids that. On success the error text is left untouched.
bool udp_send_to(const UdpSocket& socket, std::span<const std::uint8_t> bytes, const UdpEndpoint& destination,
                 std::string* error) {
    const auto refuse = [&](const std::string& reason) {
        logger().debug("[Network] Send to {} failed: {}", destination, reason);
        if (error != nullptr) *error = reason;
        return false;
    };
    if (!socket.is_open()) return refuse("socket is closed");
    const auto address = make_sockaddr(destination.host, destination.port);
    if (!address) return refuse("cannot resolve the host");
    const ssize_t sent = ::sendto(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    if (sent < 0) return refuse(errno_text(errno));
    if (static_cast<std::size_t>(sent) != bytes.size()) {
        return refuse(fmt::format("only {} of {} bytes sent", sent, bytes.size()));
    }
    return true;
}

// The open check catches a socket closed earlier; one closed during recvfrom shows up as an empty
// read with the closed flag set. An empty datagram on an open socket still counts as DATAGRAM with
// size 0.
UdpReceiveResult udp_receive_from(const UdpSocket& socket, std::span<std::uint8_t> buffer) {
    UdpReceiveResult result;
    if (!socket.is_open()) {
        result.status = UdpReceiveStatus::ERROR;
        result.error = "socket is closed";
        return result;
    }
    sockaddr_in sender{};
    socklen_t length = sizeof(sender);
    const ssize_t received =
        ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) {
        const int error_number = errno;
        // Time-out and interruption return the result as built, whose status defaults to TIMEOUT,
        // so a polling caller can simply try again.
        if (error_number == EAGAIN || error_number == EWOULDBLOCK || error_number == EINTR) return result;
        result.status = UdpReceiveStatus::ERROR;
        result.error = errno_text(error_number);
        return result;
    }
    // A shut-down socket reports an empty read; closing is what ended it.
    if (received == 0 && !socket.is_open()) {
        result.status = UdpReceiveStatus::ERROR;
        result.error = "socket is closed";
        return result;
    }
    result.status = UdpReceiveStatus::DATAGRAM;
    result.size = static_cast<std::size_t>(received);
    result.sender = endpoint_of(sender);
    return result;
}

}  // namespace rts
