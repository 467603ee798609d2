#include "analysis/track_metrics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rts {
namespace {

// Truth flying along x at 100 ft/s from t0 to t1, a row every `step` seconds.
std::vector<TrailPoint> straight(double t0, double t1, double step = 0.5) {
    std::vector<TrailPoint> points;
    for (double t = t0; t <= t1 + 1e-9; t += step) points.push_back({t, 100.0 * t, 0.0, 5000.0});
    return points;
}

// Reports of that truth at the given times, `error_ft` off along y.
std::vector<TrailPoint> reports_at(std::initializer_list<double> times, double error_ft = 0.0) {
    std::vector<TrailPoint> points;
    for (const double t : times) points.push_back({t, 100.0 * t, error_ft, 5000.0});
    return points;
}

std::vector<TrailPoint> reports_every(double t0, double t1, double step, double error_ft = 0.0) {
    std::vector<TrailPoint> points;
    for (double t = t0; t <= t1 + 1e-9; t += step) points.push_back({t, 100.0 * t, error_ft, 5000.0});
    return points;
}

const TargetMetrics& target(const RunMetrics& run, std::int64_t id) {
    for (const auto& metrics : run.targets) {
        if (metrics.target_id == id) return metrics;
    }
    throw std::out_of_range("no metrics for target " + std::to_string(id));
}

TEST(TrackMetrics, EachTargetOfAHandMadeRun) {
    RunPoints points;
    points[1] = {straight(0, 10), reports_every(0, 10, 0.5, 10.0)};    // tracked all along, 10 ft off
    points[2] = {straight(0, 10), {}};                                   // never reported
    points[3] = {straight(0, 10), reports_every(3.2, 9.2, 1.0)};         // reported late
    points[4] = {straight(0, 10), reports_at({0, 0.5, 1, 1.5, 2, 7, 7.5, 8, 8.5, 9, 9.5, 10})};  // a gap
    points[5] = {straight(0, 10), reports_every(0, 10, 0.5, 2000.0)};    // always outside the gate
    points[6] = {straight(0, 0.5), reports_at({0.25})};                  // shorter than a window
    const RunMetrics run = compute_run_metrics(points);
    ASSERT_EQ(run.targets.size(), 6u);

    struct Expected {
        std::int64_t id;
        std::size_t reports;
        std::optional<double> first_delay;
        std::optional<double> detection;
        double longest_gap;
        std::optional<double> rmse;
    };
    const Expected expected[] = {
        {1, 21, 0.0, 1.0, 0.5, 10.0},
        {2, 0, std::nullopt, 0.0, 10.0, std::nullopt},
        {3, 7, 3.2, 0.7, 3.2, 0.0},
        {4, 12, 0.0, 0.6, 5.0, 0.0},
        {5, 21, 0.0, 0.0, 0.5, 2000.0},
        {6, 1, 0.25, std::nullopt, 0.25, 0.0},
    };
    for (const Expected& e : expected) {
        const TargetMetrics& m = target(run, e.id);
        EXPECT_EQ(m.sim_start_s, points[e.id].simulated.front().timestamp) << e.id;
        EXPECT_EQ(m.reports, e.reports) << e.id;
        ASSERT_EQ(m.first_report_delay_s.has_value(), e.first_delay.has_value()) << e.id;
        if (e.first_delay) {
            EXPECT_NEAR(*m.first_report_delay_s, *e.first_delay, 1e-9) << e.id;
        }
        ASSERT_EQ(m.detection_probability.has_value(), e.detection.has_value()) << e.id;
        if (e.detection) {
            EXPECT_NEAR(*m.detection_probability, *e.detection, 1e-12) << e.id;
        }
        EXPECT_NEAR(m.longest_gap_s, e.longest_gap, 1e-9) << e.id;
        ASSERT_EQ(m.rmse_3d_ft.has_value(), e.rmse.has_value()) << e.id;
        if (e.rmse) {
            EXPECT_NEAR(*m.rmse_3d_ft, *e.rmse, 1e-9) << e.id;
            EXPECT_NEAR(*m.max_error_ft, *e.rmse, 1e-9) << e.id;
        }
    }
    EXPECT_TRUE(run.false_tracks.empty());
}

// Window k is [start + k W, start + (k + 1) W): a report at the end of the last whole window, or
// one before the truth starts, detects nothing; reports outside the truth's span are no reports.
TEST(TrackMetrics, WindowAndSpanBoundaries) {
    RunPoints points;
    points[1] = {straight(0, 3.5), reports_at({-0.5, 3.0, 3.5, 4.0})};
    const TargetMetrics m = compute_run_metrics(points).targets.front();
    EXPECT_EQ(m.detection_windows, 3u);
    EXPECT_EQ(m.detected_windows, 0u);
    EXPECT_EQ(m.reports, 2u);  // 3.0 and 3.5
    EXPECT_NEAR(*m.first_report_delay_s, 3.0, 1e-12);
    EXPECT_NEAR(m.longest_gap_s, 3.0, 1e-12);

    // A wider gate and window change the answer the way they say.
    points[1] = {straight(0, 4), reports_every(0, 4, 0.5, 1500.0)};
    EXPECT_EQ(*compute_run_metrics(points).targets.front().detection_probability, 0.0);
    EXPECT_EQ(*compute_run_metrics(points, {2000.0, 1.0, 1.0}).targets.front().detection_probability, 1.0);
    EXPECT_EQ(compute_run_metrics(points, {2000.0, 2.0, 1.0}).targets.front().detection_windows, 2u);
}

TEST(TrackMetrics, RealIdsWithoutTruthAreFalseTracks) {
    RunPoints points;
    points[1] = {straight(0, 4), reports_every(0, 4, 0.5)};
    points[9] = {{}, reports_at({3.0, 2.0, 2.5})};
    const RunMetrics run = compute_run_metrics(points);
    ASSERT_EQ(run.false_tracks.size(), 1u);
    EXPECT_EQ(run.false_tracks[0].target_id, 9);
    EXPECT_EQ(run.false_tracks[0].reports, 3u);
    EXPECT_EQ(run.false_tracks[0].first_s, 2.0);
    EXPECT_EQ(run.false_tracks[0].last_s, 3.0);
    ASSERT_EQ(run.targets.size(), 1u);
}

// One target standing still for 2 s and one report 5 ft off at t = 0 only: at t = 0 the pair costs
// 5 ft; at t = 1 and 2 the report is older than the period and the target counts as missed.
TEST(TrackMetrics, GospaOverTimeSplitsIntoItsParts) {
    RunPoints points;
    points[1] = {{{0, 0, 0, 0}, {2, 0, 0, 0}}, {{0, 3, 4, 0}}};
    const double missed = std::sqrt(1000.0 * 1000.0 / 2.0);
    auto gospa = compute_run_metrics(points).gospa;
    ASSERT_TRUE(gospa);
    EXPECT_EQ(gospa->samples, 3u);
    EXPECT_NEAR(gospa->mean_gospa_ft, (5.0 + 2 * missed) / 3.0, 1e-9);
    EXPECT_NEAR(gospa->mean_localisation_ft, 5.0 / 3.0, 1e-9);
    EXPECT_NEAR(gospa->mean_missed_ft, 2 * missed / 3.0, 1e-9);
    EXPECT_NEAR(gospa->mean_false_ft, 0.0, 1e-12);

    // A track that no truth explains is false at every time it is fresh.
    points[7] = {{}, {{0.5, 50000, 0, 0}, {1.5, 50000, 0, 0}}};
    gospa = compute_run_metrics(points).gospa;
    EXPECT_NEAR(gospa->mean_false_ft, 2 * missed / 3.0, 1e-9);

    EXPECT_FALSE(compute_run_metrics(RunPoints{{7, {{}, {{0, 1, 1, 1}}}}}).gospa.has_value());
}

// Trails are written in time order, but nothing forces it: truth rows and a false track's rows out
// of order give the spans, reports, gaps, false tracks and GOSPA of the same rows in order. (The
// pairing, and what is built on it, follows the rows in file order as the run analysis does.)
TEST(TrackMetrics, RowsOutOfTimeOrderAreTakenInTimeOrder) {
    RunPoints in_order;
    in_order[1] = {straight(0, 10), reports_every(0.2, 9.7, 0.5, 30.0)};
    in_order[2] = {straight(2, 6), reports_at({2.5, 5.0})};
    in_order[9] = {{}, reports_at({1.0, 2.0, 3.0})};
    RunPoints shuffled = in_order;
    std::reverse(shuffled[1].simulated.begin(), shuffled[1].simulated.end());
    std::rotate(shuffled[2].simulated.begin(), shuffled[2].simulated.begin() + 3, shuffled[2].simulated.end());
    shuffled[9].real = reports_at({3.0, 1.0, 2.0});

    const RunMetrics want = compute_run_metrics(in_order);
    const RunMetrics got = compute_run_metrics(shuffled);
    ASSERT_EQ(got.targets.size(), want.targets.size());
    for (std::size_t i = 0; i < want.targets.size(); ++i) {
        const TargetMetrics& a = want.targets[i];
        const TargetMetrics& b = got.targets[i];
        SCOPED_TRACE("target " + std::to_string(a.target_id));
        EXPECT_EQ(b.target_id, a.target_id);
        EXPECT_EQ(b.sim_start_s, a.sim_start_s);
        EXPECT_EQ(b.sim_end_s, a.sim_end_s);
        EXPECT_EQ(b.reports, a.reports);
        EXPECT_EQ(b.first_report_delay_s, a.first_report_delay_s);
        EXPECT_EQ(b.longest_gap_s, a.longest_gap_s);
    }
    ASSERT_EQ(got.false_tracks.size(), 1u);
    EXPECT_EQ(got.false_tracks[0].first_s, 1.0);
    EXPECT_EQ(got.false_tracks[0].last_s, 3.0);
    ASSERT_TRUE(want.gospa && got.gospa);
    EXPECT_EQ(got.gospa->samples, want.gospa->samples);
    EXPECT_EQ(got.gospa->mean_gospa_ft, want.gospa->mean_gospa_ft);
    EXPECT_EQ(got.gospa->mean_localisation_ft, want.gospa->mean_localisation_ft);
    EXPECT_EQ(got.gospa->mean_false_ft, want.gospa->mean_false_ft);
    EXPECT_GT(want.gospa->mean_localisation_ft, 0.0);
}

TEST(TrackMetrics, InterpolationBetweenTruthRows) {
    const std::vector<TrailPoint> truth{{0, 0, 0, 0}, {1, 10, 20, 30}, {1, 50, 50, 50}, {3, 70, 70, 70}};
    EXPECT_FALSE(interpolated_position(truth, -0.1));
    EXPECT_FALSE(interpolated_position(truth, 3.1));
    EXPECT_NEAR(interpolated_position(truth, 0.5)->y_ft, 10.0, 1e-12);
    EXPECT_NEAR(interpolated_position(truth, 2.0)->x_ft, 60.0, 1e-12);
    EXPECT_EQ(interpolated_position(truth, 3.0)->x_ft, 70.0);
    EXPECT_EQ(interpolated_position(truth, 0.0)->x_ft, 0.0);
}

TEST(TrackMetrics, SettingsMustBePositive) {
    const RunPoints points;
    for (const MetricsSettings settings : {MetricsSettings{0.0, 1.0, 1.0}, MetricsSettings{1000.0, -1.0, 1.0},
                                           MetricsSettings{1000.0, 1.0, NAN}}) {
        EXPECT_THROW((void)compute_run_metrics(points, settings), std::invalid_argument);
    }
}

}  // namespace
}  // namespace rts
