#pragma once

// Decides what happens to each datagram the emulator sends: dropped, delayed (fixed delay plus
// uniform jitter), sent twice, or held back and sent after the next one. Every choice comes from one
// seeded generator, four draws per datagram whatever the settings, so a seed gives the same pattern
// on every run.

#include "radar_emulator/sfp_fragmenter.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace rts::emulator {

struct ImpairmentSettings {
    double delay_ms = 0.0;
    // Extra delay drawn uniformly from [0, jitter_ms).
    double jitter_ms = 0.0;
    // Probabilities, 0..1.
    double loss = 0.0;
    double duplicate = 0.0;
    double reorder = 0.0;
};

struct ImpairmentCounters {
    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
};

class ImpairmentScheduler {
public:
    ImpairmentScheduler(ImpairmentSettings settings, std::uint64_t seed);

    // Hands over one datagram at emulator time `now_s`.
    void submit(Datagram datagram, double now_s);
    // The datagrams due by `now_s`, in sending order.
    std::vector<Datagram> take_due(double now_s);
    // Everything still waiting (a held datagram last), for a clean stop.
    std::vector<Datagram> take_all();
    // When the next queued datagram is due; absent when none is queued (a held one waits for the
    // next submit, not for a time).
    std::optional<double> next_due_s() const;
    std::size_t waiting() const { return queue_.size() + (held_ ? 1 : 0); }
    const ImpairmentCounters& counters() const { return counters_; }

private:
    struct Held {
        Datagram datagram;
        double due_s;
        bool duplicate;
    };

    void enqueue(Datagram datagram, double due_s, bool duplicate);

    ImpairmentSettings settings_;
    std::mt19937_64 generator_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    // Ordered by due time, then by submission, so equal times keep their order.
    std::map<std::pair<double, std::uint64_t>, Datagram> queue_;
    std::uint64_t sequence_ = 0;
    std::optional<Held> held_;
    ImpairmentCounters counters_;
};

// Gaussian measurement noise for reported positions; no draws at all when sigma is 0.
class PositionNoise {
public:
    PositionNoise(double sigma_m, std::uint64_t seed);
    double sample();
    double sigma_m() const { return sigma_m_; }

private:
    double sigma_m_;
    std::mt19937_64 generator_;
    std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace rts::emulator
