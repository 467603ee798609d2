#pragma once

// Units and frame shared by every component: feet in a flat frame centred on the radar at the run's
// start, x North, y West, z up; angles from North, positive toward West; range in nautical miles.

namespace rts {

constexpr int MIN_TARGET_ID = 0;
constexpr int MAX_TARGET_ID = 32;

constexpr double KNOTS_TO_FPS = 1.68781;
constexpr double FPS_TO_KNOTS = 1.0 / 1.68781;
constexpr double NM_TO_FT = 6076.12;
constexpr double G_IN_FPS2 = 32.174;

// Metres appear only at the radar's edge.
constexpr double NM_TO_M = 1852.0;
constexpr double FT_TO_M = 0.3048;
constexpr double FPS_TO_MPS = 0.3048;
// The radar reports metres; its positions and speeds are turned into feet with this factor.
constexpr double M_TO_FT = 3.28084;

// One multiplication by a factor rounded once, never a division: the conversion is then the same
// to the last bit wherever an angle is converted.
constexpr double PI = 3.141592653589793;
constexpr double DEG_TO_RAD = PI / 180.0;
constexpr double RAD_TO_DEG = 180.0 / PI;

inline double radians(double degrees) {
    return degrees * DEG_TO_RAD;
}
inline double degrees(double radians) {
    return radians * RAD_TO_DEG;
}

// Polar read-out of a position: horizontal range in nautical miles and azimuth in -180..180.
double range_nm_of(double x_ft, double y_ft);
double azimuth_deg_of(double x_ft, double y_ft);

// Remainder with the sign of the divisor: floor-division semantics, so headings land in [0, 360).
double floor_mod(double value, double divisor);

}  // namespace rts
