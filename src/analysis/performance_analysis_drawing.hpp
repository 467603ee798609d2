#pragma once

// What the performance analysis window draws: the component times against the run's elapsed time,
// reduced for drawing to the envelope of their values (a run of an hour has hundreds of thousands
// of packets, and the slow ones are what the plot is for, so no peak may be thinned away), and the
// distributions of the normal and the spiking total times as histograms.

#include "analysis/performance_analysis_file.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace rts {

// Above this many points a series is drawn as its envelope.
inline constexpr std::size_t PERFORMANCE_DRAWING_POINTS = 4000;
inline constexpr std::size_t NORMAL_HISTOGRAM_BINS = 50;
inline constexpr std::size_t SPIKE_HISTOGRAM_BINS = 20;

struct DrawnSeries {
    std::vector<double> x;
    std::vector<double> y;
};

// The points as they are up to `max_points`; beyond, the series is cut into max_points / 2 runs of
// consecutive points and each run is drawn as its lowest and its highest point, in time order.
DrawnSeries envelope_for_drawing(const std::vector<double>& x, const std::vector<double>& y, std::size_t max_points);

// Seconds since the smallest timestamp, one per sample.
std::vector<double> elapsed_since_first(const std::vector<double>& timestamps);

// Equal-width bins over the values' own range, the last bin closed at both ends; values that are all
// equal get a range of one unit around them.
struct Histogram {
    double lower = 0.0;
    double bin_width = 0.0;
    std::vector<std::size_t> counts;
    std::size_t total = 0;
};
std::optional<Histogram> histogram_of(const std::vector<double>& values, std::size_t bins);

struct ProcessingTimeHistograms {
    std::optional<Histogram> normal;  // totals of at most 100 ms, 50 bins; none when there is none
    std::optional<Histogram> spikes;  // totals above 100 ms, 20 bins; none when there is none
};
ProcessingTimeHistograms processing_time_histograms(const std::vector<double>& total_ms);

}  // namespace rts
