#pragma once

// Reading a run's latency file (timestamp, latency_ms). Lines beginning with '#' are skipped, the
// first other line is the header, and rows whose timestamp or latency does not read as a number
// are skipped. A missing file is no latency data; any other failure is no latency data plus a
// warning for the caller to show.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_statistics.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rts {

struct LatencyData {
    bool file_exists = false;
    std::vector<LatencySample> samples;
    // "Warning: Failed to load latency data: {e}" when reading failed.
    std::optional<std::string> warning;
};

// A read that `progress` stops is a failed one (its warning says so).
LatencyData read_latency_file(const std::filesystem::path& path, ReadProgress* progress = nullptr);

}  // namespace rts
