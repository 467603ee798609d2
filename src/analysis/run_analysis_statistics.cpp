/*
 * Computes per-axis error figures and latency figures through shared templates that take a getter,
 * so one routine serves plain numbers and any member of a sample. Each figure is a separate pass
 * over the unmodified input, and empty input is handled before any division.
 */
#include "analysis/run_analysis_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rts {

namespace {

// Mean and sample standard deviation in two passes: the deviations are summed around the mean,
// which keeps the precision when errors are small next to their offset.
template <typename Item, typename Get>
std::pair<double, double> mean_and_sample_std(const std::vector<Item>& items, Get get) {
    if (items.empty()) return {0.0, 0.0};
    double sum = 0.0;
    for (const auto& item : items) sum += get(item);
    const double mean = sum / static_cast<double>(items.size());
    // One sample has no spread to estimate, and the divisor below would be zero.
    if (items.size() < 2) return {mean, 0.0};
    double squares = 0.0;
    for (const auto& item : items) {
        const double deviation = get(item) - mean;
        squares += deviation * deviation;
    }
    return {mean, std::sqrt(squares / static_cast<double>(items.size() - 1))};
}

// Adds the RMSE, which is measured around zero and not around the mean, so a constant offset shows
// in it but not in the standard deviation. For errors 1 and 3 the mean is 2, the standard
// deviation is the root of 2 (1.414) and the RMSE is the root of 5 (2.236).
template <typename Item, typename Get>
AxisStatistics axis_of(const std::vector<Item>& items, Get get) {
    AxisStatistics statistics;
    if (items.empty()) return statistics;
    const auto [mean, std] = mean_and_sample_std(items, get);
    double squares = 0.0;
    for (const auto& item : items) squares += get(item) * get(item);
    statistics.mean = mean;
    statistics.std = std;
    statistics.rmse = std::sqrt(squares / static_cast<double>(items.size()));
    return statistics;
}

}  // namespace

AxisStatistics axis_statistics(const std::vector<double>& errors_ft) {
    return axis_of(errors_ft, [](double error) { return error; });
}

ErrorStatistics error_statistics(const std::vector<PairedSample>& kept) {
    return {axis_of(kept, [](const PairedSample& sample) { return sample.x_ft; }),
            axis_of(kept, [](const PairedSample& sample) { return sample.y_ft; }),
            axis_of(kept, [](const PairedSample& sample) { return sample.z_ft; })};
}

std::optional<LatencyStatistics> latency_statistics(const std::vector<LatencySample>& samples) {
    // Having no result, rather than zeros, lets a caller tell no samples from a latency of zero;
    // it also keeps the iterators below valid to dereference.
    if (samples.empty()) return std::nullopt;
    LatencyStatistics statistics;
    statistics.count = samples.size();
    const auto [mean, std] =
        mean_and_sample_std(samples, [](const LatencySample& sample) { return sample.latency_ms; });
    statistics.mean_ms = mean;
    statistics.std_ms = std;
    const auto [low, high] =
        std::minmax_element(samples.begin(), samples.end(),
                            [](const LatencySample& a, const LatencySample& b) { return a.latency_ms < b.latency_ms; });
    statistics.min_ms = low->latency_ms;
    statistics.max_ms = high->latency_ms;
    return statistics;
}

}  // namespace rts
