#pragma once

// The ownship state a RIS status payload describes, placed in the scenario frame of the running
// simulation: feet from the simulation origin, x North and y West.

#include "analysis/ownship_sample.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"

#include <nlohmann/json.hpp>

namespace rts {

// The report's ownship, to be placed from `origin` by whoever builds its record.
OwnshipSample ownship_sample_from_ris(const RisScenario& scenario, const OriginPlacement& origin,
                                      double reception_time_s);

// The record at once. `origin` is the hub's simulation origin ("latitude", "longitude",
// "position_xy_ft"); without both latitude and longitude the ownship is placed at the origin's
// position.
nlohmann::ordered_json ownship_state_from_ris(const RisScenario& scenario, const nlohmann::ordered_json& origin,
                                              double reception_time_s);

}  // namespace rts
