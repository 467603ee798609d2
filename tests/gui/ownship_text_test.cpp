/*
 * Checks how ownship state and target positions, given as JSON and plain target fields, become the
 * strings on display, without opening a window. Two fallbacks run through the cases: ownship
 * values that are absent count as zero, while values of the wrong type become a dash. Latitude and
 * longitude of a target depend on the ownship's position, so they turn into "N/A" together when
 * that is incomplete, and the rest of the row is unaffected. Expected strings are written out in
 * full, which fixes rounding, signs and units.
 */
#include "gui/main_window/ownship_text.hpp"

#include "core/model/target.hpp"
#include "core/model/units.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// A std::string and not a literal, so that the expected texts can be joined with +.
const std::string DEG = "\u00b0";

// Compares field by field, so a failure names the value that differs and the remaining fields are
// still checked.
void expect_text(const OwnshipText& actual, const OwnshipText& expected) {
    EXPECT_EQ(actual.latitude, expected.latitude);
    EXPECT_EQ(actual.longitude, expected.longitude);
    EXPECT_EQ(actual.altitude, expected.altitude);
    EXPECT_EQ(actual.heading, expected.heading);
    EXPECT_EQ(actual.ground_speed, expected.ground_speed);
    EXPECT_EQ(actual.vertical_speed, expected.vertical_speed);
}

// A display target: no trajectory, a position relative to the ownship and the read-out fields.
Target display_target(int id, double x_ft, double y_ft) {
    // In this frame x points north and y points west, both in feet from the ownship.
    Target target(id);
    target.active = true;
    target._pos_x_ft = x_ft;
    target._pos_y_ft = y_ft;
    return target;
}

// The run-frame position is deliberately not zero. If it were added to a target's position, 120 ft
// would shift the latitude by about 0.00033 degrees, which shows at five decimals.
Json ownship_at(double latitude, double longitude) {
    return Json{{"latitude", latitude}, {"longitude", longitude}, {"position_xy_ft", Json::array({120.0, -40.0})}};
}

TEST(OwnshipTextTest, EmptyOrMalformedStateShowsDashesEverywhere) {
    // Covers null, an empty object and two JSON types that are not objects.
    for (const Json& state : {Json(), Json::object(), Json::array({1, 2}), Json("state")}) {
        SCOPED_TRACE(state.dump());
        expect_text(ownship_text(state), OwnshipText{});
    }
}

TEST(OwnshipTextTest, FormatsEveryValueOfAFullState) {
    // The velocity components form a 3-4-5 triangle: 30 and -40 knots give a ground speed of
    // exactly 50. The negative longitude loses its sign and becomes west.
    const Json state = {
        {"timestamp", 12.0},       {"position_xy_ft", Json::array({10.0, 20.0})},
        {"altitude_ft", 1234.56},  {"velocity_xy_fps", Json::array({30.0 * KNOTS_TO_FPS, -40.0 * KNOTS_TO_FPS})},
        {"velocity_z_fps", -12.5}, {"heading_deg", 271.456},
        {"latitude", 44.123454},   {"longitude", -7.5},
    };
    expect_text(ownship_text(state), {"44.12345" + DEG + " N", "7.50000" + DEG + " W", "1234.6 ft", "271.46" + DEG,
                                      "50.0 kn", "-12.5 ft/s"});
}

TEST(OwnshipTextTest, AbsentOrNullKeysCountAsZero) {
    const OwnshipText zeros{
        "0.00000" + DEG + " N", "0.00000" + DEG + " E", "0.0 ft", "0.00" + DEG, "0.0 kn", "+0.0 ft/s"};
    // One unrelated key is enough to make the state count as present, so zeros appear here where
    // an empty object gives dashes.
    expect_text(ownship_text(Json{{"timestamp", 1.0}}), zeros);
    expect_text(ownship_text(Json{{"latitude", nullptr}, {"velocity_xy_fps", nullptr}, {"velocity_z_fps", nullptr}}),
                zeros);

    // The common case: everything but the vertical speed.
    const OwnshipText text = ownship_text(Json{{"latitude", 1.0}, {"altitude_ft", 5.0}});
    EXPECT_EQ(text.vertical_speed, "+0.0 ft/s");
}

TEST(OwnshipTextTest, AValueThatIsNotANumberShowsADashForItselfOnly) {
    // Each wrong value stands beside good ones to show that the damage does not spread. A velocity
    // with one component gives no ground speed, and a JSON boolean is not a number.
    const Json state = {
        {"latitude", "north"},
        {"longitude", 2.0},
        {"altitude_ft", Json::array({1.0})},
        {"heading_deg", 3.0},
        {"velocity_xy_fps", Json::array({1.0})},
        {"velocity_z_fps", true},
    };
    expect_text(ownship_text(state), {"-", "2.00000" + DEG + " E", "-", "3.00" + DEG, "-", "-"});
}

TEST(OwnshipTextTest, HemisphereLettersFollowTheSign) {
    struct Case {
        double value;
        std::string latitude;
        std::string longitude;
    };
    // Zero counts as north and east. The last case shows that the value is only formatted, not
    // checked against the range of a latitude, and that -120.000004 rounds to five decimals.
    const std::vector<Case> cases = {
        {0.0, "0.00000" + DEG + " N", "0.00000" + DEG + " E"},
        {-0.5, "0.50000" + DEG + " S", "0.50000" + DEG + " W"},
        {45.678901, "45.67890" + DEG + " N", "45.67890" + DEG + " E"},
        {-120.000004, "120.00000" + DEG + " S", "120.00000" + DEG + " W"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value);
        EXPECT_EQ(format_latitude(item.value), item.latitude);
        EXPECT_EQ(format_longitude(item.value), item.longitude);
    }
}

// Zero gets a plus sign too, and rounding comes with it: 3.26 becomes "+3.3".
TEST(OwnshipTextTest, SignedValuesAlwaysCarryTheirSign) {
    EXPECT_EQ(format_signed_one_decimal(0.0), "+0.0");
    EXPECT_EQ(format_signed_one_decimal(3.26), "+3.3");
    EXPECT_EQ(format_signed_one_decimal(-12.5), "-12.5");
}

TEST(GeoPositionTextTest, PlacesTargetsNorthAndWestOfTheOwnship) {
    const Json own = ownship_at(44.0, 10.0);
    // One nautical mile due north: about 0.01664 degrees of latitude, no change of longitude.
    const GeoText north =
        geo_position_text(display_target(1, NM_TO_FT, 0.0), own["latitude"], own["longitude"], own["position_xy_ft"]);
    EXPECT_EQ(north.latitude, "44.01664" + DEG + " N");
    EXPECT_EQ(north.longitude, "10.00000" + DEG + " E");

    // y points West: a positive y lowers the longitude and leaves the latitude.
    const GeoText west =
        geo_position_text(display_target(2, 0.0, 1000.0), own["latitude"], own["longitude"], own["position_xy_ft"]);
    EXPECT_EQ(west.latitude, "44.00000" + DEG + " N");
    EXPECT_EQ(west.longitude, "9.99619" + DEG + " E");

    // The target's own position counts, not the ownship's position in the run's frame.
    const GeoText on_top =
        geo_position_text(display_target(3, 0.0, 0.0), own["latitude"], own["longitude"], own["position_xy_ft"]);
    EXPECT_EQ(on_top.latitude, "44.00000" + DEG + " N");
    EXPECT_EQ(on_top.longitude, "10.00000" + DEG + " E");
}

TEST(GeoPositionTextTest, UnknownOwnshipPositionGivesNotAvailable) {
    const Target target = display_target(4, 500.0, 500.0);
    struct Case {
        const char* name;
        Json latitude;
        Json longitude;
        Json position;
    };
    // Each case spoils a single input. A number given as text is not parsed, and an empty position
    // array counts as no position.
    const std::vector<Case> cases = {
        {"no latitude", Json(), 10.0, Json::array({0.0, 0.0})},
        {"no longitude", 44.0, Json(), Json::array({0.0, 0.0})},
        {"latitude as text", "44.0", 10.0, Json::array({0.0, 0.0})},
        {"no position", 44.0, 10.0, Json()},
        {"empty position", 44.0, 10.0, Json::array()},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const GeoText text = geo_position_text(target, item.latitude, item.longitude, item.position);
        // One missing coordinate blanks both cells, even when the other is known.
        EXPECT_EQ(text.latitude, "N/A");
        EXPECT_EQ(text.longitude, "N/A");
    }
}

TEST(TargetRowTextTest, FillsEveryCellAndNotAvailableOnlyForTheGeoCells) {
    Target target = display_target(7, NM_TO_FT, 0.0);
    target.current_altitude_ft = 12000.04;
    target.current_heading_deg = 45.678;
    target.current_velocity_fps = 250.0 * KNOTS_TO_FPS;
    target.current_vertical_velocity_fps = -12.5;

    // Row cells carry no units, unlike the ownship texts; the speed goes back from feet per second
    // to 250.0 knots.
    const TargetRowText with_ownship = target_row_text(target, ownship_at(44.0, 10.0));
    const TargetRowText expected = {
        "7", "44.01664" + DEG + " N", "10.00000" + DEG + " E", "12000.0", "45.68", "250.0", "-12.5"};
    EXPECT_EQ(with_ownship, expected);

    target.current_vertical_velocity_fps = 0.0;
    // The last ownship has both coordinates but no run-frame position, which is still not enough
    // to place the target.
    for (const Json& ownship : {Json(), Json::object(), Json{{"latitude", 44.0}, {"longitude", 10.0}}}) {
        SCOPED_TRACE(ownship.dump());
        const TargetRowText row = target_row_text(target, ownship);
        const TargetRowText blind = {"7", "N/A", "N/A", "12000.0", "45.68", "250.0", "+0.0"};
        EXPECT_EQ(row, blind);
    }
}

}  // namespace
}  // namespace rts
