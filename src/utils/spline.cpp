/*
 * Samples a Catmull-Rom curve by spreading the sample parameter evenly over the spans between
 * input points. Each sample picks its span, turns the position within it into four weights and
 * blends four neighbouring control points.
 */
#include "utils/spline.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

// 0.5 x the uniform Catmull-Rom basis, rows for 1, t, t^2, t^3.
constexpr double BASIS[4][4] = {
    {0.0, 1.0, 0.0, 0.0},
    {-0.5, 0.0, 0.5, 0.0},
    {1.0, -2.5, 2.0, -0.5},
    {-0.5, 1.5, -1.5, 0.5},
};

}  // namespace

template <std::size_t N>
std::vector<std::array<double, N>> catmull_rom_spline(const std::vector<std::array<double, N>>& points,
                                                      int num_points) {
    const std::size_t n = points.size();
    // Checked before the sample count, so short inputs come back whatever num_points is.
    if (n < 4) return points;
    if (num_points < 2) throw std::invalid_argument("catmull_rom_spline needs at least 2 samples");

    // The end points are repeated so that the first and last spans have four control points.
    std::vector<std::array<double, N>> control;
    control.reserve(n + 2);
    control.push_back(points.front());
    control.insert(control.end(), points.begin(), points.end());
    control.push_back(points.back());

    std::vector<std::array<double, N>> samples;
    samples.reserve(static_cast<std::size_t>(num_points));
    const auto last_segment = static_cast<double>(n - 2);
    for (int k = 0; k < num_points; ++k) {
        // With 5 points and 9 samples, k = 3 gives s = 1.5: span 1, t = 0.5, weights -0.0625,
        // 0.5625, 0.5625, -0.0625 on points 0 to 3.
        const double s = static_cast<double>(k) / (num_points - 1) * static_cast<double>(n - 1);
        // The last sample has s = n - 1; the clamp keeps it in the last span with t = 1, as a
        // further span would read past the control points.
        const double segment = std::min(std::floor(s), last_segment);
        const double t = s - segment;
        const double powers[4] = {1.0, t, t * t, std::pow(t, 3)};

        double weights[4] = {0.0, 0.0, 0.0, 0.0};
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) weights[column] += powers[row] * BASIS[row][column];
        }

        const auto first = static_cast<std::size_t>(segment);
        std::array<double, N> sample{};
        for (std::size_t axis = 0; axis < N; ++axis) {
            for (std::size_t j = 0; j < 4; ++j) sample[axis] += weights[j] * control[first + j][axis];
        }
        samples.push_back(sample);
    }
    // Removes any rounding error at the two ends.
    samples.front() = points.front();
    samples.back() = points.back();
    return samples;
}

// The template body is visible only here, so another dimension needs its own instantiation to
// link.
template std::vector<std::array<double, 2>> catmull_rom_spline(const std::vector<std::array<double, 2>>&, int);
template std::vector<std::array<double, 3>> catmull_rom_spline(const std::vector<std::array<double, 3>>&, int);

}  // namespace rts
