/*
 * Scores a run by comparing reported points with simulated ones. The settings are checked first;
 * then ids without simulated points become false tracks, while the others are put in time order,
 * kept in one map and measured one at a time. That map then drives a second pass, which steps
 * through the run at a fixed period and compares the true positions of each moment with the fresh
 * reports, not matching them by id. The ordered views may point into the caller's data, so the
 * run's points must stay unchanged until the results are complete.
 */
#include "analysis/track_metrics.hpp"

#include "analysis/gospa.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

// Refuses NaN and infinity as well as zero and negatives: a zero period, for one, would keep the
// sampling loop from ever advancing.
bool positive(double value) { return std::isfinite(value) && value > 0.0; }

bool earlier(const TrailPoint& a, const TrailPoint& b) { return a.timestamp < b.timestamp; }

// A target's points in time order. Trails are written in that order, so these are the points
// themselves, unless they are not in order: then a sorted copy. Copying every time would hold an
// hour's run twice.
class TimeOrdered {
public:
    // Keeps a pointer to `points` when they are in order, so that vector must outlive this object.
    // The pointer never refers to `sorted_`, so copying or moving the object leaves the result
    // valid.
    explicit TimeOrdered(const std::vector<TrailPoint>& points) {
        if (std::is_sorted(points.begin(), points.end(), earlier)) {
            original_ = &points;
            return;
        }
        sorted_ = points;
        // Stable, so that points with equal timestamps keep the order they came in.
        std::stable_sort(sorted_.begin(), sorted_.end(), earlier);
    }
    const std::vector<TrailPoint>& points() const { return original_ != nullptr ? *original_ : sorted_; }

private:
    const std::vector<TrailPoint>* original_ = nullptr;
    std::vector<TrailPoint> sorted_;
};

double magnitude(const PairedSample& error) {
    return std::sqrt(error.x_ft * error.x_ft + error.y_ft * error.y_ft + error.z_ft * error.z_ft);
}

// `simulated` is the time-ordered view of `points.simulated` and must not be empty, since its two
// ends give the span that everything here is measured against.
TargetMetrics target_metrics(std::int64_t id, const TargetPoints& points, const std::vector<TrailPoint>& simulated,
                             const MetricsSettings& settings) {
    TargetMetrics metrics;
    metrics.target_id = id;
    metrics.sim_start_s = simulated.front().timestamp;
    metrics.sim_end_s = simulated.back().timestamp;
    const double start = metrics.sim_start_s;
    const double end = metrics.sim_end_s;

    std::vector<double> report_times;
    for (const TrailPoint& real : points.real) {
        if (real.timestamp >= start && real.timestamp <= end) report_times.push_back(real.timestamp);
    }
    std::sort(report_times.begin(), report_times.end());
    metrics.reports = report_times.size();
    if (report_times.empty()) {
        metrics.longest_gap_s = end - start;
    } else {
        metrics.first_report_delay_s = report_times.front() - start;
        // The silence before the first report and after the last one counts as a gap too. For a
        // span of 0 to 10 s with reports at 2 and 5, the ends give max(2, 5) = 5, the gap between
        // the reports is 3, and the result is 5.
        double gap = std::max(report_times.front() - start, end - report_times.back());
        for (std::size_t i = 1; i < report_times.size(); ++i) gap = std::max(gap, report_times[i] - report_times[i - 1]);
        metrics.longest_gap_s = gap;
    }

    const auto paired = pair_real_with_simulated(points.simulated, points.real);
    metrics.paired = paired.size();
    if (!paired.empty()) {
        double sum2 = 0.0;
        double largest = 0.0;
        for (const PairedSample& sample : paired) {
            const double error = magnitude(sample);
            sum2 += error * error;
            largest = std::max(largest, error);
        }
        // Errors of 3 and 4 ft give sqrt((9 + 16) / 2), about 3.54 ft.
        metrics.rmse_3d_ft = std::sqrt(sum2 / static_cast<double>(paired.size()));
        metrics.max_error_ft = largest;
    }

    // A partial window at the end is not counted: a span of 10.5 s with 1 s windows has 10 of
    // them, and a sample at 10.2 s gets index 10 and is skipped below.
    const double whole_windows = std::floor((end - start) / settings.window_s);
    metrics.detection_windows = whole_windows > 0.0 ? static_cast<std::size_t>(whole_windows) : 0;
    if (metrics.detection_windows > 0) {
        std::vector<bool> detected(metrics.detection_windows, false);
        for (const PairedSample& sample : paired) {
            // An error exactly at the gate still counts as a detection.
            if (magnitude(sample) > settings.gate_ft) continue;
            const double index = std::floor((sample.timestamp - start) / settings.window_s);
            if (index < 0.0 || index >= whole_windows) continue;
            // Further samples in the same window change nothing, so a fast reporter cannot raise
            // the probability above 1.
            detected[static_cast<std::size_t>(index)] = true;
        }
        metrics.detected_windows = static_cast<std::size_t>(std::count(detected.begin(), detected.end(), true));
        metrics.detection_probability =
            static_cast<double>(metrics.detected_windows) / static_cast<double>(metrics.detection_windows);
    }
    return metrics;
}

// The latest report of one real id at or before the sampling time, walked forward with the time.
class LatestReport {
public:
    explicit LatestReport(const std::vector<TrailPoint>& reports) : reports_(reports) {}

    // `next_` counts the reports at or before the time and only moves forward, so successive calls
    // must not go back in time. Among equal timestamps the last report wins. The age limit is
    // exclusive: at time 5 with a limit of 1, a report at 4 is too old and one at 4.5 is returned.
    const TrailPoint* at(double time_s, double max_age_s) {
        const std::vector<TrailPoint>& reports = reports_.points();
        while (next_ < reports.size() && reports[next_].timestamp <= time_s) ++next_;
        if (next_ == 0) return nullptr;
        const TrailPoint& latest = reports[next_ - 1];
        return latest.timestamp > time_s - max_age_s ? &latest : nullptr;
    }

private:
    TimeOrdered reports_;
    std::size_t next_ = 0;
};

std::optional<GospaSummary> gospa_summary(const std::map<std::int64_t, TimeOrdered>& truth, const RunPoints& points,
                                          const MetricsSettings& settings) {
    if (truth.empty()) return std::nullopt;
    double first = truth.begin()->second.points().front().timestamp;
    double last = truth.begin()->second.points().back().timestamp;
    for (const auto& [id, simulated] : truth) {
        first = std::min(first, simulated.points().front().timestamp);
        last = std::max(last, simulated.points().back().timestamp);
    }
    std::vector<LatestReport> reports;
    for (const auto& [id, target] : points) {
        // Ids without simulated points are taken as well, so false tracks enter the distance.
        if (!target.real.empty()) reports.emplace_back(target.real);
    }

    GospaSummary summary;
    for (std::size_t k = 0;; ++k) {
        // Multiplying from `first` keeps rounding errors from building up over a long run. The
        // first sample falls on `first` itself, which is not after `last`, so there is at least
        // one sample to divide by below.
        const double time_s = first + static_cast<double>(k) * settings.gospa_period_s;
        if (time_s > last) break;
        std::vector<Position3> x;
        for (const auto& [id, simulated] : truth) {
            if (const auto position = interpolated_position(simulated.points(), time_s)) {
                x.push_back({position->x_ft, position->y_ft, position->z_ft});
            }
        }
        std::vector<Position3> y;
        // Taken by reference, because each reader must remember its place for the next sampling
        // time.
        for (LatestReport& report : reports) {
            if (const TrailPoint* latest = report.at(time_s, settings.gospa_period_s)) {
                y.push_back({latest->x_ft, latest->y_ft, latest->z_ft});
            }
        }
        const GospaValue value = gospa(x, y, settings.gate_ft);
        ++summary.samples;
        summary.mean_gospa_ft += value.distance;
        summary.mean_localisation_ft += value.localisation;
        summary.mean_missed_ft += value.missed;
        summary.mean_false_ft += value.false_tracks;
    }
    const auto n = static_cast<double>(summary.samples);
    summary.mean_gospa_ft /= n;
    summary.mean_localisation_ft /= n;
    summary.mean_missed_ft /= n;
    summary.mean_false_ft /= n;
    return summary;
}

}  // namespace

std::optional<TrailPoint> interpolated_position(const std::vector<TrailPoint>& simulated, double time_s) {
    if (simulated.empty() || time_s < simulated.front().timestamp || time_s > simulated.back().timestamp) {
        return std::nullopt;
    }
    // Finds the first point strictly later than `time_s`. The range check above ensures that it is
    // not the first point, so the one before it exists.
    const auto after = std::upper_bound(simulated.begin(), simulated.end(), time_s,
                                        [](double t, const TrailPoint& point) { return t < point.timestamp; });
    const TrailPoint& a = *(after - 1);
    if (after == simulated.end() || a.timestamp == time_s) return a;
    const TrailPoint& b = *after;
    // `b` is strictly later than `a`, even among duplicate timestamps, so the divisor is not zero.
    // Between points at 10 s and 12 s, a time of 10.5 s gives 0.25, and x going from 100 to 200 ft
    // gives 125.
    const double f = (time_s - a.timestamp) / (b.timestamp - a.timestamp);
    return TrailPoint{time_s, a.x_ft + f * (b.x_ft - a.x_ft), a.y_ft + f * (b.y_ft - a.y_ft),
                      a.z_ft + f * (b.z_ft - a.z_ft)};
}

RunMetrics compute_run_metrics(const RunPoints& points, const MetricsSettings& settings) {
    if (!positive(settings.gate_ft)) throw std::invalid_argument("the gate must be a positive number of feet");
    if (!positive(settings.window_s)) throw std::invalid_argument("the window must be a positive number of seconds");
    if (!positive(settings.gospa_period_s)) throw std::invalid_argument("the GOSPA period must be a positive number of seconds");

    RunMetrics run;
    run.settings = settings;
    std::map<std::int64_t, TimeOrdered> truth;
    for (const auto& [id, target] : points) {
        if (target.simulated.empty()) {
            if (target.real.empty()) continue;
            // Both times start from the first row and are widened by the loop, since the rows may
            // be out of order.
            FalseTrack track{id, target.real.size(), target.real.front().timestamp, target.real.front().timestamp};
            for (const TrailPoint& real : target.real) {
                track.first_s = std::min(track.first_s, real.timestamp);
                track.last_s = std::max(track.last_s, real.timestamp);
            }
            run.false_tracks.push_back(track);
            continue;
        }
        // The map entry holds any sorted copy, so the points passed on stay valid here and for the
        // later GOSPA pass.
        const auto entry = truth.emplace(id, TimeOrdered(target.simulated)).first;
        run.targets.push_back(target_metrics(id, target, entry->second.points(), settings));
    }
    run.gospa = gospa_summary(truth, points, settings);
    return run;
}

}  // namespace rts
