#include "analysis/run_analysis_spikes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rts {
namespace {

// Samples every 0.5 s for 20 s from t=100 with an x error of `baseline_ft` (so a 5..15 s window of
// that magnitude), with the errors of `changes` put at the times given.
struct Change {
    double timestamp;
    double x_ft;
};
std::vector<PairedSample> run_with(double baseline_ft, const std::vector<Change>& changes) {
    std::vector<PairedSample> samples;
    for (int i = 0; i <= 40; ++i) samples.push_back({100.0 + i * 0.5, baseline_ft, 0.0, 0.0});
    for (const auto& change : changes) {
        for (auto& sample : samples) {
            if (sample.timestamp == change.timestamp) sample.x_ft = change.x_ft;
        }
    }
    return samples;
}

TEST(RunAnalysisSpikes, ThresholdIsTwentyTimesTheWindowMedianWithA500FootFloor) {
    struct Case {
        double baseline_ft;
        double spike_ft;
        bool removed;
    };
    const Case cases[] = {
        {10.0, 500.0, false},                         // 20 x 10 = 200: the floor holds, and exactly the threshold stays
        {10.0, 500.001, true}, {10.0, -600.0, true},  // the magnitude counts, not the sign
        {40.0, 700.0, false},                         // 20 x 40 = 800
        {40.0, 800.0, false},  {40.0, 801.0, true},  {0.0, 500.0, false},
    };
    for (const auto& c : cases) {
        auto samples = run_with(c.baseline_ft, {{101.0, c.spike_ft}});
        const auto result = filter_acquisition_spikes(samples);
        ASSERT_TRUE(result.threshold_ft.has_value());
        EXPECT_DOUBLE_EQ(*result.threshold_ft, std::max(20.0 * c.baseline_ft, 500.0));
        EXPECT_EQ(result.spike_count, c.removed ? 1u : 0u) << c.baseline_ft << " " << c.spike_ft;
        EXPECT_EQ(samples.size(), c.removed ? 40u : 41u);
    }
}

TEST(RunAnalysisSpikes, AnAcquisitionSpikeGoesAndAGenuineManoeuvreStays) {
    // A 3-4-5 error of 5 ft; the radar's first reports are 5000 ft off; late in the run the target
    // turns and the error grows to 450 ft, below the floor.
    std::vector<PairedSample> samples;
    for (int i = 0; i <= 40; ++i) samples.push_back({200.0 + i * 0.5, 3.0, 4.0, 0.0});
    samples[1] = {200.5, 3000.0, 4000.0, 0.0};
    samples[2] = {201.0, 0.0, 0.0, -5000.0};  // as large: the first one stays the largest
    samples[3] = {201.5, 0.0, 0.0, 4000.0};
    for (int i = 36; i <= 40; ++i) samples[static_cast<std::size_t>(i)].y_ft = 450.0;

    const auto result = filter_acquisition_spikes(samples);
    EXPECT_EQ(result.spike_count, 3u);
    ASSERT_TRUE(result.max_spike_ft && result.max_spike_timestamp);
    EXPECT_DOUBLE_EQ(*result.max_spike_ft, 5000.0);
    EXPECT_DOUBLE_EQ(*result.max_spike_timestamp, 200.5);
    EXPECT_DOUBLE_EQ(*result.max_spike_elapsed_s(), 0.5);
    ASSERT_EQ(samples.size(), 38u);
    EXPECT_DOUBLE_EQ(samples[0].timestamp, 200.0);
    EXPECT_DOUBLE_EQ(samples[1].timestamp, 202.0);  // the others stay, in order
    EXPECT_DOUBLE_EQ(samples.back().y_ft, 450.0);
}

TEST(RunAnalysisSpikes, NothingIsFilteredWithoutASampleFiveToFifteenSecondsIn) {
    // A run shorter than 5 s, and one with a gap over the whole window.
    const std::vector<std::vector<double>> runs{{0.0, 1.0, 2.0, 4.9}, {0.0, 1.0, 4.99, 15.01, 20.0}};
    for (const auto& times : runs) {
        std::vector<PairedSample> samples;
        for (const double t : times) samples.push_back({t, 10000.0, 0.0, 0.0});
        const auto result = filter_acquisition_spikes(samples);
        EXPECT_EQ(result.spike_count, 0u);
        EXPECT_FALSE(result.threshold_ft.has_value());
        EXPECT_FALSE(result.max_spike_ft.has_value());
        EXPECT_EQ(samples.size(), times.size());
    }
}

TEST(RunAnalysisSpikes, TheWindowCountsFromTheEarliestSampleBothEndsIncluded) {
    // Out of file order: the earliest timestamp comes last. The window then holds 5 and 15 s after
    // it (magnitudes 40 and 60, median 50), not the 1000 ft samples just outside.
    std::vector<PairedSample> samples{
        {14.999, 1000.0, 0, 0}, {15.0, 40.0, 0, 0}, {25.0, 60.0, 0, 0}, {25.001, 1000.0, 0, 0}, {10.0, 0.0, 0, 0}};
    const auto result = filter_acquisition_spikes(samples);
    ASSERT_TRUE(result.threshold_ft.has_value());
    EXPECT_DOUBLE_EQ(*result.threshold_ft, 1000.0);
    EXPECT_EQ(result.spike_count, 0u);
    EXPECT_DOUBLE_EQ(*result.first_timestamp, 10.0);
}

TEST(RunAnalysisSpikes, MedianTakesTheMeanOfTheTwoMiddleValuesForAnEvenCount) {
    EXPECT_DOUBLE_EQ(median_of({3.0, 1.0, 2.0}), 2.0);
    EXPECT_DOUBLE_EQ(median_of({4.0, 1.0, 3.0, 2.0}), 2.5);
    EXPECT_DOUBLE_EQ(median_of({7.0}), 7.0);
    EXPECT_DOUBLE_EQ(median_of({}), 0.0);
}

}  // namespace
}  // namespace rts
