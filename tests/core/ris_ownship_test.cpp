// The ownship of a RIS report: its members, and where the simulation origin places it.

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

TEST(RisOwnship, KeepsTheMembersInTheirOrder) {
    const Json placed = ownship_state_from_ris(report_at(44.51F, 8.91F), origin_at(44.5, 8.9), 5.0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : placed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "position_xy_ft", "altitude_ft", "velocity_xy_fps",
                                              "heading_deg", "latitude", "longitude"}));
    // About 1.11 km North and 0.79 km East of the origin, from its position of (250, -40) ft.
    EXPECT_NEAR(placed["position_xy_ft"][0].get<double>(), 250.0 + 1111.9 * 3.28084, 30.0);
    EXPECT_NEAR(placed["position_xy_ft"][1].get<double>(), -40.0 - 794.0 * 3.28084, 30.0);
    EXPECT_EQ(placed["timestamp"], 5.0);
    EXPECT_NEAR(placed["altitude_ft"].get<double>(), 120.0 * 3.28084, 1e-9);
    EXPECT_EQ(placed["velocity_xy_fps"], Json::array({3.0 * 3.28084, -1.5 * 3.28084}));
    EXPECT_NEAR(placed["heading_deg"].get<double>(), static_cast<double>(0.7F) * 180.0 / 3.141592653589793, 1e-9);
}

// The feed's sample carries the report and the origin; its record is placed when it is built.
TEST(RisOwnship, SampleIsPlacedWhenItsRecordIsBuilt) {
    // The origin exactly where the radar's single-precision report puts it.
    const OriginPlacement bench = OriginPlacement::of(origin_at(44.5, static_cast<double>(8.9F)));
    const OwnshipSample standing = ownship_sample_from_ris(report_at(44.5F, 8.9F), bench, 1.0);
    EXPECT_EQ(standing.origin, bench);
    // A radar standing on the origin's own position is at the origin's position.
    EXPECT_NEAR(standing.position_xy_ft()[0], 250.0, 1e-6);
    EXPECT_NEAR(standing.position_xy_ft()[1], -40.0, 1e-6);

    const OwnshipSample north = ownship_sample_from_ris(report_at(44.51F, 8.9F), bench, 2.0);
    const auto position = north.position_xy_ft();
    EXPECT_NEAR(position[0], 250.0 + 1111.9 * 3.28084, 30.0);
    EXPECT_NEAR(position[1], -40.0, 1.0);
    EXPECT_EQ(north.to_json().dump(), ownship_state_from_ris(report_at(44.51F, 8.9F), origin_at(44.5, static_cast<double>(8.9F)), 2.0).dump());
}

// What the hub's origin gives the placer: a member that is missing or not a number counts as absent,
// a position that is not two numbers as (0, 0); an origin without both latitude and longitude places
// the ownship at the origin's position.
TEST(RisOwnship, ReadsTheOriginAsTheHubHoldsIt) {
    struct Case {
        Json origin;
        double x_ft;
        double y_ft;
        bool geographic;
    };
    const std::vector<Case> cases{
        {origin_at(44.5, 8.9), 250.0, -40.0, true},
        {Json{{"latitude", 44.5}, {"longitude", 8.9}}, 0.0, 0.0, true},
        {Json{{"latitude", 44.5}, {"position_xy_ft", Json::array({1.0, 2.0})}}, 1.0, 2.0, false},
        {Json{{"latitude", "44.5"}, {"longitude", 8.9}, {"position_xy_ft", Json::array({1.0})}}, 0.0, 0.0, false},
        {Json{{"latitude", 44.5}, {"longitude", 8.9}, {"position_xy_ft", Json::array({1.0, "2"})}}, 0.0, 0.0, true},
        {Json::array({44.5, 8.9}), 0.0, 0.0, false},
        {Json::object(), 0.0, 0.0, false},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const OriginPlacement placement = OriginPlacement::of(c.origin);
        EXPECT_EQ(placement.x_ft, c.x_ft) << n;
        EXPECT_EQ(placement.y_ft, c.y_ft) << n;
        EXPECT_EQ(placement.latitude.has_value() && placement.longitude.has_value(), c.geographic) << n;

        const Json placed = ownship_state_from_ris(report_at(44.51F, 8.91F), c.origin, 5.0);
        if (!c.geographic) {
            EXPECT_EQ(placed["position_xy_ft"], Json::array({c.x_ft, c.y_ft})) << n;
        } else {
            EXPECT_GT(placed["position_xy_ft"][0].get<double>(), c.x_ft + 3000.0) << n;
        }
    }
}

}  // namespace
}  // namespace rts
