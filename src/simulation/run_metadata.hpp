#pragma once

// What a run's archive records about the run beyond its data: measured latency, the prediction
// offset in use, the router's performance samples, and the update interval.

#include <nlohmann/json.hpp>

#include <optional>

namespace rts {

class LatencyMonitor;
class ConfigManager;
class DebugPayloadRouter;
namespace logging {
class Logger;
}

// Each group is collected on its own: a failure drops only that group's keys, with a warning.
nlohmann::ordered_json collect_run_metadata(logging::Logger& logger, const LatencyMonitor* latency_monitor,
                                            const ConfigManager* config_manager, const DebugPayloadRouter* router,
                                            std::optional<double> update_interval_s);

}  // namespace rts
