#pragma once

// Clearing the radar of targets left from before a run: the legacy "deactivate all" command, or
// the JSON global reset with the per-id payloads as fallback, each followed by a wait until the
// radar reports no active target.

#include <chrono>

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
// asked at least once.
bool wait_for_clear(const SimulationStateHub& hub, double timeout_s, double poll_interval_s);

}  // namespace rts
