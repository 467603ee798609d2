#include "radar_emulator/timetag_clock.hpp"

#include <cmath>

namespace rts::emulator {

std::uint32_t TimetagClock::at(double elapsed_s) const {
    if (!(elapsed_s > 0.0)) return start_;
    // Reduced modulo 2^32 before the cast, so even a run long enough to pass 2^64 ticks stays defined.
    const double ticks = std::fmod(std::floor(elapsed_s * ticks_per_s_), 4294967296.0);
    return static_cast<std::uint32_t>(start_ + static_cast<std::uint32_t>(ticks));
}

}  // namespace rts::emulator
