#pragma once

// Copies of the radar's status datagrams for an outside packet capture that measures how long the
// tool takes to process each one: every datagram of flow 'R' or 'r' is sent on unchanged twice,
// to port A the moment the link receives it and to port B once the radar feed has processed it.
// The capture matches the two copies by content; their time difference is the processing time.
//
// The forwarding operations run on the link's receive thread and on the feed's worker, with no
// lock of the router held; start and stop run on the GUI thread. A forward that began before stop
// finishes on the sockets it started with, which close only once it is done.

#include "utils/log_rate_limiter.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace rts {

class ExternalProfiler {
public:
    static constexpr std::uint16_t DEFAULT_PORT_A = 55001;
    static constexpr std::uint16_t DEFAULT_PORT_B = 55002;
    static constexpr const char* LOCALHOST = "127.0.0.1";
    static constexpr const char* BROADCAST = "255.255.255.255";
    // Shorter datagrams have no flow byte.
    static constexpr std::size_t FLOW_OFFSET = 6;

    ExternalProfiler();
    ~ExternalProfiler();
    ExternalProfiler(const ExternalProfiler&) = delete;
    ExternalProfiler& operator=(const ExternalProfiler&) = delete;

    // Opens the two sending sockets; true when both exist (also when already active, which only
    // warns). `broadcast` sends the copies to 255.255.255.255 instead of 127.0.0.1.
    bool start(std::uint16_t port_a, std::uint16_t port_b, bool broadcast = false);
    // Closes both sockets (once no forward uses them any more).
    void stop();
    bool is_active() const;

    // The raw-packet listener: the link's receive thread, before the datagram is queued.
    void forward_to_port_a(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender);
    // The post-processing listener: the feed's worker, after the datagram was processed.
    void forward_to_port_b(std::span<const std::uint8_t> datagram);

    // What the last start asked for (0 before any).
    std::uint16_t port_a() const;
    std::uint16_t port_b() const;
    bool broadcast() const;
    // Where the copies go: "127.0.0.1" or "255.255.255.255".
    std::string destination_host() const;
    // Copies the system refused to send, since construction.
    std::uint64_t failed_forwards() const;

    // True for the flows whose datagrams are copied ('R' and 'r').
    static bool is_forwarded(std::span<const std::uint8_t> datagram);

private:
    struct Route;
    void forward(std::span<const std::uint8_t> datagram, bool to_port_a);

    mutable std::mutex mutex_;
    std::uint16_t port_a_ = 0;
    std::uint16_t port_b_ = 0;
    bool broadcast_ = false;
    // Present only while active; a forward holds its own reference while it sends.
    std::shared_ptr<const Route> route_;
    // A capture that is not listening, or a broadcast with no network, fails every datagram.
    LogRateLimiter failures_a_;
    LogRateLimiter failures_b_;
};

}  // namespace rts
