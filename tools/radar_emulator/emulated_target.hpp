#pragma once

// One target as the emulated radar holds it, and its dead reckoning. Everything is in SI units and
// double precision in the tool's frame: x North, y West, z up (metres); heading from North,
// positive toward West (radians); a positive turn rate turns toward West (counter-clockwise).

#include <optional>

namespace rts::emulator {

constexpr double NM_TO_M = 1852.0;
constexpr double FT_TO_M = 0.3048;
constexpr double FPS_TO_MPS = 0.3048;
constexpr double PI = 3.14159265358979323846;
constexpr double DEG_TO_RAD = PI / 180.0;
constexpr double RAD_TO_DEG = 180.0 / PI;

struct EmulatedTarget {
    int id = 0;
    bool active = true;
    bool traceable = true;
    // Emulator time (s) at which it last became active; reports wait for the acquisition delay.
    double active_since_s = 0.0;

    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
    double ground_speed_mps = 0.0;
    double vertical_speed_mps = 0.0;
    double heading_rad = 0.0;
    double turn_rate_rad_s = 0.0;
    // How long the turn still lasts; absent: until the next update.
    std::optional<double> turn_remaining_s;

    double range_m() const;
    // atan2(y, x): from North, positive toward West.
    double azimuth_rad() const;
    // Places the target at this horizontal range and azimuth; altitude unchanged.
    void set_polar(double range_m, double azimuth_rad);
};

// The angle brought into [0, 2*pi).
double normalize_angle_rad(double angle_rad);

// Moves the target along its heading for `dt_s` seconds at its ground speed, turning at its turn
// rate while the turn lasts (an exact circular arc), and climbing at its vertical speed. A
// non-positive `dt_s` changes nothing.
void dead_reckon(EmulatedTarget& target, double dt_s);

}  // namespace rts::emulator
