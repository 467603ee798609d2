#pragma once

// A target as the radar reports it in one RIS status slot, turned into the scenario frame and units
// of the simulated targets (feet, nautical miles, degrees) so the two can be drawn and compared.

#include "core/model/units.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"

#include <vector>

namespace rts {

// Above this magnitude a reported heading is taken to be in degrees; at or below it, in radians.
constexpr double RADIAN_HEADING_LIMIT = 7.0;

struct RealTargetRecord {
    int target_id = 0;
    double _pos_x_ft = 0.0;
    double _pos_y_ft = 0.0;
    double _pos_z_ft = 0.0;
    double current_range_nm = 0.0;
    double current_azimuth_deg = 0.0;
    double current_altitude_ft = 0.0;
    // Degrees in [0, 360).
    double current_heading_deg = 0.0;
    // The value as received, in whatever unit the radar used.
    double raw_heading = 0.0;
};

// Degrees in [0, 360) of a reported heading: radians when |raw| <= RADIAN_HEADING_LIMIT, else degrees.
double reported_heading_deg(double raw);

RealTargetRecord real_target_from_slot(int slot, const RisTarget& target);

// The reported targets of a payload: one record per slot whose flags are not 0, in slot order; the
// other slot numbers go to `inactive_slots`.
std::vector<RealTargetRecord> real_targets_of(const RisTargetsBlock& slots, std::vector<int>& inactive_slots);

}  // namespace rts
