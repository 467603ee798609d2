#pragma once

// Clearing the radar of targets left from before a run: the legacy "deactivate all" command, or
// the JSON global reset with the per-id payloads as fallback, each followed by a wait until the
// radar reports no active target.

#include <chrono>
#include <optional>

namespace rts {

class CommunicatorInterface;
class SimulationStateHub;
namespace logging {
class Logger;
}

struct RadarResetTimeouts {
    double legacy_s = 3.0;
    double json_primary_s = 1.0;
    double json_fallback_s = 3.0;
    double poll_interval_s = 0.2;
};

// True when the radar is clear. Blocks for up to the time-outs; logs every step.
bool reset_radar(logging::Logger& logger, CommunicatorInterface* link, const SimulationStateHub& hub,
                 const RadarResetTimeouts& timeouts);

// True as soon as the hub reports no real target with data; false after `timeout_s`. The hub is
// asked at least once. With `reports_since_s`, the hub only counts as clear once radar status
// reports received at or after that monotonic time have been processed: the hub is emptied when a
// run starts, so without them an empty hub says nothing about the radar. Two are asked for: when
// the second has arrived the first has been processed whole, so a report caught half-way through
// its processing can never pass for a clear radar.
bool wait_for_clear(const SimulationStateHub& hub, double timeout_s, double poll_interval_s,
                    std::optional<double> reports_since_s = std::nullopt);

}  // namespace rts
