/*
 * Checks the figures that the analysis shows: statistics per axis and for latency, the thinned
 * curves, the note on spikes and the rows of the table. The inputs are small enough to work out by
 * hand and are built directly, without reading files. The statistics feed the table, while the
 * paired samples and the spike result feed the drawing. Empty and single-sample inputs get their
 * own checks, because a divisor of n - 1 has no meaning there.
 */
#include "analysis/run_analysis_statistics.hpp"
#include "analysis/run_analysis_drawing.hpp"
#include "analysis/run_analysis_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rts {
namespace {

TEST(RunAnalysisStatistics, SampleStandardDeviationAndRmsePerAxis) {
    const std::vector<PairedSample> kept{{0, 1.0, -2.0, 0}, {1, 2.0, -2.0, 0}, {2, 3.0, -2.0, 0}, {3, 4.0, -2.0, 0}};
    const auto statistics = error_statistics(kept);
    // For 1, 2, 3 and 4 the squared deviations from 2.5 add up to 5, divided by 3 for the
    // deviation. The squares themselves add up to 30, divided by 4 for the RMSE.
    EXPECT_DOUBLE_EQ(statistics.x.mean, 2.5);
    EXPECT_DOUBLE_EQ(statistics.x.std, std::sqrt(5.0 / 3.0));  // divisor n - 1
    EXPECT_DOUBLE_EQ(statistics.x.rmse, std::sqrt(30.0 / 4.0));
    EXPECT_DOUBLE_EQ(statistics.y.mean, -2.0);
    EXPECT_DOUBLE_EQ(statistics.y.std, 0.0);
    EXPECT_DOUBLE_EQ(statistics.y.rmse, 2.0);  // a steady offset is all bias: RMSE = |mean|

    // With one sample n - 1 is 0, so the deviation is set to 0 instead of being divided out.
    const auto single = axis_statistics({-5.0});
    EXPECT_DOUBLE_EQ(single.mean, -5.0);
    EXPECT_DOUBLE_EQ(single.std, 0.0);
    EXPECT_DOUBLE_EQ(single.rmse, 5.0);

    // No samples give plain zeros and not nan.
    const auto none = axis_statistics({});
    EXPECT_EQ(none.mean, 0.0);
    EXPECT_EQ(none.std, 0.0);
    EXPECT_EQ(none.rmse, 0.0);
}

TEST(RunAnalysisStatistics, DeviationsStayPreciseFarFromZero) {
    // Errors of 1e9 +/- 1: a one-pass sum of squares would lose the spread entirely.
    const auto statistics = axis_statistics({1e9 - 1.0, 1e9, 1e9 + 1.0});
    // The mean has to be found first and the deviations -1, 0 and 1 taken from it: 2 / 2 = 1. Near
    // 1e18, the square of these values, neighbouring doubles are 128 apart.
    EXPECT_DOUBLE_EQ(statistics.std, 1.0);
}

TEST(RunAnalysisStatistics, Latency) {
    const auto statistics = latency_statistics({{1.0, 30.0}, {2.0, 45.0}, {3.0, 36.0}});
    ASSERT_TRUE(statistics.has_value());
    EXPECT_EQ(statistics->count, 3u);
    EXPECT_DOUBLE_EQ(statistics->mean_ms, 37.0);
    // The deviations from 37 are -7, 8 and -1, and the divisor is 3 - 1.
    EXPECT_DOUBLE_EQ(statistics->std_ms, std::sqrt((49.0 + 64.0 + 1.0) / 2.0));
    EXPECT_DOUBLE_EQ(statistics->min_ms, 30.0);
    EXPECT_DOUBLE_EQ(statistics->max_ms, 45.0);

    const auto single = latency_statistics({{1.0, 12.5}});
    ASSERT_TRUE(single.has_value());
    EXPECT_DOUBLE_EQ(single->std_ms, 0.0);
    // Unlike an axis without samples, missing latency gives no statistics at all, so callers must
    // test the optional.
    EXPECT_FALSE(latency_statistics({}).has_value());
}

TEST(RunAnalysisDrawing, CurvesAreThinnedAboveFourThousandPoints) {
    struct Case {
        std::size_t count;
        std::size_t drawn;
        std::size_t step;
    };
    // The step is the count divided by 4000, rounded down and at least 1, so 7999 points are still
    // all drawn. The points drawn are the count divided by the step, rounded up: 12001 / 3 gives
    // 4001.
    const Case cases[] = {{0, 0, 1},       {4000, 4000, 1},  {4001, 4001, 1}, {7999, 7999, 1},
                          {8000, 4000, 2}, {10000, 5000, 2}, {12001, 4001, 3}};
    for (const auto& c : cases) {
        std::vector<PairedSample> kept;
        for (std::size_t i = 0; i < c.count; ++i) kept.push_back({50.0 + 0.1 * static_cast<double>(i), 1.0, 2.0, 3.0});
        EXPECT_EQ(drawing_step(c.count), c.step) << c.count;
        const auto curves = error_curves(kept);
        ASSERT_EQ(curves.elapsed_s.size(), c.drawn) << c.count;
        EXPECT_EQ(curves.x_ft.size(), c.drawn);
        EXPECT_EQ(thin_for_drawing(kept).size(), c.drawn);
        if (c.drawn > 1) {
            EXPECT_DOUBLE_EQ(curves.elapsed_s[0], 0.0);
            // The second point drawn is the sample at index step, which shows that samples are
            // skipped and not averaged.
            EXPECT_NEAR(curves.elapsed_s[1], 0.1 * static_cast<double>(c.step), 1e-9);
        }
    }
}

TEST(RunAnalysisDrawing, ElapsedTimeCountsFromTheEarliestSample) {
    // The earliest time, 10.0, stands second. The curve keeps the order of the samples and only
    // subtracts that time, so no value becomes negative.
    const auto curves = error_curves({{12.0, 1, 2, 3}, {10.0, 4, 5, 6}, {11.5, 7, 8, 9}});
    EXPECT_EQ(curves.elapsed_s, (std::vector<double>{2.0, 0.0, 1.5}));
    EXPECT_EQ(curves.z_ft, (std::vector<double>{3, 6, 9}));

    const auto latency = latency_curve({{100.25, 30.0}, {101.0, 31.0}});
    EXPECT_EQ(latency.elapsed_s, (std::vector<double>{0.0, 0.75}));
    EXPECT_EQ(latency.latency_ms, (std::vector<double>{30.0, 31.0}));
}

TEST(RunAnalysisDrawing, SpikeNote) {
    SpikeFilterResult spikes;
    EXPECT_TRUE(spike_note_lines(spikes).empty());
    spikes.spike_count = 3;
    spikes.first_timestamp = 1000.0;
    spikes.max_spike_ft = 5234.6;
    spikes.max_spike_timestamp = 1012.34;
    // The time is counted from the first timestamp, 1012.34 - 1000 = 12.34, and is shown as 12.3.
    // The size is rounded to whole feet.
    EXPECT_EQ(spike_note_lines(spikes),
              (std::vector<std::string>{"\u26a0 3 acquisition spike(s) filtered", "(max error: 5235 ft at t=12.3s)",
                                        "Spikes excluded from statistics"}));
}

TEST(RunAnalysisTable, RowsCarryThreeDecimalsForErrorsAndTwoForLatency) {
    TargetAnalysis analysis;
    // Without statistics or latency there are no rows, not rows of zeros.
    EXPECT_TRUE(error_table_rows(analysis, std::nullopt).empty());
    analysis.statistics = ErrorStatistics{{1.23456, 0.5, 2.0}, {-0.0004, 0.0, 0.0}, {1000.0, 2.5, 3.0}};
    const LatencyStatistics latency{3, 35.456, 1.2, 30.0, 40.125};
    const auto rows = error_table_rows(analysis, latency);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "Error X");
    EXPECT_EQ(rows[0].mean, "1.235");
    EXPECT_EQ(rows[0].std, "0.500");
    EXPECT_EQ(rows[0].rmse, "2.000");
    EXPECT_EQ(rows[1].label, "Error Y");
    // The sign survives the rounding, so a small negative mean shows as -0.000.
    EXPECT_EQ(rows[1].mean, "-0.000");
    EXPECT_EQ(rows[2].label, "Error Z");
    EXPECT_EQ(rows[2].mean, "1000.000");
    EXPECT_EQ(rows[3].label, "Latency (ms)");
    EXPECT_EQ(rows[3].mean, "35.46");
    EXPECT_EQ(rows[3].std, "1.20");
    // The latency row uses the RMSE column for the smallest and largest value. 40.125 is exact in
    // binary and lies halfway, and it is rounded to the even digit, 40.12.
    EXPECT_EQ(rows[3].rmse, "30.00 - 40.12");
}

}  // namespace
}  // namespace rts
