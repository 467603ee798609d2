/*
 * Runs gospa() on hand-worked target and track sets and checks the distance, its three parts and
 * the two counts together. The parts add as squares under one root, so each expected figure is
 * built from a squared localisation sum plus c²/2 for every missed target and every false track. A
 * second test feeds cut-offs that must be refused.
 */
#include "analysis/gospa.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace rts {
namespace {

constexpr double C = 1000.0;
// With c = 1000 this is 500,000. A missed target plus a false track then costs c² = 1,000,000,
// just what a pair exactly c apart would cost.
const double HALF_C2 = C * C / 2.0;

TEST(Gospa, CasesWithKnownDistances) {
    struct Case {
        const char* what;
        std::vector<Position3> truth;
        std::vector<Position3> tracks;
        // Sum of squared pair distances, left squared so the parts can be added before the root:
        // one pair 10 ft apart and one miss give sqrt(100 + 500,000), about 707.18.
        double localisation2;
        std::size_t missed;
        std::size_t false_tracks;
    };
    const Case cases[] = {
        {"nothing at all", {}, {}, 0.0, 0, 0},
        {"one target, no report", {{0, 0, 0}}, {}, 0.0, 1, 0},
        {"one report, no target", {}, {{0, 0, 0}}, 0.0, 0, 1},
        {"a 3-4-5 pair", {{0, 0, 0}}, {{3, 4, 0}}, 25.0, 0, 0},
        {"a pair in 3 dimensions", {{1, 2, 3}}, {{2, 4, 5}}, 9.0, 0, 0},
        // At the cut-off and beyond a pair is as bad as a missed target plus a false track.
        {"a pair exactly c apart", {{0, 0, 0}}, {{C, 0, 0}}, 0.0, 1, 1},
        {"a pair far beyond c", {{0, 0, 0}}, {{0, 5 * C, 0}}, 0.0, 1, 1},
        // Greedy would pair 3 with 2 (1 ft) and then 0 with 5 (5 ft): 26; the optimum is 2² + 2².
        {"2x2 where greedy is not optimal", {{0, 0, 0}, {3, 0, 0}}, {{2, 0, 0}, {5, 0, 0}}, 8.0, 0, 0},
        {"two targets, one report near the second", {{0, 0, 0}, {5000, 0, 0}}, {{5010, 0, 0}}, 100.0, 1, 0},
    };
    for (const Case& c : cases) {
        const GospaValue value = gospa(c.truth, c.tracks, C);
        const double missed2 = HALF_C2 * static_cast<double>(c.missed);
        const double false2 = HALF_C2 * static_cast<double>(c.false_tracks);
        EXPECT_NEAR(value.distance, std::sqrt(c.localisation2 + missed2 + false2), 1e-9) << c.what;
        EXPECT_NEAR(value.localisation, std::sqrt(c.localisation2), 1e-9) << c.what;
        EXPECT_NEAR(value.missed, std::sqrt(missed2), 1e-9) << c.what;
        EXPECT_NEAR(value.false_tracks, std::sqrt(false2), 1e-9) << c.what;
        EXPECT_EQ(value.missed_count, c.missed) << c.what;
        EXPECT_EQ(value.false_count, c.false_tracks) << c.what;
    }
}

TEST(Gospa, CutOffMustBePositive) {
    // NaN fails every ordered comparison and infinity is greater than zero, so a bare "cutoff <=
    // 0" test would let both through.
    for (const double cutoff : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW((void)gospa({}, {}, cutoff), std::invalid_argument) << cutoff;
    }
}

}  // namespace
}  // namespace rts
