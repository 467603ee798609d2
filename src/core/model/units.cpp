/*
 * Turns flat positions into range and azimuth, and wraps values into a divisor's range.
 */
#include "core/model/units.hpp"

#include <cmath>

namespace rts {

double range_nm_of(double x_ft, double y_ft) {
    return std::sqrt(x_ft * x_ft + y_ft * y_ft) / NM_TO_FT;
}

double azimuth_deg_of(double x_ft, double y_ft) {
    double azimuth = degrees(std::atan2(y_ft, x_ft));
    while (azimuth > 180.0) azimuth -= 360.0;
    while (azimuth < -180.0) azimuth += 360.0;
    return azimuth;
}

// fmod keeps the sign of the value: -90 by 360 leaves -90, and adding the divisor gives 270.
double floor_mod(double value, double divisor) {
    double remainder = std::fmod(value, divisor);
    if (remainder != 0.0) {
        if ((divisor < 0.0) != (remainder < 0.0)) remainder += divisor;
    } else {
        remainder = std::copysign(0.0, divisor);
    }
    return remainder;
}

}  // namespace rts
