#pragma once

namespace rts::emulator {

// The antenna's azimuth (radians, positive toward West) `elapsed_s` seconds after the start of a
// sweep back and forth across a sector `sector_deg` wide centred on 0, at `rate_dps`: it starts at
// the sector's East edge, moves West, turns at each edge. A zero sector or rate points it at 0.
double antenna_azimuth_rad(double elapsed_s, double sector_deg, double rate_dps);

}  // namespace rts::emulator
