/*
 * Compares two hand-built runs and checks which metric changes count as regressions. Base and
 * current share targets 1 to 3, while 4 exists only in the base and 5 only in the current run, so
 * one comparison covers changed, lost, dropped and new targets. The results are looked up by
 * metric name, then the total is checked, and checked again without tolerances and with a run
 * against itself.
 */
#include "analysis/run_comparison.hpp"

#include <gtest/gtest.h>

namespace rts {
namespace {

TargetMetrics target(std::int64_t id, std::optional<double> detection, std::optional<double> rmse) {
    TargetMetrics metrics;
    metrics.target_id = id;
    metrics.detection_probability = detection;
    // The delay exists only when there is an error value, so a target built without rmse loses
    // three metrics at once: delay, rmse and maximum error.
    metrics.first_report_delay_s = rmse ? std::optional<double>(1.0) : std::nullopt;
    metrics.longest_gap_s = 2.0;
    metrics.rmse_3d_ft = rmse;
    metrics.max_error_ft = rmse;
    return metrics;
}

// The returned reference points into the given vector, so that must outlive it. An absent name
// throws, which fails the test instead of letting an expectation pass on nothing.
const MetricComparison& metric(const std::vector<MetricComparison>& metrics, const std::string& name) {
    for (const auto& m : metrics) {
        if (m.metric == name) return m;
    }
    throw std::out_of_range(name);
}

TEST(RunComparison, RegressionsAreMovesTheWrongWayPastTheTolerance) {
    RunMetrics base;
    base.targets = {target(1, 0.95, 100.0), target(2, 0.95, 100.0), target(3, 0.9, 100.0), target(4, 1.0, 50.0)};
    base.gospa = GospaSummary{10, 200.0, 0, 0, 0};
    RunMetrics current;
    current.targets = {target(1, 0.93, 119.0),    // both worse, within the tolerances
                       target(2, 0.80, 80.0),     // detection worse past 0.05, error better
                       target(3, 0.0, std::nullopt),  // lost
                       target(5, 1.0, 10.0)};     // new
    // One false track against none in the base: a rise of 1 exceeds the tolerance of 0.0.
    current.false_tracks.push_back({9, 3, 0.0, 1.0});
    current.gospa = GospaSummary{10, 150.0, 0, 0, 0};
    RegressionTolerances tolerances;
    tolerances.by_metric = {{"detection_probability", 0.05}, {"rmse_3d_ft", 20.0}, {"false_tracks", 0.0},
                            {"mean_gospa_ft", 10.0}};

    const RunComparison comparison = compare_runs(base, current, tolerances);
    ASSERT_EQ(comparison.targets.size(), 5u);
    EXPECT_FALSE(metric(comparison.targets[0].metrics, "detection_probability").regression);
    EXPECT_FALSE(metric(comparison.targets[0].metrics, "rmse_3d_ft").regression);
    EXPECT_NEAR(*metric(comparison.targets[0].metrics, "rmse_3d_ft").difference, 19.0, 1e-12);
    EXPECT_TRUE(metric(comparison.targets[1].metrics, "detection_probability").regression);
    EXPECT_FALSE(metric(comparison.targets[1].metrics, "rmse_3d_ft").regression);
    EXPECT_TRUE(metric(comparison.targets[2].metrics, "detection_probability").regression);
    EXPECT_TRUE(metric(comparison.targets[2].metrics, "rmse_3d_ft").regression);  // had a value, lost it
    EXPECT_FALSE(metric(comparison.targets[2].metrics, "first_report_delay_s").regression);  // no tolerance
    EXPECT_FALSE(comparison.targets[2].metrics.empty());
    // Targets 0 to 4 of the result are ids 1 to 5. A target in one run only has no metrics, so it
    // adds nothing to the total.
    EXPECT_TRUE(comparison.targets[3].in_base && !comparison.targets[3].in_current);
    EXPECT_TRUE(comparison.targets[3].metrics.empty());
    EXPECT_TRUE(!comparison.targets[4].in_base && comparison.targets[4].in_current);
    EXPECT_TRUE(metric(comparison.run_metrics, "false_tracks").regression);
    EXPECT_FALSE(metric(comparison.run_metrics, "mean_gospa_ft").regression);  // better
    // Detection of targets 2 and 3, rmse of target 3, and false tracks.
    EXPECT_EQ(comparison.regressions(), 4u);

    EXPECT_EQ(compare_runs(base, current, RegressionTolerances{}).regressions(), 0u);
    // Differences of zero must not count, even for false_tracks with its tolerance of 0.0.
    EXPECT_EQ(compare_runs(base, base, tolerances).regressions(), 0u);
}

}  // namespace
}  // namespace rts
