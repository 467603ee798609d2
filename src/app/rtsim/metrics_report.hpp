#pragma once

// The track metrics of a run as `rtsim metrics` prints them (tables, or one JSON object whose keys
// are the metrics' names), and the loading of a run's metrics shared by metrics, verify and compare.

#include "analysis/track_metrics.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iosfwd>
#include <string>

namespace rts::cli {

class CliArgs;

struct RunMetricsFile {
    std::string scenario_name;
    RunMetrics metrics;
};

// The settings from --gate-ft and --window-s (defaults 1000 ft and 1.0 s); a value that is not a
// positive number is a CliError.
MetricsSettings metrics_settings(const CliArgs& options);

// False, with the reason on `err` (the analysis's texts), when the run cannot be read.
bool load_run_metrics(const std::filesystem::path& archive, const MetricsSettings& settings, RunMetricsFile& run,
                      std::ostream& err);

nlohmann::ordered_json metrics_json(const RunMetricsFile& run);
std::string metrics_text(const RunMetricsFile& run);

// A metric's value for tables: "-" for none, otherwise up to 6 significant digits.
std::string metric_text(const std::optional<double>& value);

}  // namespace rts::cli
