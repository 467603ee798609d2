#pragma once

// What the analysis window draws: elapsed-time curves thinned to a few thousand points (statistics
// always use every sample; only drawing is thinned) and the note about removed spikes.

#include "analysis/run_analysis_spikes.hpp"
#include "analysis/run_analysis_statistics.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace rts {

inline constexpr std::size_t DOWNSAMPLE_THRESHOLD = 4000;

// Every step-th point is drawn, starting with the first: 1 up to twice the threshold less one.
std::size_t drawing_step(std::size_t point_count);

template <typename T>
std::vector<T> thin_for_drawing(const std::vector<T>& points) {
    const std::size_t step = drawing_step(points.size());
    std::vector<T> thinned;
    thinned.reserve(points.size() / step + 1);
    for (std::size_t i = 0; i < points.size(); i += step) thinned.push_back(points[i]);
    return thinned;
}

struct ErrorCurves {
    std::vector<double> elapsed_s;  // since the earliest kept sample
    std::vector<double> x_ft;
    std::vector<double> y_ft;
    std::vector<double> z_ft;
};
ErrorCurves error_curves(const std::vector<PairedSample>& kept);

struct LatencyCurve {
    std::vector<double> elapsed_s;  // since the earliest latency sample
    std::vector<double> latency_ms;
};
LatencyCurve latency_curve(const std::vector<LatencySample>& samples);

// The three lines of the note placed on the error plot when spikes were removed; empty otherwise.
std::vector<std::string> spike_note_lines(const SpikeFilterResult& spikes);

}  // namespace rts
