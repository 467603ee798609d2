/*
 * Checks how a list of waypoints becomes a timed path of vertices, and how a Target then flies
 * along it. One group of tests calls generate_path_from_waypoints directly or reads the path a
 * Target builds in its constructor. Another steps a Target with update_state and compares
 * position, speed, heading and the active flag with hand calculations. The last two cover the
 * lookup of the path segment for a given time and the check that a path holds only finite values.
 * In all of them x points North and y West, in feet, and angles grow counter-clockwise from North,
 * so heading 90 is West.
 */
#include "core/model/models.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace rts {
namespace {

using testing::fly_to;
using testing::straight;

// Builds a fly-to point that also carries a speed and a heading. A following leg that gives
// neither takes them over, so this is how a test sets the state a path starts with.
Waypoint start_at(double range_nm, double azimuth_deg, double altitude_ft, double speed_fps, double heading_deg) {
    Waypoint waypoint = fly_to(range_nm, azimuth_deg, altitude_ft);
    waypoint.target_velocity_fps = speed_fps;
    waypoint.target_heading_deg = heading_deg;
    return waypoint;
}

// Builds a turning leg; fields not set here keep the defaults of Waypoint. Tests that look only at
// timing pass 0 g, so the turn direction does not matter to them.
Waypoint manoeuvre(double duration_s, double speed_fps, double lateral_g, TurnDirection turn) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    waypoint.duration_s = duration_s;
    waypoint.maneuver_speed_fps = speed_fps;
    waypoint.lateral_acceleration_g = lateral_g;
    waypoint.turn_direction = turn;
    return waypoint;
}

// Only a fly-to point gives a position to start from. A timed leg alone therefore yields no
// vertices and a duration of 0 rather than a path from the origin.
TEST(PathGeneration, NeedsAFlyToPointFirst) {
    EXPECT_TRUE(generate_path_from_waypoints({}, false).vertices.empty());
    const auto path = generate_path_from_waypoints({straight(10, 500, 0)}, false);
    EXPECT_TRUE(path.vertices.empty());
    EXPECT_EQ(path.duration_s, 0.0);
}

TEST(PathGeneration, SingleFlyToPointIsOneVertexWithNoDuration) {
    Target target(1, {fly_to(10, 0, 0)});
    ASSERT_EQ(target._path.size(), 1u);
    EXPECT_DOUBLE_EQ(target._path[0].x_ft, 10 * NM_TO_FT);
    EXPECT_EQ(target._path[0].y_ft, 0.0);
    EXPECT_EQ(target._total_duration_s, 0.0);
    EXPECT_TRUE(target.active);
    EXPECT_EQ(target.current_velocity_fps, 0.0);
    // The path lasts 0 s, so any positive step runs past its end: the target goes inactive but
    // keeps the position of its single vertex.
    target.update_state(0.02);
    EXPECT_FALSE(target.active);
    EXPECT_DOUBLE_EQ(target._pos_x_ft, 10 * NM_TO_FT);
}

// Speed, heading and pitch are read straight after construction, so the constructor must already
// describe the first leg before any update_state.
TEST(PathGeneration, TwoFlyToPointsGiveSpeedAndHeadingOfTheLeg) {
    Target target(1, {fly_to(10, 0, 1000), fly_to(10, 90, 7000, 60.0)});
    ASSERT_EQ(target._path.size(), 2u);
    const double dx = -10 * NM_TO_FT;  // from North to West at the same range
    const double dy = 10 * NM_TO_FT;
    EXPECT_NEAR(target._path[1].x_ft, 0.0, 1e-9);
    // The speed is three-dimensional: the climb from 1000 to 7000 ft counts along with the ground
    // distance. Over 60 s that climb alone is 100 ft/s, and equal parts South and West give
    // heading 135.
    EXPECT_NEAR(target.current_velocity_fps, std::sqrt(dx * dx + dy * dy + 6000.0 * 6000.0) / 60.0, 1e-9);
    EXPECT_NEAR(target.current_vertical_velocity_fps, 100.0, 1e-12);
    EXPECT_NEAR(target.current_heading_deg, 135.0, 1e-9);
    EXPECT_GT(target.current_pitch_deg, 0.0);
}

TEST(PathGeneration, FlyForDurationMovesAlongTheHeading) {
    const auto path = generate_path_from_waypoints({start_at(0, 0, 0, 0, 0), straight(10, 500, 90)}, false);
    ASSERT_EQ(path.vertices.size(), 2u);
    EXPECT_NEAR(path.vertices[1].x_ft, 0.0, 1e-9);
    EXPECT_NEAR(path.vertices[1].y_ft, 5000.0, 1e-9);  // West
    EXPECT_EQ(path.duration_s, 10.0);
}

// The leg has neither speed nor heading, so it uses the 200 ft/s and 180 degrees of the start
// point: 5 s due South ends at x = -1000.
TEST(PathGeneration, FlyForDurationKeepsWhatItIsNotGiven) {
    const auto path =
        generate_path_from_waypoints({start_at(0, 0, 0, 200, 180), straight(5, std::nullopt, std::nullopt)}, false);
    EXPECT_NEAR(path.vertices[1].x_ft, -1000.0, 1e-9);
}

TEST(PathGeneration, RightTurnLowersTheHeadingAtTheExpectedRate) {
    const auto path = generate_path_from_waypoints(
        {start_at(0, 0, 0, 500, 90), manoeuvre(10, 500, 1.0, TurnDirection::RIGHT)}, false);
    // 100 integration steps, then the closing vertex repeats the last one; densification between
    // steps 0.1 s apart adds one vertex per step.
    const double rate_rad_s = G_IN_FPS2 / (500.0 + 1e-06);
    // A right turn is subtracted because headings grow counter-clockwise. At about 3.687 deg/s,
    // 100 steps of 0.1 s take the heading from 90 to about 53.1 degrees.
    const double final_heading_rad = radians(90.0) - 100 * rate_rad_s * 0.1;
    const auto& last = path.vertices.back();
    EXPECT_NEAR(path.duration_s, 10.0, 1e-9);
    EXPECT_NEAR(last.time_s, 10.0, 1e-9);
    // The turn rate is about 3.69 deg/s, clockwise.
    EXPECT_NEAR(degrees(rate_rad_s), 3.687, 0.01);
    // Direction of the final step matches the integrated heading.
    const auto& before = path.vertices[path.vertices.size() - 2];
    // All 100 heading changes are already in the last step's direction, so each step turns first
    // and then moves. Moving first would leave this direction one step, about 0.37 degrees,
    // behind.
    EXPECT_NEAR(std::atan2(last.y_ft - before.y_ft, last.x_ft - before.x_ft), final_heading_rad, 1e-6);

    // The same turn flown by a Target in two steps of 1 s. Each heading is that of the whole step
    // flown, and two neighbouring steps differ by one second of turn.
    Target target(1, {start_at(0, 0, 0, 500, 90), manoeuvre(10, 500, 1.0, TurnDirection::RIGHT)});
    target.update_state(1.0);
    const double first_heading = target.current_heading_deg;
    target.update_state(1.0);
    EXPECT_NEAR(first_heading - target.current_heading_deg, degrees(rate_rad_s), 0.05);
}

// The number of steps is cut down to a whole number, not rounded. In doubles 0.3 / 0.1 comes out
// just below 3, which gives 2 steps and an end at 0.2 s. A zero or negative duration still gives
// one step, so the path ends at 0.1 s.
TEST(PathGeneration, ManoeuvreStepsAreWholeTenthsWithAtLeastOne) {
    struct Case {
        double duration_s;
        double expected_end_s;
    };
    for (const Case c : {Case{0.3, 0.2}, Case{0.0, 0.1}, Case{-4.0, 0.1}, Case{1.0, 1.0}}) {
        const auto path = generate_path_from_waypoints(
            {start_at(0, 0, 0, 100, 0), manoeuvre(c.duration_s, 100, 0, TurnDirection::LEFT)}, false);
        EXPECT_NEAR(path.duration_s, c.expected_end_s, 1e-12) << c.duration_s;
    }
}

// In a later fly-to point altitude 0 stands for "not given", so the target stays at 8000 ft
// instead of descending to the ground.
TEST(PathGeneration, LaterFlyToPointAtAltitudeZeroKeepsTheAltitude) {
    const auto path = generate_path_from_waypoints({fly_to(5, 0, 8000), fly_to(6, 0, 0)}, false);
    EXPECT_EQ(path.vertices[1].z_ft, 8000.0);
}

TEST(PathGeneration, FlyToPointWithoutDurationJumpsAndStops) {
    const auto path = generate_path_from_waypoints(
        {start_at(5, 0, 0, 300, 0), fly_to(6, 0, 0, 0.0), straight(10, std::nullopt, std::nullopt)}, false);
    ASSERT_EQ(path.vertices.size(), 3u);
    // Vertex times may repeat, so code that divides by the time between two vertices, or searches
    // by time, has to cope with a leg of length zero.
    EXPECT_EQ(path.vertices[0].time_s, path.vertices[1].time_s);
    // Speed 0 carries into the next leg: the target stays at the jump's end.
    EXPECT_EQ(path.vertices[2].x_ft, path.vertices[1].x_ft);
}

TEST(PathGeneration, DensifiesEveryTenthOfASecondWhenAManoeuvreIsPresent) {
    const auto path = generate_path_from_waypoints(
        {start_at(0, 0, 0, 100, 0), straight(2.0, 100, 0), manoeuvre(0.5, 100, 0, TurnDirection::LEFT)}, false);
    // Straight leg 0..2 s in 20 pieces, five manoeuvre steps, the repeated closing vertex adds none.
    EXPECT_EQ(path.vertices.size(), 1u + 20u + 5u);
    // The even spacing holds across the border between the straight leg and the manoeuvre. Without
    // a manoeuvre a straight leg stays at its two end vertices.
    for (std::size_t i = 1; i < path.vertices.size(); ++i) {
        EXPECT_NEAR(path.vertices[i].time_s - path.vertices[i - 1].time_s, 0.1, 1e-9) << i;
    }
}

// With fewer than four vertices the smoothing flag has no effect, and the result equals the plain
// path exactly.
TEST(PathGeneration, SplineNeedsFourVertices) {
    const std::vector<Waypoint> three = {fly_to(5, 0, 0), fly_to(6, 10, 0), fly_to(7, 0, 0)};
    EXPECT_EQ(generate_path_from_waypoints(three, true).vertices, generate_path_from_waypoints(three, false).vertices);

    const std::vector<Waypoint> four = {fly_to(5, 0, 0), fly_to(6, 10, 0, 30.0), fly_to(7, 0, 0, 5.0),
                                        fly_to(8, -5, 0)};
    const auto plain = generate_path_from_waypoints(four, false);
    const auto smooth = generate_path_from_waypoints(four, true);
    // Smoothing replaces the vertices with 200 samples evenly spaced in time, whatever their
    // number was. Sample i lies at i / 199 of the duration, so sample 0 and sample 199 fall on the
    // two ends and the duration is unchanged.
    ASSERT_EQ(smooth.vertices.size(), 200u);
    EXPECT_EQ(smooth.duration_s, plain.duration_s);
    EXPECT_EQ(smooth.vertices.front(), plain.vertices.front());
    const auto& last = smooth.vertices.back();
    EXPECT_EQ(last.x_ft, plain.vertices.back().x_ft);
    EXPECT_EQ(last.y_ft, plain.vertices.back().y_ft);
    EXPECT_EQ(last.time_s, plain.duration_s);
    EXPECT_NEAR(smooth.vertices[100].time_s, 100.0 / 199.0 * plain.duration_s, 1e-12);
}

// With no vertices there is no end to reach, so the target stays active and its clock does not
// advance, even after a step of 100 s.
TEST(TargetAdvance, TrajectoryWithoutStartPointStandsStillForever) {
    Target target(1, {straight(10, 500, 0)});
    EXPECT_TRUE(target.active);
    target.update_state(100.0);
    EXPECT_TRUE(target.active);
    EXPECT_EQ(target.current_range_nm, 0.0);
    EXPECT_EQ(target._sim_time_s, 0.0);
}

TEST(TargetAdvance, SpeedAndHeadingDescribeTheStepFlown) {
    Target target(1, {start_at(0, 0, 0, 0, 0), straight(10, 500, 90)});
    target.update_state(2.0);
    EXPECT_NEAR(target._pos_y_ft, 1000.0, 1e-9);
    EXPECT_NEAR(target.current_velocity_fps, 500.0, 1e-9);
    EXPECT_NEAR(target.current_heading_deg, 90.0, 1e-9);
    EXPECT_NEAR(target.current_azimuth_deg, 90.0, 1e-9);
    EXPECT_NEAR(target.current_range_nm, 1000.0 / NM_TO_FT, 1e-12);

    target.update_state(0.0);  // nothing moves: speed and heading keep their values
    EXPECT_NEAR(target.current_velocity_fps, 500.0, 1e-9);

    // The clock would reach 102 s on a 10 s path; the position is held at 500 ft/s times 10 s, not
    // carried on beyond the last vertex.
    target.update_state(100.0);  // past the end: stops on the last vertex, vertical speed 0
    EXPECT_FALSE(target.active);
    EXPECT_NEAR(target._pos_y_ft, 5000.0, 1e-9);
    EXPECT_EQ(target.current_vertical_velocity_fps, 0.0);
    const double x_before = target._pos_x_ft;
    target._sim_time_s = 1.0;  // a finished target ignores a later seek
    target.update_state(0.0);
    EXPECT_EQ(target._pos_x_ft, x_before);
}

// After 8 s the target is at y = 4000 and the seek to 2 s puts it at y = 1000. The heading comes
// from that move of 3000 ft East, while a speed needs elapsed time and so keeps its last value.
TEST(TargetAdvance, SeekBackThenZeroStepJumpsAndTurnsTowardTheJump) {
    Target target(1, {start_at(0, 0, 0, 0, 0), straight(10, 500, 90)});
    target.update_state(8.0);
    target._sim_time_s = 2.0;
    target.update_state(0.0);
    EXPECT_NEAR(target._pos_y_ft, 1000.0, 1e-9);
    EXPECT_NEAR(target.current_velocity_fps, 500.0, 1e-9);  // delta 0: speed stays
    EXPECT_NEAR(target.current_heading_deg, 270.0, 1e-9);   // the jump went East
}

// The two angles use different ranges: azimuth -30 is reported as -30, but a course of -90 is
// reported as heading 270.
TEST(TargetAdvance, AzimuthIsSignedAndHeadingPositive) {
    Target target(1, {start_at(10, -30, 0, 0, 0), straight(10, 100, -90)});
    EXPECT_NEAR(target.current_azimuth_deg, -30.0, 1e-9);
    target.update_state(1.0);
    EXPECT_NEAR(target.current_heading_deg, 270.0, 1e-9);
}

// The cursor must find exactly what a scan from the start finds, forward and after going back.
TEST(PathSegment, MatchesAScanFromTheStart) {
    // The reference result: the first segment whose closed time range holds t, so a time shared by
    // two segments belongs to the earlier one. A time outside the path, before the start as well
    // as after the end, gives the index of the last vertex.
    auto scan = [](const Path& path, double t) {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            if (path[i].time_s <= t && t <= path[i + 1].time_s) return i;
        }
        return path.size() - 1;
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(0.0, 1.0);
    Path path;
    double time = 0.0;
    for (int i = 0; i < 300; ++i) {
        path.push_back({time, 0, 0, 0});
        // Every fifth vertex repeats its time, as a jump or a closing vertex does.
        if (i % 5 != 4) time += step(random);
    }
    std::size_t cursor = 0;
    // Each result is passed on as the cursor of the next call. Going 0.5 s past the end also
    // covers the step from the last segment to the last vertex.
    for (double t = 0.0; t <= time + 0.5; t += 0.013) {
        cursor = find_path_segment(path, t, cursor);
        ASSERT_EQ(cursor, scan(path, t)) << t;
    }
    // No cursor is passed here. Vertices 9 and 10 share one time, so both lookups must give
    // segment 8, the first that ends at that time.
    for (const double t : {-1.0, 0.0, path[10].time_s, path[9].time_s, time}) {
        EXPECT_EQ(find_path_segment(path, t), scan(path, t)) << t;
    }
}

TEST(PathFiniteness, EveryVertexAndEveryLegsSpeedMustStayFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double far = MAX_PATH_COORDINATE_FT;
    struct Case {
        const char* what;
        Path path;
        bool finite;
    };
    // Each vertex is written as time, x, y, z. The limit itself is still accepted, and a jump
    // passes because no speed is worked out for a leg without duration. In the last case 2e140 ft
    // in 1e-300 s would be 2e440 ft/s, beyond what a double can hold.
    const Case cases[] = {
        {"empty", {}, true},
        {"one vertex", {{0, 1, 2, 3}}, true},
        {"at the limit on every axis", {{0, far, -far, far}, {1, -far, far, -far}}, true},
        {"a jump (no time between two vertices)", {{0, 0, 0, 0}, {5, 1e6, 0, 0}, {5, -1e6, 0, 0}}, true},
        {"beyond the limit", {{0, 0, 0, 0}, {1, far * 10, 0, 0}}, false},
        {"infinite", {{0, 0, 0, 0}, {1, 0, inf, 0}}, false},
        {"not a number", {{0, 0, 0, nan}}, false},
        {"time not a number", {{0, 0, 0, 0}, {nan, 1, 0, 0}}, false},
        {"a leg too fast to hold", {{0, 1e140, 0, 0}, {1e-300, -1e140, 0, 0}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_is_finite(c.path), c.finite) << c.what;
}

}  // namespace
}  // namespace rts
