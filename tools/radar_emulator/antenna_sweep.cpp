#include "radar_emulator/antenna_sweep.hpp"

#include "radar_emulator/emulated_target.hpp"

#include <cmath>

namespace rts::emulator {

double antenna_azimuth_rad(double elapsed_s, double sector_deg, double rate_dps) {
    if (!(sector_deg > 0.0) || !(rate_dps > 0.0) || !(elapsed_s > 0.0)) {
        return sector_deg > 0.0 && rate_dps > 0.0 ? -sector_deg / 2.0 * DEG_TO_RAD : 0.0;
    }
    // A triangle wave: one full period sweeps the sector out and back.
    const double travelled_deg = std::fmod(elapsed_s * rate_dps, 2.0 * sector_deg);
    const double offset_deg = travelled_deg <= sector_deg ? travelled_deg : 2.0 * sector_deg - travelled_deg;
    return (offset_deg - sector_deg / 2.0) * DEG_TO_RAD;
}

}  // namespace rts::emulator
