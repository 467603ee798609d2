#pragma once

// Loading a scenario on the radar in the legacy dialect, the same over every link: the radar is
// paused and latched, gets one "tgtinit" per target, and is released again.

#include <functional>
#include <string>
#include <vector>

namespace rts {

class Scenario;
namespace logging {
class Logger;
}

// "pause", "aclatch", one "tgtinit" per target in scenario order, "acunlatch", "continue".
// Throws std::invalid_argument for a target whose state is not finite.
std::vector<std::string> build_legacy_scenario_commands(const Scenario& scenario);

// Sends those commands one at a time through `send`, calling `pause_after` after each one that
// went out. When one fails it logs "Failed to send command '{cmd}'. Aborting scenario send.",
// still sends "acunlatch" and "continue" (results ignored) and returns false. A scenario whose
// commands cannot be built is logged and nothing is sent.
bool send_legacy_scenario_commands(const Scenario& scenario, const std::function<bool(const std::string&)>& send,
                                   const std::function<void()>& pause_after, logging::Logger& logger);

}  // namespace rts
