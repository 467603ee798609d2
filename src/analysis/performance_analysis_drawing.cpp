/*
 * Prepares performance series for plotting. A long series is thinned to the extremes of
 * consecutive runs, timestamps are shifted to start at zero, and total times are split at the
 * spike threshold into two histograms. The functions share no state, and each returns new data.
 */
#include "analysis/performance_analysis_drawing.hpp"

#include "analysis/performance_analysis_statistics.hpp"

#include <algorithm>

namespace rts {

DrawnSeries envelope_for_drawing(const std::vector<double>& x, const std::vector<double>& y, std::size_t max_points) {
    const std::size_t n = std::min(x.size(), y.size());
    DrawnSeries drawn;
    // A limit below 2 leaves no room for a low and a high point, so the series is then returned
    // whole, cut only to the shorter of the two inputs.
    if (n <= max_points || max_points < 2) {
        drawn.x.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
        drawn.y.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
        return drawn;
    }
    const std::size_t runs = max_points / 2;
    drawn.x.reserve(2 * runs);
    drawn.y.reserve(2 * runs);
    for (std::size_t run = 0; run < runs; ++run) {
        // Integer boundaries cover every point once even when n does not divide evenly: 10 points
        // in 4 runs start at 0, 2, 5 and 7. Here n exceeds max_points, so each run holds at least
        // two points.
        const std::size_t begin = run * n / runs;
        const std::size_t end = (run + 1) * n / runs;
        std::size_t low = begin;
        std::size_t high = begin;
        for (std::size_t i = begin + 1; i < end; ++i) {
            if (y[i] < y[low]) low = i;
            if (y[i] > y[high]) high = i;
        }
        // The smaller index goes first, which keeps x in its original order whichever extreme came
        // earlier.
        for (const std::size_t i : {std::min(low, high), std::max(low, high)}) {
            drawn.x.push_back(x[i]);
            drawn.y.push_back(y[i]);
            // When all values of a run are equal, both indices still point at its first point,
            // which is drawn once.
            if (low == high) break;
        }
    }
    return drawn;
}

std::vector<double> elapsed_since_first(const std::vector<double>& timestamps) {
    if (timestamps.empty()) return {};
    // The minimum is used rather than the first entry, so timestamps out of order do not give
    // negative times.
    const double first = *std::min_element(timestamps.begin(), timestamps.end());
    std::vector<double> elapsed;
    elapsed.reserve(timestamps.size());
    for (const double t : timestamps) elapsed.push_back(t - first);
    return elapsed;
}

std::optional<Histogram> histogram_of(const std::vector<double>& values, std::size_t bins) {
    if (values.empty() || bins == 0) return std::nullopt;
    const auto [low_it, high_it] = std::minmax_element(values.begin(), values.end());
    double lower = *low_it;
    double upper = *high_it;
    // Without this widening the division by the range below would be by zero; values that are all
    // 7 get the range 6.5 to 7.5.
    if (lower == upper) {
        lower -= 0.5;
        upper += 0.5;
    }
    Histogram histogram;
    histogram.lower = lower;
    histogram.bin_width = (upper - lower) / static_cast<double>(bins);
    histogram.counts.assign(bins, 0);
    histogram.total = values.size();
    for (const double value : values) {
        // This is a first estimate. Over 0 to 10 with 5 bins, the value 10 gives bin 5, which the
        // clamp turns into 4; the loops then settle the bin against the edges computed from
        // bin_width.
        auto bin = static_cast<std::size_t>((value - lower) / (upper - lower) * static_cast<double>(bins));
        // The top edge belongs to the last bin, and rounding must not push a value past its edge.
        bin = std::min(bin, bins - 1);
        while (bin > 0 && value < lower + histogram.bin_width * static_cast<double>(bin)) --bin;
        while (bin + 1 < bins && value >= lower + histogram.bin_width * static_cast<double>(bin + 1)) ++bin;
        ++histogram.counts[bin];
    }
    return histogram;
}

ProcessingTimeHistograms processing_time_histograms(const std::vector<double>& total_ms) {
    std::vector<double> normal;
    std::vector<double> spikes;
    for (const double value : total_ms) {
        (value > PERFORMANCE_SPIKE_THRESHOLD_MS ? spikes : normal).push_back(value);
    }
    // A group with no values yields no histogram.
    return {histogram_of(normal, NORMAL_HISTOGRAM_BINS), histogram_of(spikes, SPIKE_HISTOGRAM_BINS)};
}

}  // namespace rts
