#include "radar_emulator/emulated_target.hpp"

#include <algorithm>
#include <cmath>

namespace rts::emulator {

namespace {

// Below this the arc formula divides by almost nothing; the straight segment is exact enough.
constexpr double MIN_TURN_RATE_RAD_S = 1e-12;

void fly_straight(EmulatedTarget& target, double dt_s) {
    target.x_m += target.ground_speed_mps * std::cos(target.heading_rad) * dt_s;
    target.y_m += target.ground_speed_mps * std::sin(target.heading_rad) * dt_s;
}

void fly_arc(EmulatedTarget& target, double dt_s) {
    const double rate = target.turn_rate_rad_s;
    const double start = target.heading_rad;
    const double end = start + rate * dt_s;
    // The velocity (v cos h, v sin h) integrated over h = start + rate * t.
    target.x_m += target.ground_speed_mps / rate * (std::sin(end) - std::sin(start));
    target.y_m += target.ground_speed_mps / rate * (std::cos(start) - std::cos(end));
    target.heading_rad = normalize_angle_rad(end);
}

}  // namespace

double EmulatedTarget::range_m() const {
    return std::hypot(x_m, y_m);
}

double EmulatedTarget::azimuth_rad() const {
    return std::atan2(y_m, x_m);
}

void EmulatedTarget::set_polar(double range, double azimuth) {
    x_m = range * std::cos(azimuth);
    y_m = range * std::sin(azimuth);
}

double normalize_angle_rad(double angle_rad) {
    double result = std::fmod(angle_rad, 2.0 * PI);
    if (result < 0.0) result += 2.0 * PI;
    // fmod of a tiny negative value can round up to exactly 2*pi.
    if (result >= 2.0 * PI) result = 0.0;
    return result;
}

void dead_reckon(EmulatedTarget& target, double dt_s) {
    if (!(dt_s > 0.0)) return;
    target.z_m += target.vertical_speed_mps * dt_s;

    double turning_s = 0.0;
    if (std::abs(target.turn_rate_rad_s) > MIN_TURN_RATE_RAD_S) {
        turning_s = target.turn_remaining_s ? std::clamp(*target.turn_remaining_s, 0.0, dt_s) : dt_s;
    }
    if (turning_s > 0.0) fly_arc(target, turning_s);
    if (target.turn_remaining_s) {
        *target.turn_remaining_s = std::max(0.0, *target.turn_remaining_s - dt_s);
        if (*target.turn_remaining_s <= 0.0) target.turn_rate_rad_s = 0.0;
    }
    if (dt_s > turning_s) fly_straight(target, dt_s - turning_s);
}

}  // namespace rts::emulator
