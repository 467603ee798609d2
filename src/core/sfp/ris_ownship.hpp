#pragma once

// The ownship state a RIS status payload describes, placed in the scenario frame of the running
// simulation: feet from the simulation origin, x North and y West.

#include "analysis/geo_position.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace rts {

// `origin` is the hub's simulation origin ("latitude", "longitude", "position_xy_ft"); without both
// latitude and longitude the ownship is placed at the origin's position.
nlohmann::ordered_json ownship_state_from_ris(const RisScenario& scenario, const nlohmann::ordered_json& origin,
                                              double reception_time_s);

// The same for a stream of reports. The geodesic from the origin is the dearest part of a report, and
// a radar standing on its bench reports the same position over and over: a report at the position and
// from the origin of the one before reuses its offset, which is what working it out again would give.
class RisOwnshipPlacer {
public:
    nlohmann::ordered_json state_from(const RisScenario& scenario, const nlohmann::ordered_json& origin,
                                      double reception_time_s);

private:
    NorthEastOffset offset_between_kept(double from_latitude_deg, double from_longitude_deg, double to_latitude_deg,
                                        double to_longitude_deg);

    struct Geodesic {
        double from_latitude_deg;
        double from_longitude_deg;
        double to_latitude_deg;
        double to_longitude_deg;
        NorthEastOffset offset;
    };
    std::optional<Geodesic> last_;
};

}  // namespace rts
