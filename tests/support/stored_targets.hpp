/*
 * Builds the JSON object of one target from a few flight numbers, so a test sets the values it
 * cares about and the defaults supply the rest. The ordered JSON type keeps the keys in the order
 * written here instead of sorting them.
 */
#pragma once

// Targets in their stored form for the scenario files tests write: a start point, then a straight
// leg at a fixed speed and heading.

#include <nlohmann/json.hpp>

namespace rts::testing {

struct StraightFlight {
    int target_id = 0;
    double range_nm = 10.0;
    double azimuth_deg = 0.0;
    double altitude_ft = 10000.0;
    // With the defaults the leg covers 60 s * 500 ft/s = 30000 ft, a little under 5 NM.
    double duration_s = 60.0;
    double speed_fps = 500.0;
    double heading_deg = 90.0;
};

// The start point has zero duration, so the flight time is that of the second leg alone. The
// braces around the two legs become a JSON array because their elements are objects, not key and
// value pairs.
inline nlohmann::ordered_json stored_straight_flight(const StraightFlight& flight) {
    return nlohmann::ordered_json{{"target_id", flight.target_id},
                                  {"active", true},
                                  {"traceable", true},
                                  {"use_spline", false},
                                  {"trajectory",
                                   {{{"maneuver_type", "Fly to Point"},
                                     {"target_range_nm", flight.range_nm},
                                     {"target_azimuth_deg", flight.azimuth_deg},
                                     {"target_altitude_ft", flight.altitude_ft},
                                     {"duration_s", 0.0}},
                                    {{"maneuver_type", "Fly for Duration"},
                                     {"duration_s", flight.duration_s},
                                     {"target_velocity_fps", flight.speed_fps},
                                     {"target_heading_deg", flight.heading_deg}}}}};
}

}  // namespace rts::testing
