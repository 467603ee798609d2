/*
 * Builds the JSON object that goes into a run's archive, from sources that may each be null. A
 * latency or offset that is not positive, or an empty sample list, leaves its key out, so readers
 * must treat those keys as optional.
 */
#include "simulation/run_metadata.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Halves round away from zero: 12.3456 with 2 decimals becomes 1234.56, then 1235, then 12.35.
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// `prediction_offset_ms` of the stored target SFP settings; 0 when not set.
double stored_prediction_offset_ms(const ConfigManager& config_manager) {
    // A local copy that must outlive the loop, because `value` points into it while stepping down
    // one key at a time.
    const Json connection = config_manager.get_connection_settings();
    const Json* value = &connection;
    for (const char* key : {"target", "sfp", "prediction_offset_ms"}) {
        if (!value->is_object() || !value->contains(key)) return 0.0;
        value = &(*value)[key];
    }
    if (value->is_number()) return value->get<double>();
    // Text is read up to the end of its leading number; text without one throws, which the caller
    // turns into its warning.
    if (value->is_string()) return std::stod(value->get<std::string>());
    if (value->is_null()) return 0.0;
    throw std::invalid_argument("prediction_offset_ms is not a number: " + value->dump());
}

}  // namespace

Json collect_run_metadata(logging::Logger& logger, const LatencyMonitor* latency_monitor,
                          const ConfigManager* config_manager, const DebugPayloadRouter* router,
                          std::optional<double> update_interval_s) {
    Json metadata = Json::object();
    try {
        if (latency_monitor) {
            const double latency_s = latency_monitor->get_stable_latency_s();
            if (latency_s > 0.0) metadata["estimated_latency_ms"] = rounded(latency_s * 1000.0, 2);
        }
        if (config_manager) {
            // Read after the latency is stored, so an unreadable offset does not cost the archive
            // its latency.
            const double offset_ms = stored_prediction_offset_ms(*config_manager);
            if (offset_ms > 0.0) metadata["prediction_offset_ms"] = offset_ms;
        }
    } catch (const std::exception& e) {
        logger.warning("Could not retrieve estimated latency for archive: {}", e.what());
    }
    try {
        if (router) {
            Json samples = Json::array();
            for (const auto& sample : router->get_performance_samples()) samples.push_back(sample.to_json());
            if (!samples.empty()) metadata["performance_samples"] = std::move(samples);
        }
    } catch (const std::exception& e) {
        logger.warning("Could not collect performance samples for archive: {}", e.what());
    }
    try {
        // Thrown to the catch just below, so a missing interval ends in the same warning as other
        // failures here.
        if (!update_interval_s) throw std::invalid_argument("the update interval is not a number");
        metadata["client_update_interval_s"] = rounded(*update_interval_s, 6);
        // An interval of 0 is recorded without a rate, which avoids dividing by zero. The rate
        // comes from the unrounded interval: 0.3 s gives 3.333.
        if (*update_interval_s > 0.0) metadata["client_update_rate_hz"] = rounded(1.0 / *update_interval_s, 3);
    } catch (const std::exception& e) {
        logger.warning("Could not read client update interval for archive: {}", e.what());
    }
    return metadata;
}

}  // namespace rts
