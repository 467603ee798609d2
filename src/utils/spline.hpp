#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace rts {

// Uniform Catmull-Rom curve through `points` (2-D or 3-D), sampled at `num_points` (at least 2)
// evenly spaced parameter values. The curve passes through every input point; the first and last
// samples are the first and last input points exactly. Fewer than 4 points come back unchanged.
template <std::size_t N>
std::vector<std::array<double, N>> catmull_rom_spline(const std::vector<std::array<double, N>>& points,
                                                      int num_points = 100);

extern template std::vector<std::array<double, 2>> catmull_rom_spline(const std::vector<std::array<double, 2>>&, int);
extern template std::vector<std::array<double, 3>> catmull_rom_spline(const std::vector<std::array<double, 3>>&, int);

}  // namespace rts
