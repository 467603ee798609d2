// What the performance window draws: histograms with equal-width bins over the values' own range
// (the top edge in the last bin), totals of exactly 100 ms among the normal ones, and long series
// drawn as their envelope without losing a single peak.

#include "analysis/performance_analysis_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rts {
namespace {

TEST(PerformanceHistogram, BinsCoverTheValuesOwnRangeWithTheTopEdgeInTheLastBin) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::size_t bins;
        double lower;
        double width;
        std::vector<std::size_t> counts;
    };
    // Values with no spread get a range of width 1 centred on them: a lone 7.0 in 3 bins starts at
    // 6.5 with bins of 1/3 and lands in the middle one. Two values of 2.0 in 2 bins start at 1.5
    // and sit on the inner edge, so both go to the upper bin.
    const Case cases[] = {
        {"evenly spread", {0.0, 1.0, 2.0, 3.0, 4.0}, 4, 0.0, 1.0, {1, 1, 1, 2}},
        {"edges go to the bin above", {1.0, 1.5, 2.0, 3.0}, 2, 1.0, 1.0, {2, 2}},
        {"one value", {7.0}, 3, 6.5, 1.0 / 3.0, {0, 1, 0}},
        {"all equal", {2.0, 2.0}, 2, 1.5, 0.5, {0, 2}},
        {"quarters", {1.0, 0.0, 0.75, 0.5, 0.25}, 4, 0.0, 0.25, {1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        const auto histogram = histogram_of(c.values, c.bins);
        ASSERT_TRUE(histogram.has_value()) << c.what;
        EXPECT_DOUBLE_EQ(histogram->lower, c.lower) << c.what;
        EXPECT_NEAR(histogram->bin_width, c.width, 1e-12) << c.what;
        EXPECT_EQ(histogram->counts, c.counts) << c.what;
        EXPECT_EQ(histogram->total, c.values.size()) << c.what;
    }
    // No values means no histogram at all, not one with empty bins.
    EXPECT_FALSE(histogram_of({}, 5).has_value());
}

TEST(PerformanceHistogram, NormalAndSpikingTotalsAreSplitAtStrictlyAbove100Ms) {
    // 1, 50 and 100 are normal, 100.5 and 250 are spikes. The spike histogram starts at its own
    // smallest value, 100.5, and not at the 100 ms limit.
    const auto both = processing_time_histograms({1.0, 100.0, 100.5, 250.0, 50.0});
    ASSERT_TRUE(both.normal.has_value());
    ASSERT_TRUE(both.spikes.has_value());
    EXPECT_EQ(both.normal->total, 3u);
    EXPECT_EQ(both.normal->counts.size(), NORMAL_HISTOGRAM_BINS);
    EXPECT_EQ(both.normal->counts.back(), 1u) << "100 ms is the top of the normal range";
    EXPECT_EQ(both.spikes->total, 2u);
    EXPECT_EQ(both.spikes->counts.size(), SPIKE_HISTOGRAM_BINS);
    EXPECT_DOUBLE_EQ(both.spikes->lower, 100.5);

    const auto normal_only = processing_time_histograms({1.0, 2.0});
    EXPECT_TRUE(normal_only.normal.has_value());
    EXPECT_FALSE(normal_only.spikes.has_value());
    const auto spikes_only = processing_time_histograms({150.0});
    EXPECT_FALSE(spikes_only.normal.has_value());
    EXPECT_TRUE(spikes_only.spikes.has_value());
}

TEST(PerformanceDrawing, ShortSeriesAreDrawnAsTheyAre) {
    const std::vector<double> x{0.0, 1.0, 2.0};
    const std::vector<double> y{5.0, 1.0, 3.0};
    // Three points are far below the limit of 4000, so nothing may be merged or reordered.
    const DrawnSeries drawn = envelope_for_drawing(x, y, 4000);
    EXPECT_EQ(drawn.x, x);
    EXPECT_EQ(drawn.y, y);
}

TEST(PerformanceDrawing, LongSeriesKeepEveryRunsLowestAndHighestPointInTimeOrder) {
    std::vector<double> x;
    std::vector<double> y;
    // The sine stays between 0.5 and 1.5, so the values planted below are sure to stand out.
    // Keeping two points per run under a limit of 4000 allows 2000 runs, here of 50 samples each.
    for (int i = 0; i < 100000; ++i) {
        x.push_back(i * 0.02);
        y.push_back(1.0 + 0.5 * std::sin(i * 0.1));
    }
    // Single-packet spikes between two drawn points of a plain thinning.
    y[12345] = 480.0;
    y[77777] = 150.0;
    y[500] = -3.0;

    const DrawnSeries drawn = envelope_for_drawing(x, y, 4000);
    EXPECT_LE(drawn.x.size(), 4000u);
    // The lower bound makes sure the allowance is used; a far coarser drawing would meet the upper
    // bound just as well.
    EXPECT_GE(drawn.x.size(), 3990u);
    EXPECT_TRUE(std::is_sorted(drawn.x.begin(), drawn.x.end()));
    EXPECT_EQ(*std::max_element(drawn.y.begin(), drawn.y.end()), 480.0);
    EXPECT_EQ(*std::min_element(drawn.y.begin(), drawn.y.end()), -3.0);
    // 150 is not the highest value of the series, so it survives only if peaks are kept run by run
    // and not just overall.
    EXPECT_NE(std::find(drawn.y.begin(), drawn.y.end(), 150.0), drawn.y.end());
    const auto spike = std::find(drawn.y.begin(), drawn.y.end(), 480.0) - drawn.y.begin();
    // The peak must keep its own time, 12345 * 0.02 = 246.9 s, and not that of its run's start or
    // middle.
    EXPECT_DOUBLE_EQ(drawn.x[static_cast<std::size_t>(spike)], x[12345]);
}

TEST(PerformanceDrawing, ElapsedTimeCountsFromTheSmallestTimestamp) {
    // The smallest timestamp is the second one here. Subtracting 10 gives 2, 0 and 5.5 in the
    // input's order, where counting from the first entry would give a negative time.
    EXPECT_EQ(elapsed_since_first({12.0, 10.0, 15.5}), (std::vector<double>{2.0, 0.0, 5.5}));
    EXPECT_TRUE(elapsed_since_first({}).empty());
}

}  // namespace
}  // namespace rts
