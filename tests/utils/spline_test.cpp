#include "utils/spline.hpp"

#include <gtest/gtest.h>

namespace rts {
namespace {

using Point2 = std::array<double, 2>;

TEST(CatmullRom, FewerThanFourPointsComeBackUnchanged) {
    const std::vector<Point2> points = {{0, 0}, {1, 1}, {2, 0}};
    EXPECT_EQ(catmull_rom_spline(points, 50), points);
}

TEST(CatmullRom, PassesThroughEveryInputPoint) {
    const std::vector<Point2> points = {{0, 0}, {10, 5}, {20, -5}, {30, 0}, {45, 10}};
    // With (n - 1) * k + 1 samples, sample k * j lands exactly on input point j.
    const int per_span = 8;
    const auto curve = catmull_rom_spline(points, 4 * per_span + 1);
    ASSERT_EQ(curve.size(), 33u);
    for (std::size_t j = 0; j < points.size(); ++j) {
        EXPECT_NEAR(curve[j * per_span][0], points[j][0], 1e-9) << j;
        EXPECT_NEAR(curve[j * per_span][1], points[j][1], 1e-9) << j;
    }
}

TEST(CatmullRom, StraightEvenlySpacedPointsStayOnTheLine) {
    const std::vector<std::array<double, 3>> points = {{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {3, 6, 9}};
    const auto curve = catmull_rom_spline(points, 7);
    for (std::size_t k = 0; k < curve.size(); ++k) {
        EXPECT_NEAR(curve[k][1], 2 * curve[k][0], 1e-12);
        EXPECT_NEAR(curve[k][2], 3 * curve[k][0], 1e-12);
        if (k > 0) {
            EXPECT_GT(curve[k][0], curve[k - 1][0]);
        }
    }
    // The middle span has real neighbours on both sides, so it is traversed at constant speed; the
    // repeated end points bend the parameterisation of the outer spans only.
    EXPECT_NEAR(curve[3][0], 1.5, 1e-12);
    EXPECT_EQ(curve.front(), points.front());
    EXPECT_EQ(curve.back(), points.back());
}

TEST(CatmullRom, RefusesFewerThanTwoSamples) {
    const std::vector<Point2> points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    EXPECT_THROW(catmull_rom_spline(points, 1), std::invalid_argument);
}

}  // namespace
}  // namespace rts
