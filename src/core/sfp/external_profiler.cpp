/*
 * Sends copies of RIS datagrams to two UDP ports, one on reception and one after processing. start
 * builds an immutable route holding both sockets and destinations, and stop takes it away. Both
 * forwarding methods meet in forward, which takes its own reference to the route under the mutex
 * and sends after releasing it. A null route means inactive, and forwarding then does nothing.
 * Send failures are counted per port and logged through a rate limiter.
 */
#include "core/sfp/external_profiler.hpp"

#include "core/sfp/sfp_header.hpp"
#include "utils/logger.hpp"

#include <optional>
#include <utility>

namespace rts {

namespace {

logging::Logger& profiler_logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.external_profiler");
    return instance;
}

std::optional<UdpSocket> sending_socket(bool broadcast) {
    UdpSocketOptions options;
    options.reuse_address = true;
    options.broadcast = broadcast;
    options.receive_buffer_bytes = std::nullopt;
    return create_udp_socket("0.0.0.0", 0, options);
}

}  // namespace

struct ExternalProfiler::Route {
    UdpSocket socket_a;
    UdpSocket socket_b;
    UdpEndpoint destination_a;
    UdpEndpoint destination_b;
};

ExternalProfiler::ExternalProfiler() = default;

ExternalProfiler::~ExternalProfiler() {
    stop();
}

bool ExternalProfiler::start(std::uint16_t port_a, std::uint16_t port_b, bool broadcast) {
    // Held while the sockets are opened, so two starts at once cannot both install a route. Each
    // path releases it before logging.
    std::unique_lock lock(mutex_);
    // An active profiler keeps its current ports and mode; the arguments of this call are ignored,
    // so changing them takes a stop first.
    if (route_) {
        lock.unlock();
        profiler_logger().warning("Profiler is already active.");
        return true;
    }
    // Stored before the sockets are tried, so after a failed start the getters still report what
    // was asked for while is_active stays false.
    port_a_ = port_a;
    port_b_ = port_b;
    broadcast_ = broadcast;
    const std::string host = broadcast ? BROADCAST : LOCALHOST;

    auto socket_a = sending_socket(broadcast);
    auto socket_b = socket_a ? sending_socket(broadcast) : std::nullopt;
    if (!socket_a || !socket_b) {
        // The socket that was made closes with its optional.
        lock.unlock();
        profiler_logger().error("Failed to create sockets for profiling: {}",
                                "a UDP socket could not be opened (see the network log)");
        return false;
    }
    route_ = std::make_shared<const Route>(
        Route{std::move(*socket_a), std::move(*socket_b), UdpEndpoint{host, port_a}, UdpEndpoint{host, port_b}});
    lock.unlock();
    profiler_logger().info("External Profiler started. Forwarding to {} on ports A:{}, B:{}",
                           broadcast ? "broadcast" : LOCALHOST, port_a, port_b);
    return true;
}

void ExternalProfiler::stop() {
    std::shared_ptr<const Route> route;
    {
        std::lock_guard lock(mutex_);
        // Leaves route_ null, so later forwards find nothing, and moves the possible closing of
        // the sockets outside the lock.
        route.swap(route_);
    }
    if (!route) return;
    // The sockets close when the last forward still sending on them lets go of the route.
    route.reset();
    profiler_logger().info("External Profiler stopped.");
}

bool ExternalProfiler::is_active() const {
    std::lock_guard lock(mutex_);
    return route_ != nullptr;
}

std::uint16_t ExternalProfiler::port_a() const {
    std::lock_guard lock(mutex_);
    return port_a_;
}

std::uint16_t ExternalProfiler::port_b() const {
    std::lock_guard lock(mutex_);
    return port_b_;
}

bool ExternalProfiler::broadcast() const {
    std::lock_guard lock(mutex_);
    return broadcast_;
}

std::string ExternalProfiler::destination_host() const {
    return broadcast() ? BROADCAST : LOCALHOST;
}

std::uint64_t ExternalProfiler::failed_forwards() const {
    return failures_a_.occurrences() + failures_b_.occurrences();
}

bool ExternalProfiler::is_forwarded(std::span<const std::uint8_t> datagram) {
    // The flow byte is at index 6, so a datagram needs at least 7 bytes; one of exactly 6 is
    // rejected here.
    if (datagram.size() <= FLOW_OFFSET) return false;
    const std::uint8_t flow = datagram[FLOW_OFFSET];
    return flow == SFP_FLOW_RIS || flow == SFP_FLOW_RIS_ALT;
}

void ExternalProfiler::forward_to_port_a(std::span<const std::uint8_t> datagram, const UdpEndpoint& /*sender*/) {
    forward(datagram, true);
}

void ExternalProfiler::forward_to_port_b(std::span<const std::uint8_t> datagram) {
    forward(datagram, false);
}

void ExternalProfiler::forward(std::span<const std::uint8_t> datagram, bool to_port_a) {
    if (!is_forwarded(datagram)) return;
    std::shared_ptr<const Route> route;
    {
        std::lock_guard lock(mutex_);
        // The copied pointer keeps both sockets open during the send even if stop runs meanwhile,
        // and the mutex is not held while the system call runs.
        route = route_;
    }
    if (!route) return;
    const UdpSocket& socket = to_port_a ? route->socket_a : route->socket_b;
    const UdpEndpoint& destination = to_port_a ? route->destination_a : route->destination_b;
    std::string error;
    if (udp_send_to(socket, datagram, destination, &error)) return;
    // Each port has its own limiter, so steady failures on one do not hide the first failure on
    // the other. admit has to run on each failure, logged or not, because failed_forwards sums the
    // limiters' occurrences.
    LogRateLimiter& limiter = to_port_a ? failures_a_ : failures_b_;
    if (const auto held_back = limiter.admit()) {
        profiler_logger().warning("Failed to forward to Port {}: {}{}", to_port_a ? "A" : "B", error,
                                  suppressed_note(*held_back));
    }
}

}  // namespace rts
