#pragma once

// The figures of the performance analysis: the total processing time's distribution, each
// component's mean and maximum, the packets over 100 ms and the component that dominated the
// slowest packet.

#include "analysis/performance_analysis_file.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace rts {

inline constexpr double PERFORMANCE_SPIKE_THRESHOLD_MS = 100.0;

enum class PerformanceComponent { PARSE, HUB, ARCHIVE, LISTENER, CLOCK };
inline constexpr std::array<PerformanceComponent, 5> PERFORMANCE_COMPONENTS{
    PerformanceComponent::PARSE, PerformanceComponent::HUB, PerformanceComponent::ARCHIVE,
    PerformanceComponent::LISTENER, PerformanceComponent::CLOCK};

// "parse", "hub", "archive", "listener", "clock".
std::string_view component_key(PerformanceComponent component);
// "Parse", "Hub", "Archive", "Listener", "Clock".
std::string_view component_label(PerformanceComponent component);
const std::vector<double>& component_series(const PerformanceData& data, PerformanceComponent component);

// Sorted ascending, k = (n - 1) * p / 100, f its whole part: the largest value when f + 1 >= n,
// otherwise s[f] + (s[f+1] - s[f]) * (k - f). 0 for an empty series.
double _percentile(std::vector<double> values, double p);

struct ComponentStatistics {
    double mean_ms = 0.0;
    double max_ms = 0.0;
};

struct PerformanceStatistics {
    std::size_t count = 0;
    double mean_ms = 0.0;
    double median_ms = 0.0;
    double std_ms = 0.0;  // sample standard deviation, 0 for a single sample
    double min_ms = 0.0;
    double max_ms = 0.0;
    double p95_ms = 0.0;
    double p99_ms = 0.0;
    std::array<ComponentStatistics, 5> components{};  // in the order of PERFORMANCE_COMPONENTS
    std::size_t spike_count = 0;
    double spike_pct = 0.0;
    // The largest component of the first packet with the largest total; none when no total is
    // above 0 (shown as "N/A").
    std::optional<PerformanceComponent> bottleneck;

    const ComponentStatistics& component(PerformanceComponent which) const {
        return components[static_cast<std::size_t>(which)];
    }
};

// None without samples.
std::optional<PerformanceStatistics> performance_statistics(const PerformanceData& data);

// The bottleneck's key, or "N/A".
std::string_view bottleneck_key(const PerformanceStatistics& statistics);

}  // namespace rts
