#include "analysis/trail_pairing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace rts {
namespace {

void expect_sample(const PairedSample& sample, double timestamp, double x_ft, double y_ft, double z_ft) {
    EXPECT_DOUBLE_EQ(sample.timestamp, timestamp);
    EXPECT_DOUBLE_EQ(sample.x_ft, x_ft) << "at t=" << timestamp;
    EXPECT_DOUBLE_EQ(sample.y_ft, y_ft) << "at t=" << timestamp;
    EXPECT_DOUBLE_EQ(sample.z_ft, z_ft) << "at t=" << timestamp;
}

// A simulated path with a repeated timestamp at 3 s, and real points that land before it, on a
// simulated sample, between samples, after a later real point and after its end.
const std::vector<TrailPoint> SIMULATED{{0.0, 0, 0, 0},    {1.0, 10, 20, -30}, {2.0, 10, 40, -30},
                                        {3.0, 50, 50, 50}, {3.0, 60, 60, 60},  {4.0, 0, 0, 0}};
const std::vector<TrailPoint> REAL{
    {-0.5, 0, 0, 0},     // before the first simulated point: skipped
    {0.25, 3.5, 4, -7},  // a quarter of the way to (10, 20, -30): (2.5, 5, -7.5)
    {1.0, 10, 22, -30},  // exactly on the second simulated point
    {1.5, 12, 30, -31},  // half way between (10, 20, -30) and (10, 40, -30)
    {3.5, 31, 30, 30},   // between the second 3 s point (60, 60, 60) and (0, 0, 0)
    {3.0, 60, 60, 61},   // earlier than the point before: the index stays, frac 0 on (60, 60, 60)
    {5.0, 0, 0, 0},      // after the last simulated point: skipped
};

TEST(TrailPairing, InterpolatesBetweenTheSimulatedPointsAroundEachRealOne) {
    const auto paired = pair_real_with_simulated(SIMULATED, REAL);
    ASSERT_EQ(paired.size(), 5u);
    expect_sample(paired[0], 0.25, 1.0, -1.0, 0.5);
    expect_sample(paired[1], 1.0, 0.0, 2.0, 0.0);
    expect_sample(paired[2], 1.5, 2.0, 0.0, -1.0);
    expect_sample(paired[3], 3.5, 1.0, 0.0, 0.0);
    expect_sample(paired[4], 3.0, 0.0, 0.0, 1.0);
}

TEST(TrailPairing, SimulatedPointsSharingATimestampAroundARealOneSkipIt) {
    const std::vector<TrailPoint> simulated{{0.0, 0, 0, 0}, {0.0, 100, 0, 0}, {1.0, 200, 0, 0}};
    const auto paired = pair_real_with_simulated(simulated, {{0.0, 5, 0, 0}, {0.5, 155, 0, 0}});
    ASSERT_EQ(paired.size(), 1u);
    expect_sample(paired[0], 0.5, 5.0, 0.0, 0.0);
}

TEST(TrailPairing, NothingIsPairedWithoutTwoSimulatedPoints) {
    EXPECT_TRUE(pair_real_with_simulated({}, REAL).empty());
    EXPECT_TRUE(pair_real_with_simulated({{1.0, 0, 0, 0}}, {{1.0, 0, 0, 0}}).empty());
    EXPECT_TRUE(pair_real_with_simulated(SIMULATED, {}).empty());
}

// The file interleaves both kinds in any order; a real point may come long before the simulated
// points it is paired with. Whatever the interleaving, the result is the one of the whole lists.
TEST(TrailPairing, StreamingGivesTheSameResultForEveryInterleaving) {
    std::mt19937 random(20240611);
    std::vector<TrailPoint> simulated;
    std::vector<TrailPoint> real;
    for (int i = 0; i < 400; ++i) simulated.push_back({i * 0.02, i * 5.0, -i * 1.0, 1000.0});
    for (int i = 0; i < 170; ++i) real.push_back({-0.1 + i * 0.05 + (i % 5 == 0 ? -0.03 : 0.0), i * 12.0, 3.0, 990.0});
    const auto expected = pair_real_with_simulated(simulated, real);
    ASSERT_GT(expected.size(), 100u);

    for (int round = 0; round < 20; ++round) {
        TrailPairer pairer;
        std::size_t s = 0;
        std::size_t r = 0;
        while (s < simulated.size() || r < real.size()) {
            const bool take_simulated = r == real.size() || (s < simulated.size() && random() % 3 != 0);
            if (take_simulated) {
                pairer.add_simulated(simulated[s++]);
            } else {
                pairer.add_real(real[r++]);
            }
        }
        pairer.finish();
        ASSERT_EQ(pairer.paired().size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(pairer.paired()[i].timestamp, expected[i].timestamp);
            ASSERT_EQ(pairer.paired()[i].x_ft, expected[i].x_ft);
        }
        EXPECT_EQ(pairer.simulated_count(), simulated.size());
        EXPECT_EQ(pairer.real_count(), real.size());
    }
}

}  // namespace
}  // namespace rts
