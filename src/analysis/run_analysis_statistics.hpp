#pragma once

// The figures of the run analysis: per axis over the samples kept after spike filtering, and over
// the run's latency samples.

#include "analysis/trail_pairing.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace rts {

struct AxisStatistics {
    double mean = 0.0;
    double std = 0.0;  // sample standard deviation (divisor n - 1), 0 below two samples
    double rmse = 0.0;
};

struct ErrorStatistics {
    AxisStatistics x;
    AxisStatistics y;
    AxisStatistics z;
};

// All zero without samples.
AxisStatistics axis_statistics(const std::vector<double>& errors_ft);
ErrorStatistics error_statistics(const std::vector<PairedSample>& kept);

struct LatencySample {
    double timestamp;
    double latency_ms;
};

struct LatencyStatistics {
    std::size_t count = 0;
    double mean_ms = 0.0;
    double std_ms = 0.0;  // sample standard deviation, 0 for a single sample
    double min_ms = 0.0;
    double max_ms = 0.0;
};

// None without samples.
std::optional<LatencyStatistics> latency_statistics(const std::vector<LatencySample>& samples);

}  // namespace rts
