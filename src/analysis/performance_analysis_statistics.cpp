/*
 * Reduces the per-sample columns of a performance file to one set of summary figures, and maps
 * each component to its key, its label and its column. performance_statistics describes the totals
 * first, then takes each component's mean and maximum through component_series, and last goes back
 * to the slowest sample's row to see which component took longest there. The input is only read
 * and no state is kept between calls.
 */
#include "analysis/performance_analysis_statistics.hpp"

#include "analysis/run_analysis_spikes.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace rts {

std::string_view component_key(PerformanceComponent component) {
    switch (component) {
        case PerformanceComponent::PARSE:
            return "parse";
        case PerformanceComponent::HUB:
            return "hub";
        case PerformanceComponent::ARCHIVE:
            return "archive";
        case PerformanceComponent::LISTENER:
            return "listener";
        case PerformanceComponent::CLOCK:
            return "clock";
    }
    // Reached only by a value outside the five enumerators. The switch has no default label, so a
    // compiler that checks enum switches can report a component added without a case.
    return "";
}

std::string_view component_label(PerformanceComponent component) {
    switch (component) {
        case PerformanceComponent::PARSE:
            return "Parse";
        case PerformanceComponent::HUB:
            return "Hub";
        case PerformanceComponent::ARCHIVE:
            return "Archive";
        case PerformanceComponent::LISTENER:
            return "Listener";
        case PerformanceComponent::CLOCK:
            return "Clock";
    }
    return "";
}

// The reference points into `data`, so it is valid only while that object lives and its column is
// not reassigned. CLOCK leaves the switch to share the final return, which gives every path a
// column to refer to.
const std::vector<double>& component_series(const PerformanceData& data, PerformanceComponent component) {
    switch (component) {
        case PerformanceComponent::PARSE:
            return data.parse_ms;
        case PerformanceComponent::HUB:
            return data.hub_ms;
        case PerformanceComponent::ARCHIVE:
            return data.archive_ms;
        case PerformanceComponent::LISTENER:
            return data.listener_ms;
        case PerformanceComponent::CLOCK:
            break;
    }
    return data.clock_ms;
}

// Sorts its own copy, because the caller still needs the totals in file order to find the slowest
// sample's row. For 10, 20, 30, 40 and p = 95, k is 2.85 and f is 2, giving 30 + 10 * 0.85 = 38.5.
double _percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double k = static_cast<double>(n - 1) * p / 100.0;
    const double whole = std::floor(k);
    const auto f = static_cast<std::size_t>(whole);
    // With a single value, or p = 100, there is no upper neighbour to interpolate towards.
    if (f + 1 >= n) return values.back();
    return values[f] + (values[f + 1] - values[f]) * (k - whole);
}

std::optional<PerformanceStatistics> performance_statistics(const PerformanceData& data) {
    const std::vector<double>& totals = data.total_ms;
    if (data.sample_count == 0 || totals.empty()) return std::nullopt;
    PerformanceStatistics statistics;
    const std::size_t n = totals.size();
    statistics.count = n;

    statistics.mean_ms = std::accumulate(totals.begin(), totals.end(), 0.0) / static_cast<double>(n);
    // The divisor n - 1 would be 0 for one sample. Totals of 2 and 4 have mean 3 and squares 2, so
    // the deviation is about 1.414.
    if (n > 1) {
        double squares = 0.0;
        for (const double total : totals) squares += (total - statistics.mean_ms) * (total - statistics.mean_ms);
        statistics.std_ms = std::sqrt(squares / static_cast<double>(n - 1));
    }
    statistics.median_ms = median_of(totals);
    // max_element, unlike minmax_element, gives the first of equal maxima, as the bottleneck rule wants.
    const auto high = std::max_element(totals.begin(), totals.end());
    statistics.min_ms = *std::min_element(totals.begin(), totals.end());
    statistics.max_ms = *high;
    statistics.p95_ms = _percentile(totals, 95.0);
    statistics.p99_ms = _percentile(totals, 99.0);

    for (const auto component : PERFORMANCE_COMPONENTS) {
        const auto& series = component_series(data, component);
        auto& figures = statistics.components[static_cast<std::size_t>(component)];
        if (series.empty()) continue;
        figures.mean_ms = std::accumulate(series.begin(), series.end(), 0.0) / static_cast<double>(series.size());
        figures.max_ms = *std::max_element(series.begin(), series.end());
    }

    // The comparison is strict: a total of exactly 100 ms is not a spike.
    statistics.spike_count = static_cast<std::size_t>(std::count_if(
        totals.begin(), totals.end(), [](double total) { return total > PERFORMANCE_SPIKE_THRESHOLD_MS; }));
    statistics.spike_pct = static_cast<double>(statistics.spike_count) / static_cast<double>(n) * 100.0;

    if (statistics.max_ms > 0.0) {
        const std::size_t worst = static_cast<std::size_t>(high - totals.begin());
        double largest = 0.0;
        for (const auto component : PERFORMANCE_COMPONENTS) {
            const double value = component_series(data, component)[worst];
            // The first component is taken whatever its value, so a bottleneck is set even if all
            // are 0 in that row. After that only a strictly larger value replaces it: parse 5, hub
            // 40, archive 40 gives hub.
            if (!statistics.bottleneck || value > largest) {
                statistics.bottleneck = component;
                largest = value;
            }
        }
    }
    return statistics;
}

std::string_view bottleneck_key(const PerformanceStatistics& statistics) {
    return statistics.bottleneck ? component_key(*statistics.bottleneck) : "N/A";
}

}  // namespace rts
