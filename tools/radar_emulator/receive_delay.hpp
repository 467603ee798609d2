#pragma once

// Holds back what the emulator receives, so the link can be slow toward the radar as well as from
// it: each datagram is handed on a fixed delay plus a uniform jitter after it arrived, never before
// it arrived and never before a datagram that arrived earlier (a slow link still delivers in order,
// and the radar carries commands out in the order sent). The jitter comes from a seeded generator of
// its own, so it does not change the pattern of the impairments on what is sent.

#include "radar_emulator/sfp_fragmenter.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace rts::emulator {

struct DelayedDatagram {
    Datagram bytes;
    UdpEndpoint sender;
    // Emulator times (s).
    double arrival_s = 0.0;
    double due_s = 0.0;
};

class ReceiveDelay {
public:
    // `jitter_ms` widens the delay to delay_ms ± jitter_ms, drawn uniformly, cut at 0.
    ReceiveDelay(double delay_ms, double jitter_ms, std::uint64_t seed);

    // False when neither a delay nor a jitter is set: received datagrams need not wait at all.
    bool enabled() const { return delay_s_ > 0.0 || jitter_s_ > 0.0; }

    void submit(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender, double arrival_s);
    // The datagrams due by `now_s`, in arrival order.
    std::vector<DelayedDatagram> take_due(double now_s);
    // Everything still waiting, in arrival order.
    std::vector<DelayedDatagram> take_all();
    // When the first waiting datagram is due; absent when none waits.
    std::optional<double> next_due_s() const;
    std::size_t waiting() const { return queue_.size(); }

private:
    double delay_s_;
    double jitter_s_;
    std::mt19937_64 generator_;
    std::uniform_real_distribution<double> symmetric_{-1.0, 1.0};
    // Due times never decrease along the queue, so its front is always the next one due.
    std::deque<DelayedDatagram> queue_;
    std::optional<double> last_due_s_;
};

}  // namespace rts::emulator
