/*
 * Turns samples into plot data: both curve functions take the earliest timestamp as time zero and
 * copy every step-th sample into parallel vectors, so equal indexes belong to the same sample. The
 * spike note is built separately from the filter's result.
 */
#include "analysis/run_analysis_drawing.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace rts {

std::size_t drawing_step(std::size_t point_count) {
    // Also covers zero points: the division below would give a step of 0, and loops advancing by
    // it would never end.
    if (point_count <= DOWNSAMPLE_THRESHOLD) return 1;
    // Integer division rounds down, so 7999 points give step 1 and are all drawn, while 8000 give
    // step 2 and 4000 drawn points.
    return point_count / DOWNSAMPLE_THRESHOLD;
}

ErrorCurves error_curves(const std::vector<PairedSample>& kept) {
    ErrorCurves curves;
    if (kept.empty()) return curves;
    // The minimum is searched for, not taken from the front, so elapsed times are never negative
    // even if samples are out of time order.
    const double first = std::min_element(kept.begin(), kept.end(), [](const PairedSample& a, const PairedSample& b) {
                             return a.timestamp < b.timestamp;
                         })->timestamp;
    const std::size_t step = drawing_step(kept.size());
    for (std::size_t i = 0; i < kept.size(); i += step) {
        curves.elapsed_s.push_back(kept[i].timestamp - first);
        curves.x_ft.push_back(kept[i].x_ft);
        curves.y_ft.push_back(kept[i].y_ft);
        curves.z_ft.push_back(kept[i].z_ft);
    }
    return curves;
}

LatencyCurve latency_curve(const std::vector<LatencySample>& samples) {
    LatencyCurve curve;
    if (samples.empty()) return curve;
    const double first =
        std::min_element(samples.begin(), samples.end(), [](const LatencySample& a, const LatencySample& b) {
            return a.timestamp < b.timestamp;
        })->timestamp;
    const std::size_t step = drawing_step(samples.size());
    for (std::size_t i = 0; i < samples.size(); i += step) {
        curve.elapsed_s.push_back(samples[i].timestamp - first);
        curve.latency_ms.push_back(samples[i].latency_ms);
    }
    return curve;
}

std::vector<std::string> spike_note_lines(const SpikeFilterResult& spikes) {
    if (spikes.spike_count == 0 || !spikes.max_spike_ft) return {};
    return {fmt::format("\u26a0 {} acquisition spike(s) filtered", spikes.spike_count),
            fmt::format("(max error: {:.0f} ft at t={:.1f}s)", *spikes.max_spike_ft,
                        spikes.max_spike_elapsed_s().value_or(0.0)),
            "Spikes excluded from statistics"};
}

}  // namespace rts
