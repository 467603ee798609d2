#pragma once

// The two ways an operator defines a turn, by its lateral load in g or by its rate in degrees per
// second, converted into each other at a given speed. Results are rounded to two decimals, as the
// waypoint editor writes them into its fields.

#include <optional>

namespace rts {

// Decimals of a converted turn value.
constexpr int TURN_VALUE_DECIMALS = 2;

// To the nearest value with that many decimals, judged on the exact value the double holds; a
// true tie goes to the even one (0.125 gives 0.12).
double round_to_decimals(double value, int decimals);

// The turn rate (degrees per second) that a lateral load of `lateral_g` gives at `speed_kn`;
// nothing at a speed of 0 or less, where no rate belongs to a load.
std::optional<double> turn_rate_deg_s_from_g(double lateral_g, double speed_kn);
// The lateral load (g) of a turn at `turn_rate_deg_s` flown at `speed_kn`; nothing at a speed of 0
// or less.
std::optional<double> lateral_g_from_turn_rate(double turn_rate_deg_s, double speed_kn);

}  // namespace rts
