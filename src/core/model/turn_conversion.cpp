#include "core/model/turn_conversion.hpp"

#include "core/model/units.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string>

namespace rts {

double round_to_decimals(double value, int decimals) {
    // Formatting rounds the exact binary value: 2.675, held as 2.67499999..., gives 2.67, where
    // scaling by 100 first would round the product up to 267.5 and give 2.68.
    if (!std::isfinite(value)) return value;
    const std::string text = fmt::format("{:.{}f}", value, decimals);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::optional<double> turn_rate_deg_s_from_g(double lateral_g, double speed_kn) {
    const double speed_fps = speed_kn * KNOTS_TO_FPS;
    if (!(speed_fps > 0.0)) return std::nullopt;
    return round_to_decimals(degrees(lateral_g * G_IN_FPS2 / speed_fps), TURN_VALUE_DECIMALS);
}

std::optional<double> lateral_g_from_turn_rate(double turn_rate_deg_s, double speed_kn) {
    if (!(speed_kn > 0.0)) return std::nullopt;
    const double speed_fps = speed_kn * KNOTS_TO_FPS;
    return round_to_decimals(radians(turn_rate_deg_s) * speed_fps / G_IN_FPS2, TURN_VALUE_DECIMALS);
}

}  // namespace rts
