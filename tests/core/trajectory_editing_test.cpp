// The arithmetic behind the trajectory and waypoint editors: turn conversions, leg end points and
// resultant speed, the waypoint summaries, the id of a new target and the target an editor returns.

#include "core/model/edited_target.hpp"
#include "core/model/leg_geometry.hpp"
#include "core/model/models.hpp"
#include "core/model/turn_conversion.hpp"
#include "core/model/waypoint_summary.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::fly_to;
using testing::straight;

// Builds a dynamic manoeuvre at a fixed 500 ft/s. The loads and the turn direction stay optional,
// so a test can tell a load of 0.0 from one that was never given.
Waypoint manoeuvre(double duration_s, std::optional<double> longitudinal_g, std::optional<double> lateral_g,
                   std::optional<double> vertical_g, std::optional<TurnDirection> turn) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    waypoint.duration_s = duration_s;
    waypoint.maneuver_speed_fps = 500.0;
    waypoint.longitudinal_acceleration_g = longitudinal_g;
    waypoint.lateral_acceleration_g = lateral_g;
    waypoint.vertical_acceleration_g = vertical_g;
    waypoint.turn_direction = turn;
    return waypoint;
}

TEST(TurnConversion, RoundsToTwoDecimalsWithTiesToEven) {
    struct Case {
        double value;
        double rounded;
    };
    // 0.125 and 0.375 are exact in binary and therefore real ties: they go to the even digits 0.12
    // and 0.38. 2.675 and 1.005 are stored slightly below their decimal value, so they are no ties
    // and give 2.67 and 1.0. The sign of the last result is not checked, because -0.0 and 0.0
    // compare as equal.
    const Case cases[] = {{3.6407, 3.64}, {0.8240, 0.82}, {0.125, 0.12}, {0.375, 0.38},
                          {-1.005, -1.0}, {2.675, 2.67},  {12.0, 12.0},  {-0.004, -0.0}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.value);
        EXPECT_DOUBLE_EQ(round_to_decimals(item.value, 2), item.rounded);
    }
}

TEST(TurnConversion, LoadAndRateConvertIntoEachOtherAtTheSpeed) {
    struct Case {
        const char* name;
        double lateral_g;
        double speed_kn;
        std::optional<double> rate_deg_s;
    };
    // The rate is the lateral acceleration divided by the speed. One g, about 32.17 ft/s², at 300
    // kn, about 506.3 ft/s, gives 0.0635 rad/s or 3.64 deg/s. It grows with the load and falls
    // with the speed: a tenth of a g at 2000 kn gives 0.0546, rounded to 0.05. Without a positive
    // speed there is no rate, which differs from the rate of 0.0 for no load.
    const Case from_g[] = {
        {"one g at 300 kn", 1.0, 300.0, 3.64},          {"two g at 300 kn", 2.0, 300.0, 7.28},
        {"tenth of a g at 2000 kn", 0.1, 2000.0, 0.05}, {"no load", 0.0, 300.0, 0.0},
        {"standing still", 1.0, 0.0, std::nullopt},     {"negative speed", 1.0, -10.0, std::nullopt},
    };
    for (const Case& item : from_g) {
        SCOPED_TRACE(item.name);
        // Exact comparison works because the result is already rounded to two decimals, and it
        // covers the empty optional as well.
        EXPECT_EQ(turn_rate_deg_s_from_g(item.lateral_g, item.speed_kn), item.rate_deg_s);
    }

    struct Back {
        const char* name;
        double rate_deg_s;
        double speed_kn;
        std::optional<double> lateral_g;
    };
    // The inverse of the table above: 3 deg/s at 300 kn is 3 / 3.6407 = 0.824 g, rounded to 0.82.
    // Going from 1 g to 3.64 deg/s and back yields 1.0 again, since 0.9998 is rounded.
    const Back from_rate[] = {
        {"standard rate at 300 kn", 3.0, 300.0, 0.82},
        {"3.64 deg/s at 300 kn", 3.64, 300.0, 1.0},
        {"fast turn at 450 kn", 10.0, 450.0, 4.12},
        {"standing still", 3.0, 0.0, std::nullopt},
    };
    for (const Back& item : from_rate) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(lateral_g_from_turn_rate(item.rate_deg_s, item.speed_kn), item.lateral_g);
    }
}

TEST(LegGeometry, ResultantSpeedIsTheStraightDistanceOverTheDuration) {
    struct Case {
        const char* name;
        PositionFt from;
        PositionFt to;
        double duration_s;
        std::optional<double> speed_kn;
        // Cases that leave this out are compared almost exactly. Only the first case sets its own
        // value, half a unit of the second decimal.
        double tolerance = 1e-9;
    };
    const PositionFt ten_nm_north = fly_to_point_destination_ft(10.0, 0.0, 5000.0);
    // 10 NM in 60 s are 600 NM in an hour, hence 600 kn. The climbing case moves only in z, so a
    // speed taken from the ground track alone would be 0 instead of 1 kn. A duration of zero or
    // less has no speed, whereas a target that is already there has the speed 0.
    const Case cases[] = {
        // Shown with two decimals: 600.00.
        {"10 NM due North in 60 s", {0.0, 0.0, 5000.0}, ten_nm_north, 60.0, 600.0, 0.005},
        {"the climb counts", {0.0, 0.0, 0.0}, {0.0, 0.0, 6000.0 * KNOTS_TO_FPS}, 6000.0, 1.0},
        {"no duration", {}, ten_nm_north, 0.0, std::nullopt},
        {"negative duration", {}, ten_nm_north, -5.0, std::nullopt},
        {"already there", ten_nm_north, ten_nm_north, 30.0, 0.0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const auto speed = resultant_speed_kn(item.from, item.to, item.duration_s);
        // Stops the test when only one side has a value; otherwise the lines below could read an
        // empty optional.
        ASSERT_EQ(speed.has_value(), item.speed_kn.has_value());
        if (speed) {
            EXPECT_NEAR(*speed, *item.speed_kn, item.tolerance);
        }
    }
}

TEST(LegGeometry, FlyToPointDestinationFollowsTheFrame) {
    const PositionFt west = fly_to_point_destination_ft(2.0, 90.0, 1000.0);
    EXPECT_NEAR(west.x_ft, 0.0, 1e-9);
    EXPECT_NEAR(west.y_ft, 2.0 * NM_TO_FT, 1e-9);  // y is West: positive azimuth
    EXPECT_EQ(west.z_ft, 1000.0);
    // Azimuth -180 points due South, so x is negative. The comparison allows a tolerance because
    // sine and cosine are not exact at these angles, while the altitude above is passed through
    // unchanged and compared exactly.
    const PositionFt south = fly_to_point_destination_ft(1.0, -180.0, 0.0);
    EXPECT_NEAR(south.x_ft, -NM_TO_FT, 1e-9);
}

TEST(LegGeometry, LegEndIsWhereTheEarlierWaypointsLeaveTheTarget) {
    const std::vector<Waypoint> trajectory = {fly_to(10.0, 0.0, 8000.0), straight(10.0, 100.0, 0.0),
                                              straight(20.0, 50.0, 90.0)};
    struct Case {
        const char* name;
        std::vector<Waypoint> waypoints;
        std::size_t count;
        PositionFt end;
    };
    const double start_x = 10.0 * NM_TO_FT;
    // `count` is the number of leading waypoints that are flown. The first straight leg adds 10 s
    // x 100 ft/s = 1000 ft to x; the second, on heading 90, adds 20 s x 50 ft/s = 1000 ft to y. A
    // count of 7 stops at the three waypoints there are. With no waypoint flown, or without a fly
    // to point at the start, the result is the origin.
    const Case cases[] = {
        {"no earlier waypoint", trajectory, 0, {}},
        {"after the initial position", trajectory, 1, {start_x, 0.0, 8000.0}},
        {"after a straight leg north", trajectory, 2, {start_x + 1000.0, 0.0, 8000.0}},
        {"after every leg", trajectory, 3, {start_x + 1000.0, 1000.0, 8000.0}},
        {"counting past the end", trajectory, 7, {start_x + 1000.0, 1000.0, 8000.0}},
        {"no path without a first fly to point", {straight(10.0, 100.0, 0.0)}, 1, {}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const PositionFt end = leg_end_position_ft(item.waypoints, item.count);
        EXPECT_NEAR(end.x_ft, item.end.x_ft, 1e-6);
        EXPECT_NEAR(end.y_ft, item.end.y_ft, 1e-6);
        EXPECT_NEAR(end.z_ft, item.end.z_ft, 1e-6);
    }
}

TEST(LegGeometry, ReachIsTheFarthestRangeThePathComesTo) {
    // Out to 10 NM North, then 20 NM further North and back over 40 s of 1 NM/s legs.
    const double nm_per_s_fps = NM_TO_FT;
    // The path ends at 10 NM again, so the expected 30 shows that the farthest point counts and
    // not the last one.
    EXPECT_NEAR(
        path_reach_nm(
            {fly_to(10.0, 0.0, 1000.0), straight(20.0, nm_per_s_fps, 0.0), straight(20.0, nm_per_s_fps, 180.0)}, false),
        30.0, 1e-6);
    EXPECT_NEAR(path_reach_nm({fly_to(12.0, 135.0, 1000.0)}, false), 12.0, 1e-9);
    // With no path, because the list is empty or does not begin with a fly to point, the reach is
    // 0 and not an error.
    EXPECT_EQ(path_reach_nm({}, false), 0.0);
    EXPECT_EQ(path_reach_nm({straight(20.0, 500.0, 0.0)}, false), 0.0);
}

TEST(WaypointSummary, NamesEachKindsParameters) {
    Waypoint bare_fly_to;
    bare_fly_to.maneuver_type = ManeuverType::FLY_TO_POINT;
    Waypoint bare_straight;
    bare_straight.maneuver_type = ManeuverType::FLY_FOR_DURATION;
    // Cleared explicitly, so that the summary also has to cope with a missing duration and shows
    // it as 0.0 s.
    bare_straight.duration_s = std::nullopt;

    struct Case {
        const char* name;
        Waypoint waypoint;
        std::string summary;
    };
    // -0.04 would round to "-0.0", but the minus sign is dropped. Loads of zero are left out of
    // the text like missing ones. The lateral load is written with a letter for its side, L when
    // no direction is given, while the longitudinal and vertical loads carry a plus or minus sign.
    const Case cases[] = {
        {"fly to point", fly_to(20.0, 0.0, 10000.0), "R:20.0 NM, Az:0.0°, Alt:10000 ft"},
        {"fly to point, rounded", fly_to(12.345, -45.06, 9999.6), "R:12.3 NM, Az:-45.1°, Alt:10000 ft"},
        {"fly to point, tiny negative azimuth", fly_to(5.0, -0.04, 100.0), "R:5.0 NM, Az:0.0°, Alt:100 ft"},
        {"fly to point without values", bare_fly_to, "R:0.0 NM, Az:0.0°, Alt:0 ft"},
        {"fly for duration", straight(10.0, 300.0 * KNOTS_TO_FPS, 90.0), "Vel:300.0 kn, Hdg:90.0°, T:10.0s"},
        {"fly for duration without values", bare_straight, "Vel:0.0 kn, Hdg:0.0°, T:0.0s"},
        {"right turn only", manoeuvre(30.0, 0.0, 2.0, 0.0, TurnDirection::RIGHT), "Lat G:2.0 R, T:30.0s"},
        {"left turn", manoeuvre(30.0, 0.0, 1.5, 0.0, TurnDirection::LEFT), "Lat G:1.5 L, T:30.0s"},
        {"turn without direction", manoeuvre(30.0, 0.0, 1.5, 0.0, std::nullopt), "Lat G:1.5 L, T:30.0s"},
        {"every load", manoeuvre(12.0, 1.5, 3.0, -0.5, TurnDirection::LEFT),
         "Lon G:+1.5, Lat G:3.0 L, Ver G:-0.5, T:12.0s"},
        {"no load at all", manoeuvre(10.0, 0.0, 0.0, 0.0, TurnDirection::RIGHT), "T:10.0s"},
        {"missing loads count as none", manoeuvre(8.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
         "T:8.0s"},
        {"climb only", manoeuvre(8.0, 0.0, 0.0, 2.0, TurnDirection::RIGHT), "Ver G:+2.0, T:8.0s"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(waypoint_parameter_summary(item.waypoint), item.summary);
    }
}

TEST(EditedTarget, NewTargetTakesTheLowestFreeId) {
    // One entry for each permitted id, 0 to 32. Dropping the last entry leaves only
    // `MAX_TARGET_ID` free.
    std::vector<int> all(MAX_TARGET_ID + 1);
    std::iota(all.begin(), all.end(), MIN_TARGET_ID);
    std::vector<int> all_but_last(all.begin(), all.end() - 1);
    struct Case {
        const char* name;
        std::vector<int> taken;
        int id;
    };
    // The ids taken may come unsorted. In {-1, 0, 33, 1} only 0 and 1 occupy a place, so the
    // answer is 2.
    const Case cases[] = {
        {"empty scenario", {}, 0},
        {"gap", {0, 1, 3}, 2},
        {"in any order", {4, 0, 2, 1}, 3},
        {"ids out of range do not count", {-1, 0, 33, 1}, 2},
        {"only the last free", all_but_last, MAX_TARGET_ID},
        {"all taken", all, NO_FREE_TARGET_ID},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(lowest_free_target_id(item.taken), item.id);
    }
}

TEST(EditedTarget, CarriesTheDraftAndTheModelsDefaultFlags) {
    TargetDraft draft;
    draft.target_id = 7;
    draft.waypoints = {fly_to(10.0, 0.0, 5000.0), straight(10.0, 400.0, 45.0), straight(10.0, 400.0, 90.0),
                       straight(10.0, 400.0, 135.0)};
    draft.use_spline = true;
    draft.target_type_name = "F-16";
    draft.rcs = 5.0;
    draft.amplitude = 100.0;
    const Target target = build_edited_target(draft);
    EXPECT_EQ(target.target_id, 7);
    // The waypoints are kept exactly as drafted; smoothing affects only the path computed from
    // them.
    EXPECT_EQ(target.trajectory, draft.waypoints);
    EXPECT_TRUE(target.use_spline);
    EXPECT_EQ(target.target_type_name, "F-16");
    EXPECT_EQ(target.rcs, 5.0);
    EXPECT_EQ(target.amplitude, 100.0);
    EXPECT_TRUE(target.active);
    EXPECT_TRUE(target.traceable);
    EXPECT_FALSE(target.restart);
    // The path is the smoothed one, ready to show.
    EXPECT_EQ(target._total_duration_s, generate_path_from_waypoints(draft.waypoints, true).duration_s);
    EXPECT_EQ(target._path, generate_path_from_waypoints(draft.waypoints, true).vertices);
}

TEST(EditedTarget, RefusesWhatTheModelOrTheStoreWouldRefuse) {
    struct Case {
        const char* name;
        int id;
        std::vector<Waypoint> waypoints;
        std::string reason;  // a part of the message
    };
    const Waypoint start = fly_to(10.0, 0.0, 5000.0);
    // Each straight leg of the long trajectory is within the limit of 86400 s, but together they
    // last 86500 s, so the sum must be checked. 1e308 NM is still a finite number; it overflows
    // only when it is converted to feet.
    const Case cases[] = {
        {"no free id", NO_FREE_TARGET_ID, {start}, "Target ID must be between 0 and 32."},
        {"id above the range", MAX_TARGET_ID + 1, {start}, "Target ID must be between 0 and 32."},
        {"longer than a day", 1, {start, straight(86000.0, 100.0, 0.0), straight(500.0, 100.0, 0.0)}, "86400"},
        {"negative duration", 1, {start, straight(-5.0, 100.0, 0.0)}, "duration_s must not be negative"},
        {"overflowing range", 1, {fly_to(1e308, 0.0, 0.0), straight(10.0, 100.0, 0.0)}, "not finite"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TargetDraft draft;
        draft.target_id = item.id;
        draft.waypoints = item.waypoints;
        try {
            build_edited_target(draft);
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(item.reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace rts
