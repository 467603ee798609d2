// The ownship of a stream of RIS reports, placed with the geodesic of the report before whenever the
// position and the origin are the same, against each report placed on its own.

#include "core/sfp/ris_ownship.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

RisScenario report_at(float latitude, float longitude) {
    RisScenario scenario;
    scenario.latitude = latitude;
    scenario.longitude = longitude;
    scenario.baro_altitude = 120.0F;
    scenario.vx = 3.0F;
    scenario.vy = -1.5F;
    scenario.true_heading = 0.7F;
    return scenario;
}

Json origin_at(double latitude, double longitude) {
    return Json{{"latitude", latitude}, {"longitude", longitude}, {"position_xy_ft", Json::array({250.0, -40.0})}};
}

TEST(RisOwnshipPlacer, PlacesEveryReportAsItWouldBePlacedOnItsOwn) {
    struct Step {
        RisScenario report;
        Json origin;
    };
    const Json bench = origin_at(44.5, 8.9);
    const std::vector<Step> steps = {
        {report_at(44.51F, 8.91F), bench},
        // Standing still: the same position again, then again.
        {report_at(44.51F, 8.91F), bench},
        {report_at(44.51F, 8.91F), bench},
        // Moving off, and back to where it stood.
        {report_at(44.52F, 8.91F), bench},
        {report_at(44.51F, 8.91F), bench},
        // Same position, new origin (a new run): the offset must be worked out anew.
        {report_at(44.51F, 8.91F), origin_at(44.0, 9.0)},
        {report_at(44.51F, 8.91F), origin_at(44.0, 9.1)},
        // An origin without a geographic position places the ownship at the origin's position.
        {report_at(44.51F, 8.91F), Json{{"position_xy_ft", Json::array({7.0, 8.0})}}},
        {report_at(44.51F, 8.91F), bench},
    };
    RisOwnshipPlacer placer;
    double time_s = 100.0;
    for (const Step& step : steps) {
        time_s += 0.04;
        const Json placed = placer.state_from(step.report, step.origin, time_s);
        EXPECT_EQ(placed.dump(), ownship_state_from_ris(step.report, step.origin, time_s).dump())
            << "origin " << step.origin.dump();
    }
}

TEST(RisOwnshipPlacer, KeepsTheMembersInTheirOrder) {
    RisOwnshipPlacer placer;
    const Json placed = placer.state_from(report_at(44.51F, 8.91F), origin_at(44.5, 8.9), 5.0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : placed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "position_xy_ft", "altitude_ft", "velocity_xy_fps",
                                              "heading_deg", "latitude", "longitude"}));
    // About 1.11 km North and 0.79 km East of the origin, from its position of (250, -40) ft.
    EXPECT_NEAR(placed["position_xy_ft"][0].get<double>(), 250.0 + 1111.9 * 3.28084, 30.0);
    EXPECT_NEAR(placed["position_xy_ft"][1].get<double>(), -40.0 - 794.0 * 3.28084, 30.0);
}

}  // namespace
}  // namespace rts
