/*
 * Converts the scenario block of a RIS report into an ownship sample in feet and degrees, stamped
 * with the reception time rather than the radar's time tag; the JSON variant goes through the same
 * sample, so both share one conversion.
 */
#include "core/sfp/ris_ownship.hpp"

#include "core/model/units.hpp"

namespace rts {

OwnshipSample ownship_sample_from_ris(const RisScenario& scenario, const OriginPlacement& origin,
                                      double reception_time_s) {
    OwnshipSample sample;
    sample.timestamp = reception_time_s;
    sample.latitude = static_cast<double>(scenario.latitude);
    sample.longitude = static_cast<double>(scenario.longitude);
    sample.altitude_ft = static_cast<double>(scenario.baro_altitude) * M_TO_FT;
    sample.velocity_x_fps = static_cast<double>(scenario.vx) * M_TO_FT;
    sample.velocity_y_fps = static_cast<double>(scenario.vy) * M_TO_FT;
    // The heading arrives in radians and may be negative: -1.5708 becomes -90, then 270 degrees.
    sample.heading_deg = floor_mod(degrees(static_cast<double>(scenario.true_heading)), 360.0);
    sample.origin = origin;
    return sample;
}

nlohmann::ordered_json ownship_state_from_ris(const RisScenario& scenario, const nlohmann::ordered_json& origin,
                                              double reception_time_s) {
    return ownship_sample_from_ris(scenario, OriginPlacement::of(origin), reception_time_s).to_json();
}

}  // namespace rts
