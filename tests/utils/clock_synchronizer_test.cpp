#include "core/sfp/clock_synchronizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace rts {
namespace {

constexpr std::int64_t TWO_POW_32 = std::int64_t{1} << 32;
constexpr std::int64_t TWO_POW_31 = std::int64_t{1} << 31;

// A straight line from unwrapped tag to local time: what a perfect radar clock with zero jitter gives.
struct Line {
    double slope_s_per_tick;
    double intercept_s;
    double at(std::int64_t unwrapped_tag) const {
        return slope_s_per_tick * static_cast<double>(unwrapped_tag) + intercept_s;
    }
};

std::uint32_t raw_of(std::int64_t unwrapped_tag) {
    return static_cast<std::uint32_t>(((unwrapped_tag % TWO_POW_32) + TWO_POW_32) % TWO_POW_32);
}

double max_abs_latency(const std::vector<ClockSynchronizer::LatencySample>& history) {
    double worst = 0.0;
    for (const auto& [time_s, latency_s] : history) worst = std::max(worst, std::abs(latency_s));
    return worst;
}

TEST(ClockSynchronizerTest, NoModelUntilTheHundredthSampleThenTheExactLine) {
    const Line line{0.001, 5.0};
    ClockSynchronizer sync;
    const std::vector<std::uint32_t> probes = {0, 1, 123456, 4294967295u};

    for (int i = 0; i < 99; ++i) {
        const std::int64_t tag = 12345 + 1000 * std::int64_t{i};
        sync.add_sample(raw_of(tag), line.at(tag));
    }
    for (const auto probe : probes) EXPECT_EQ(sync.to_client_time(probe), 0.0) << probe;
    EXPECT_EQ(sync.get_average_latency_s(), 0.0);
    EXPECT_TRUE(sync.get_latency_history().empty());

    sync.add_sample(raw_of(12345 + 99'000), line.at(12345 + 99'000));
    EXPECT_NEAR(sync.to_client_time(0), 5.0, 1e-9);                              // b
    EXPECT_NEAR(sync.to_client_time(1000) - sync.to_client_time(0), 1.0, 1e-9);  // m × 1000
    EXPECT_NEAR(sync.to_client_time(50'000), line.at(50'000), 1e-9);
    EXPECT_NEAR(sync.get_average_latency_s(), 0.0, 1e-9);
    EXPECT_LT(max_abs_latency(sync.get_latency_history()), 1e-9);
}

// Late arrivals in the repeating pattern 0, J, J, 0 over evenly spaced tags are orthogonal to the
// centred tags, so the least-squares line is the radar clock shifted by L + J/2 exactly and every
// residual is ±J/2: the latency estimate and its history are known without a fit of our own.
TEST(ClockSynchronizerTest, KnownJitterPatternGivesExactLatencyAndHistory) {
    constexpr double TICK_S = 64e-6;
    constexpr double OFFSET_S = 1234.5;  // local time of tag 0
    constexpr double BASE_LATENCY_S = 0.004;
    constexpr double JITTER_S = 0.002;
    constexpr std::int64_t FIRST_TAG = 77'000;
    constexpr std::int64_t TAG_STEP = 1563;  // about 100 ms
    ClockSynchronizer sync;

    std::vector<double> late_reception_times;
    for (int i = 0; i < 100; ++i) {
        const std::int64_t tag = FIRST_TAG + TAG_STEP * i;
        const bool late = i % 4 == 1 || i % 4 == 2;
        const double reception_s =
            OFFSET_S + TICK_S * static_cast<double>(tag) + BASE_LATENCY_S + (late ? JITTER_S : 0);
        if (late) late_reception_times.push_back(reception_s);
        sync.add_sample(raw_of(tag), reception_s);
    }

    const double shift_s = BASE_LATENCY_S + JITTER_S / 2;
    for (const std::int64_t tag : {FIRST_TAG, FIRST_TAG + 50 * TAG_STEP, FIRST_TAG + 300 * TAG_STEP}) {
        EXPECT_NEAR(sync.to_client_time(raw_of(tag)), OFFSET_S + TICK_S * static_cast<double>(tag) + shift_s, 1e-9)
            << tag;
    }
    EXPECT_NEAR(sync.get_average_latency_s(), JITTER_S / 2, 1e-9);

    const auto history = sync.get_latency_history();
    ASSERT_EQ(history.size(), late_reception_times.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_DOUBLE_EQ(history[i].first, late_reception_times[i]) << i;
        EXPECT_NEAR(history[i].second, JITTER_S / 2, 1e-9) << i;
    }
}

// A radar whose counter runs a little fast or slow against the host, sampled with a fixed delay and
// uniform jitter. The fitted line must track generation time + delay + mean jitter, refit after
// refit, including when a block of samples straddles the counter's wrap; the latency estimate is the
// mean of the late half of the jitter, J/4.
struct RadarClockCase {
    std::string name;
    double nominal_tick_s;
    double drift_ppm;
    std::int64_t start_tag;
    double start_time_s;
    double sample_interval_s;
    int samples;
    int expected_wraps;
};

void PrintTo(const RadarClockCase& c, std::ostream* os) {
    *os << c.name;
}

class RadarClockTest : public ::testing::TestWithParam<RadarClockCase> {};

TEST_P(RadarClockTest, FitTracksTheRadarClockAcrossRefitsAndWraps) {
    const auto& c = GetParam();
    constexpr double BASE_LATENCY_S = 0.005;
    constexpr double JITTER_S = 0.002;
    const double tick_s = c.nominal_tick_s * (1.0 + c.drift_ppm * 1e-6);
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> jitter(0.0, JITTER_S);
    ClockSynchronizer sync;

    int refits_checked = 0;
    double previous_model_at_latest = 0.0;
    for (int i = 0; i < c.samples; ++i) {
        const double generated_s = c.start_time_s + c.sample_interval_s * i;
        const auto tag = c.start_tag + static_cast<std::int64_t>(std::llround((generated_s - c.start_time_s) / tick_s));
        const std::uint32_t raw = raw_of(tag);
        const double expected_model_s = generated_s + BASE_LATENCY_S + JITTER_S / 2;

        // The previous fit, extrapolated up to one block ahead, still holds for a tag looked up before
        // it is sampled, even the first tag past a wrap.
        if (i >= 100) {
            previous_model_at_latest = sync.to_client_time(raw);
            ASSERT_NEAR(previous_model_at_latest, expected_model_s, 2e-3) << "sample " << i;
        }
        sync.add_sample(raw, generated_s + BASE_LATENCY_S + jitter(rng));

        if ((i + 1) % 100 == 0) {
            SCOPED_TRACE("refit at sample " + std::to_string(i + 1));
            const double model_s = sync.to_client_time(raw);
            EXPECT_NEAR(model_s, expected_model_s, 6e-4);
            if (i >= 100) {
                EXPECT_NEAR(model_s, previous_model_at_latest, 2e-3) << "the estimate jumped";
            }
            EXPECT_NEAR(sync.get_average_latency_s(), JITTER_S / 4, 2.5e-4);
            const auto history = sync.get_latency_history();
            EXPECT_GT(history.size(), 30u);
            EXPECT_LT(history.size(), 70u);
            for (const auto& [time_s, latency_s] : history) {
                EXPECT_GE(latency_s, 0.0);
                EXPECT_LE(latency_s, JITTER_S);
            }
            ++refits_checked;
        }
    }
    EXPECT_EQ(refits_checked, c.samples / 100);
    const auto last_tag =
        c.start_tag + static_cast<std::int64_t>(std::llround(c.sample_interval_s * (c.samples - 1) / tick_s));
    EXPECT_EQ(last_tag / TWO_POW_32, c.expected_wraps) << "the case does not cross the wraps it means to";
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, RadarClockTest,
    ::testing::Values(RadarClockCase{"ticks_of_64us_running_fast", 64e-6, 50.0, 1000, 100.0, 0.1, 1000, 0},
                      // The wrap falls in the middle of the eighth block; the host has been up for eleven days.
                      RadarClockCase{"wrap_inside_a_block", 64e-6, -30.0, TWO_POW_32 - 750 * 1563, 1.0e6, 0.1, 1000, 1},
                      RadarClockCase{"microsecond_ticks_several_wraps", 1e-6, 20.0, TWO_POW_32 - 500'000'000, 5.0e5,
                                     1.0, 10'000, 3}),
    [](const auto& test_info) { return test_info.param.name; });

// Sequences of raw tags with the unwrapped value each must get. The reception times lie exactly on
// one line over the expected values, and the model is refitted at every sample: a tag unwrapped into
// the wrong period moves it by thousands of seconds off that line and shows up as a large residual.
struct UnwrapCase {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::int64_t>> samples;  // raw tag, expected unwrapped tag
    std::vector<std::pair<std::uint32_t, std::int64_t>> probes;   // to_client_time after the last sample
};

void PrintTo(const UnwrapCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwrapTest : public ::testing::TestWithParam<UnwrapCase> {};

TEST_P(UnwrapTest, SamplesLandInTheirPeriod) {
    const Line line{1e-6, 10.0};
    ClockSynchronizer sync(100, 3, 1);
    const auto& c = GetParam();

    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        const auto [raw, unwrapped] = c.samples[i];
        SCOPED_TRACE("sample " + std::to_string(i) + ", tag " + std::to_string(raw));
        sync.add_sample(raw, line.at(unwrapped));
        if (i < 2) continue;  // three points make a line that a misplaced one cannot lie on
        EXPECT_NEAR(sync.get_average_latency_s(), 0.0, 1e-6);
        EXPECT_LT(max_abs_latency(sync.get_latency_history()), 1e-6);
        EXPECT_NEAR(sync.to_client_time(raw), line.at(unwrapped), 1e-6);
    }
    for (const auto& [raw, unwrapped] : c.probes) {
        EXPECT_NEAR(sync.to_client_time(raw), line.at(unwrapped), 1e-6) << "probe " << raw;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwrapTest,
    ::testing::Values(
        // The wrap, a late sample from before it that does not move the reference, and a next
        // sample that is not taken for a second wrap; a probe of an old tag uses the old period.
        UnwrapCase{"wrap_late_sample_then_next",
                   {{4294966000u, 4294966000},
                    {4294967000u, 4294967000},
                    {100, 4294967396},
                    {4294967200u, 4294967200},
                    {200, 4294967496}},
                   {{4294967200u, 4294967200}, {300, 4294967596}}},
        UnwrapCase{"two_wraps",
                   {{4'000'000'000u, 4'000'000'000},
                    {1'000'000'000u, 1'000'000'000 + TWO_POW_32},
                    {3'000'000'000u, 3'000'000'000 + TWO_POW_32},
                    {500, 500 + 2 * TWO_POW_32}},
                   {{3'000'000'000u, 3'000'000'000 + TWO_POW_32}, {600, 600 + 2 * TWO_POW_32}}},
        // A lookup may run ahead of the samples: a tag past a wrap not sampled yet is in the next
        // period, one before the reference in the current.
        UnwrapCase{"lookup_past_an_unseen_wrap",
                   {{4294966000u, 4294966000}, {4294966500u, 4294966500}, {4294967000u, 4294967000}},
                   {{100, 4294967396}, {4294967100u, 4294967100}, {5, 5 + TWO_POW_32}}},
        // A straggler from before the first tag ever seen lies before zero.
        UnwrapCase{"late_sample_before_any_wrap", {{100, 100}, {4294967000u, -296}, {300, 300}}, {{4294967100u, -196}}},
        // Steps of exactly half a period, back or forward, are ordinary steps; one tick more makes a
        // backward step a wrap and a forward step a straggler from the previous period.
        UnwrapCase{"half_period_steps_are_not_wraps",
                   {{0, 0}, {2147483648u, TWO_POW_31}, {1, 1}, {2147483649u, TWO_POW_31 + 1}},
                   {}},
        UnwrapCase{"backward_step_beyond_half_period_is_a_wrap",
                   {{2147483700u, TWO_POW_31 + 52}, {2147483649u, TWO_POW_31 + 1}, {0, TWO_POW_32}},
                   {}},
        UnwrapCase{"forward_step_beyond_half_period_is_late",
                   {{0, 0}, {1, 1}, {2147483650u, 2147483650 - TWO_POW_32}, {2, 2}},
                   {}}),
    [](const auto& test_info) { return test_info.param.name; });

// Reception times that bend away from any straight line: every successful refit moves the model,
// every skipped attempt leaves it where it was.
struct CadenceCase {
    std::string name;
    int history_size;
    int min_samples_for_fit;
    int update_interval;
    int samples;
    std::vector<int> model_changes_at;  // 1-based sample numbers
};

void PrintTo(const CadenceCase& c, std::ostream* os) {
    *os << c.name;
}

class RefitCadenceTest : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(RefitCadenceTest, ModelChangesOnlyAtRefits) {
    const auto& c = GetParam();
    ClockSynchronizer sync(c.history_size, c.min_samples_for_fit, c.update_interval);
    std::vector<int> changes;
    double previous = sync.to_client_time(0);
    for (int n = 1; n <= c.samples; ++n) {
        const std::int64_t tag = 1000 * std::int64_t{n};
        sync.add_sample(raw_of(tag), 0.001 * static_cast<double>(tag) + 1e-4 * n * n);
        const double now = sync.to_client_time(0);
        if (now != previous) changes.push_back(n);
        previous = now;
    }
    EXPECT_EQ(changes, c.model_changes_at);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefitCadenceTest,
                         ::testing::Values(CadenceCase{"every_sample_once_enough", 10, 2, 1, 8, {2, 3, 4, 5, 6, 7, 8}},
                                           CadenceCase{"every_seventh", 100, 2, 7, 30, {7, 14, 21, 28}},
                                           CadenceCase{"interval_zero_counts_as_one", 100, 3, 0, 6, {3, 4, 5, 6}},
                                           CadenceCase{"negative_interval_counts_as_one", 100, 2, -5, 4, {2, 3, 4}},
                                           CadenceCase{
                                               "attempts_with_too_few_samples_skip", 100, 25, 10, 50, {30, 40, 50}},
                                           CadenceCase{"history_never_reaches_the_minimum", 20, 25, 10, 50, {}},
                                           CadenceCase{"defaults",
                                                       ClockSynchronizer::DEFAULT_HISTORY_SIZE,
                                                       ClockSynchronizer::DEFAULT_MIN_SAMPLES_FOR_FIT,
                                                       ClockSynchronizer::DEFAULT_UPDATE_INTERVAL,
                                                       250,
                                                       {100, 200}}),
                         [](const auto& test_info) { return test_info.param.name; });

TEST(ClockSynchronizerTest, ConsecutiveDefaultFitsUseDisjointBlocks) {
    const Line first{0.001, 5.0};
    const Line second{0.002, -3.0};
    ClockSynchronizer sync;
    for (std::int64_t i = 0; i < 150; ++i) {
        const std::int64_t tag = 500 * i;
        sync.add_sample(raw_of(tag), (i < 100 ? first : second).at(tag));
    }
    EXPECT_NEAR(sync.to_client_time(1000), first.at(1000), 1e-9) << "no refit between the 100th and 200th sample";

    for (std::int64_t i = 150; i < 200; ++i) sync.add_sample(raw_of(500 * i), second.at(500 * i));
    EXPECT_NEAR(sync.to_client_time(1000), second.at(1000), 1e-9) << "the first block still weighs on the fit";
    EXPECT_NEAR(sync.get_average_latency_s(), 0.0, 1e-9);
}

// After a good fit, a block of unusable samples must leave model, latency and history untouched.
struct DegenerateCase {
    std::string name;
    std::function<void(ClockSynchronizer&, int)> feed_one;  // sample index within the block
};

void PrintTo(const DegenerateCase& c, std::ostream* os) {
    *os << c.name;
}

class DegenerateHistoryTest : public ::testing::TestWithParam<DegenerateCase> {
protected:
    static constexpr int BLOCK = 10;
    const Line good_{0.001, 5.0};
    // The first block's reception times zig-zag around the line so latency and history are not trivial.
    ClockSynchronizer sync_{BLOCK, 5, BLOCK};

    void SetUp() override {
        for (int i = 0; i < BLOCK; ++i) {
            const std::int64_t tag = 1000 * std::int64_t{i};
            sync_.add_sample(raw_of(tag), good_.at(tag) + (i % 2 == 0 ? 0.003 : 0.0));
        }
        ASSERT_NE(sync_.to_client_time(0), 0.0);
        ASSERT_GT(sync_.get_average_latency_s(), 0.0);
    }
};

TEST_P(DegenerateHistoryTest, PreviousModelStays) {
    const double model_before = sync_.to_client_time(123'456);
    const double latency_before = sync_.get_average_latency_s();
    const auto history_before = sync_.get_latency_history();

    for (int i = 0; i < BLOCK; ++i) GetParam().feed_one(sync_, i);

    EXPECT_EQ(sync_.to_client_time(123'456), model_before);
    EXPECT_EQ(sync_.get_average_latency_s(), latency_before);
    EXPECT_EQ(sync_.get_latency_history(), history_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateHistoryTest,
    ::testing::Values(DegenerateCase{"all_tags_equal",
                                     [](ClockSynchronizer& s, int i) { s.add_sample(50'000, 100.0 + i); }},
                      DegenerateCase{"nan_reception_times",
                                     [](ClockSynchronizer& s, int i) {
                                         s.add_sample(static_cast<std::uint32_t>(20'000 + 1000 * i),
                                                      std::numeric_limits<double>::quiet_NaN());
                                     }},
                      DegenerateCase{"infinite_reception_times",
                                     [](ClockSynchronizer& s, int i) {
                                         s.add_sample(static_cast<std::uint32_t>(20'000 + 1000 * i),
                                                      (i % 2 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity());
                                     }}),
    [](const auto& test_info) { return test_info.param.name; });

// Dropped samples neither enter the history nor count towards the next refit.
TEST(ClockSynchronizerTest, NonFiniteSamplesDoNotCountTowardsTheNextRefit) {
    const Line first{0.001, 5.0};
    const Line second{0.001, 7.0};
    ClockSynchronizer sync(10, 5, 10);
    for (std::int64_t i = 0; i < 10; ++i) sync.add_sample(raw_of(1000 * i), first.at(1000 * i));
    for (int i = 0; i < 5; ++i) sync.add_sample(99, std::numeric_limits<double>::quiet_NaN());

    for (std::int64_t i = 10; i < 19; ++i) sync.add_sample(raw_of(1000 * i), second.at(1000 * i));
    EXPECT_NEAR(sync.to_client_time(0), first.at(0), 1e-9);
    sync.add_sample(raw_of(19'000), second.at(19'000));
    EXPECT_NEAR(sync.to_client_time(0), second.at(0), 1e-9);
}

}  // namespace
}  // namespace rts
