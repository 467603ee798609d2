/*
 * Gives the remainder the divisor's sign, zero included: for -30 and 360, fmod yields -30 and the
 * result is 330.
 */
#include "core/units.hpp"

#include <cmath>

namespace rts {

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
