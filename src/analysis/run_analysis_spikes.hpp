#pragma once

// Acquisition spikes: when the radar first takes up a target its reported position can be far off
// for a moment. A sample is a spike when its error magnitude is strictly above the larger of 20
// times the median magnitude between 5 and 15 seconds after the first paired sample, and 500 ft.
// Without any sample in that window nothing is filtered.

#include "analysis/trail_pairing.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace rts {

inline constexpr double SPIKE_WINDOW_START_S = 5.0;
inline constexpr double SPIKE_WINDOW_END_S = 15.0;
inline constexpr double SPIKE_MEDIAN_FACTOR = 20.0;
inline constexpr double SPIKE_FLOOR_FT = 500.0;

struct SpikeFilterResult {
    std::size_t spike_count = 0;
    // The earliest paired timestamp, the origin of every elapsed time shown for the target.
    std::optional<double> first_timestamp;
    std::optional<double> threshold_ft;  // none when the window held no sample
    // The largest spike (the first one on a tie) and its timestamp; none without spikes.
    std::optional<double> max_spike_ft;
    std::optional<double> max_spike_timestamp;

    // The largest spike's time since the earliest paired sample, as the spike note gives it.
    std::optional<double> max_spike_elapsed_s() const {
        if (!max_spike_timestamp || !first_timestamp) return std::nullopt;
        return *max_spike_timestamp - *first_timestamp;
    }
};

// The median: the middle value, or the mean of the two middle values for an even count; 0 for none.
double median_of(std::vector<double> values);

// Removes the spikes from `samples` (the others stay in order) and tells what was removed.
SpikeFilterResult filter_acquisition_spikes(std::vector<PairedSample>& samples);

}  // namespace rts
