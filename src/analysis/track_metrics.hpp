#pragma once

// Track-to-truth metrics of one run for regression tests of a radar's tracker: per simulated
// target, how soon and how often the radar reported it and how far off it was; the tracks the radar
// invented; and the GOSPA distance between truth and reports over time. Times are the trail file's
// seconds, distances feet. Reports are paired with the truth by the run analysis pairing (linear
// interpolation of the simulated positions at the real timestamp), without spike filtering.

#include "analysis/run_points.hpp"
#include "analysis/trail_pairing.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rts {

struct MetricsSettings {
    double gate_ft = 1000.0;        // detection gate, and the GOSPA cut-off
    double window_s = 1.0;          // detection windows
    double gospa_period_s = 1.0;    // GOSPA sampling period, and the age limit of a report in it
};

struct TargetMetrics {
    std::int64_t target_id = 0;
    double sim_start_s = 0.0;
    double sim_end_s = 0.0;
    std::size_t reports = 0;  // real rows within [sim_start_s, sim_end_s]
    std::size_t paired = 0;
    std::optional<double> first_report_delay_s;
    std::optional<double> detection_probability;  // none when no whole window fits
    std::size_t detection_windows = 0;
    std::size_t detected_windows = 0;
    double longest_gap_s = 0.0;
    std::optional<double> rmse_3d_ft;
    std::optional<double> max_error_ft;
};

// A real id without any simulated row.
struct FalseTrack {
    std::int64_t target_id = 0;
    std::size_t reports = 0;
    double first_s = 0.0;
    double last_s = 0.0;
};

// Means over the sampling times of GOSPA and of its three parts, each part in its root form.
struct GospaSummary {
    std::size_t samples = 0;
    double mean_gospa_ft = 0.0;
    double mean_localisation_ft = 0.0;
    double mean_missed_ft = 0.0;
    double mean_false_ft = 0.0;
};

struct RunMetrics {
    MetricsSettings settings;
    std::vector<TargetMetrics> targets;  // ascending id
    std::vector<FalseTrack> false_tracks;  // ascending id
    std::optional<GospaSummary> gospa;   // none without simulated rows
};

// Throws std::invalid_argument when the gate, the window or the period is not a positive number.
RunMetrics compute_run_metrics(const RunPoints& points, const MetricsSettings& settings = {});

// The simulated position at `time_s` by linear interpolation between the points around it (the
// points in time order); none outside their span.
std::optional<TrailPoint> interpolated_position(const std::vector<TrailPoint>& simulated, double time_s);

}  // namespace rts
