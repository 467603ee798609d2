/*
 * Filters in two passes over the samples: the first collects error magnitudes inside the time
 * window to derive a threshold, the second removes what exceeds it in place. The result is filled
 * in as the work proceeds, so an early return leaves the later fields unset.
 */
#include "analysis/run_analysis_spikes.hpp"

#include <algorithm>
#include <cmath>

namespace rts {

namespace {

double magnitude_ft(const PairedSample& sample) {
    return std::sqrt(sample.x_ft * sample.x_ft + sample.y_ft * sample.y_ft + sample.z_ft * sample.z_ft);
}

}  // namespace

// Takes its own copy because nth_element reorders it. For {1, 9, 3, 5} the upper middle value is
// 5, the largest of those placed before it is 3, and the median is 4.
double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}

SpikeFilterResult filter_acquisition_spikes(std::vector<PairedSample>& samples) {
    SpikeFilterResult result;
    if (samples.empty()) return result;

    const double first =
        std::min_element(samples.begin(), samples.end(), [](const PairedSample& a, const PairedSample& b) {
            return a.timestamp < b.timestamp;
        })->timestamp;
    result.first_timestamp = first;

    std::vector<double> window;
    for (const auto& sample : samples) {
        if (sample.timestamp >= first + SPIKE_WINDOW_START_S && sample.timestamp <= first + SPIKE_WINDOW_END_S) {
            window.push_back(magnitude_ft(sample));
        }
    }
    // The samples stay untouched here, and only first_timestamp is set.
    if (window.empty()) return result;
    // The floor decides while the median is below 25 ft: a median of 10 gives 500 rather than 200,
    // and one of 40 gives 800.
    const double threshold = std::max(SPIKE_MEDIAN_FACTOR * median_of(std::move(window)), SPIKE_FLOOR_FT);
    result.threshold_ft = threshold;

    std::size_t kept = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double magnitude = magnitude_ft(samples[i]);
        if (magnitude > threshold) {
            ++result.spike_count;
            if (!result.max_spike_ft || magnitude > *result.max_spike_ft) {
                result.max_spike_ft = magnitude;
                result.max_spike_timestamp = samples[i].timestamp;
            }
            continue;
        }
        // kept never runs ahead of i, so this overwrites only entries already examined.
        samples[kept++] = samples[i];
    }
    samples.resize(kept);
    return result;
}

}  // namespace rts
