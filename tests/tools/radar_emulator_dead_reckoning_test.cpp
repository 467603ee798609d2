/*
 * Checks the closed-form motion step dead_reckon() on single targets, then the same motion driven
 * through a TargetTable. The single-target cases start from moving(), advance the target in place
 * and compare the result with hand-computed values; turning flight is compared with the numeric
 * integration in integrate_in_steps(). dead_reckon() takes a duration, while advance_to() takes an
 * absolute time, so the table test first brings the clock to 10 s and creates its targets at that
 * same time.
 */
#include "radar_emulator/emulated_target.hpp"
#include "radar_emulator/target_table.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rts::emulator {
namespace {

// Starts away from the origin with a different value on each axis, so a step that overwrites a
// coordinate or mixes up axes shows in the results. Angles come in as degrees and are stored in
// radians.
EmulatedTarget moving(double speed_mps, double heading_deg, double turn_rate_dps = 0.0) {
    EmulatedTarget target;
    target.x_m = 1000.0;
    target.y_m = -500.0;
    target.z_m = 300.0;
    target.ground_speed_mps = speed_mps;
    target.heading_rad = heading_deg * DEG_TO_RAD;
    target.turn_rate_rad_s = turn_rate_dps * DEG_TO_RAD;
    return target;
}

// Small explicit steps of the same motion: what the closed form must agree with.
EmulatedTarget integrate_in_steps(EmulatedTarget target, double duration_s, int steps) {
    const double dt = duration_s / steps;
    for (int i = 0; i < steps; ++i) {
        // Taking the heading at the middle of the step makes the error shrink with the square of
        // dt. For 10 s in 100000 steps dt is 0.1 ms, which keeps the reference well inside the 1
        // mm tolerance of its caller.
        const double heading = target.heading_rad + target.turn_rate_rad_s * dt / 2.0;
        target.x_m += target.ground_speed_mps * std::cos(heading) * dt;
        target.y_m += target.ground_speed_mps * std::sin(heading) * dt;
        target.z_m += target.vertical_speed_mps * dt;
        target.heading_rad += target.turn_rate_rad_s * dt;
    }
    return target;
}

TEST(DeadReckoning, StraightFlightFollowsTheHeadingInTheNorthWestFrame) {
    struct Case {
        double heading_deg;
        double dx_m;
        double dy_m;
    };
    // 100 m/s for 2 s: North is +x, West is +y.
    const Case cases[] = {{0.0, 200.0, 0.0},
                          {90.0, 0.0, 200.0},
                          {180.0, -200.0, 0.0},
                          {270.0, 0.0, -200.0},
                          {45.0, 141.42135623730951, 141.42135623730951}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading_deg);
        EmulatedTarget target = moving(100.0, c.heading_deg);
        dead_reckon(target, 2.0);
        EXPECT_NEAR(target.x_m, 1000.0 + c.dx_m, 1e-9);
        EXPECT_NEAR(target.y_m, -500.0 + c.dy_m, 1e-9);
        EXPECT_NEAR(target.z_m, 300.0, 1e-12);
        EXPECT_NEAR(target.heading_rad, c.heading_deg * DEG_TO_RAD, 1e-12);
    }
}

TEST(DeadReckoning, ClimbingAndDescendingChangeOnlyAltitudeAtTheVerticalSpeed) {
    for (const double vertical_mps : {12.5, -7.0}) {
        // With no ground speed, a change in x could come only from the vertical motion. Over 4 s
        // the altitude goes from 300 m to 350 m at 12.5 m/s and to 272 m at -7 m/s.
        EmulatedTarget target = moving(0.0, 0.0);
        target.vertical_speed_mps = vertical_mps;
        dead_reckon(target, 4.0);
        EXPECT_NEAR(target.z_m, 300.0 + 4.0 * vertical_mps, 1e-9);
        EXPECT_DOUBLE_EQ(target.x_m, 1000.0);
    }
}

TEST(DeadReckoning, TurningFollowsTheArcTowardWestForAPositiveRate) {
    for (const double rate_dps : {3.0, -3.0, 20.0}) {
        SCOPED_TRACE(rate_dps);
        EmulatedTarget target = moving(150.0, 30.0, rate_dps);
        target.vertical_speed_mps = 2.0;
        // Must run before dead_reckon(), which changes target in place; the integration works on
        // its own copy.
        const EmulatedTarget expected = integrate_in_steps(target, 10.0, 100000);
        dead_reckon(target, 10.0);
        EXPECT_NEAR(target.x_m, expected.x_m, 1e-3);
        EXPECT_NEAR(target.y_m, expected.y_m, 1e-3);
        EXPECT_NEAR(target.z_m, expected.z_m, 1e-9);
        // The two headings may differ by a whole turn: from 30 degrees at -3 degrees per second
        // for 10 s the heading ends at 0, where rounding can put a wrapped value just below 2 PI.
        // The remainder compares them across that seam.
        EXPECT_NEAR(std::remainder(target.heading_rad - expected.heading_rad, 2.0 * PI), 0.0, 1e-9);
    }
    // A left (positive) turn from North heads West and drifts West.
    EmulatedTarget left = moving(100.0, 0.0, 9.0);
    dead_reckon(left, 10.0);
    EXPECT_NEAR(left.heading_rad, 90.0 * DEG_TO_RAD, 1e-12);
    EXPECT_GT(left.y_m, -500.0);
}

TEST(DeadReckoning, AFullCircleComesBackToItsStartInOneOrManySteps) {
    EmulatedTarget whole = moving(200.0, 10.0, 6.0);
    EmulatedTarget stepped = whole;
    dead_reckon(whole, 60.0);
    // 1200 steps of 0.05 s also make 60 s, 0.3 degrees per step, so rounding errors that build up
    // over many small steps are checked too.
    for (int i = 0; i < 1200; ++i) dead_reckon(stepped, 0.05);
    for (const auto* target : {&whole, &stepped}) {
        EXPECT_NEAR(target->x_m, 1000.0, 1e-6);
        EXPECT_NEAR(target->y_m, -500.0, 1e-6);
        EXPECT_NEAR(std::remainder(target->heading_rad - 10.0 * DEG_TO_RAD, 2.0 * PI), 0.0, 1e-9);
    }
}

TEST(DeadReckoning, TurnEndsAfterItsDurationAndTheRestIsStraight) {
    EmulatedTarget target = moving(100.0, 0.0, 10.0);
    target.turn_remaining_s = 2.0;
    EmulatedTarget reference = target;
    dead_reckon(target, 5.0);

    // The reference splits the motion by hand: 2 s at 10 degrees per second, giving 20 degrees,
    // then 3 s straight. The limit is cleared so that only the explicit change of rate ends its
    // turn.
    reference.turn_remaining_s.reset();
    dead_reckon(reference, 2.0);
    reference.turn_rate_rad_s = 0.0;
    dead_reckon(reference, 3.0);

    EXPECT_NEAR(target.x_m, reference.x_m, 1e-9);
    EXPECT_NEAR(target.y_m, reference.y_m, 1e-9);
    EXPECT_NEAR(target.heading_rad, 20.0 * DEG_TO_RAD, 1e-12);
    EXPECT_DOUBLE_EQ(target.turn_rate_rad_s, 0.0);
}

TEST(DeadReckoning, NoTimeOrNegativeTimeChangesNothing) {
    for (const double dt : {0.0, -1.0}) {
        EmulatedTarget target = moving(100.0, 45.0, 5.0);
        dead_reckon(target, dt);
        EXPECT_DOUBLE_EQ(target.x_m, 1000.0);
        EXPECT_DOUBLE_EQ(target.heading_rad, 45.0 * DEG_TO_RAD);
    }
}

TEST(DeadReckoning, NormalizeAngleKeepsZeroToTwoPi) {
    // The last case is the subtle one: adding 2 PI to -1e-18 rounds to exactly 2 PI, which lies
    // outside the half-open range, so the result has to be 0.
    const double cases[][2] = {{0.0, 0.0}, {-PI / 2.0, 1.5 * PI}, {5.0 * PI, PI}, {2.0 * PI, 0.0}, {-1e-18, 0.0}};
    for (const auto& c : cases) {
        const double result = normalize_angle_rad(c[0]);
        EXPECT_NEAR(result, c[1], 1e-12);
        EXPECT_GE(result, 0.0);
        EXPECT_LT(result, 2.0 * PI);
    }
}

TEST(TargetTableMotion, OnlyActiveTargetsMoveAndAnOlderTimeIsIgnored) {
    TargetTable table;
    table.advance_to(10.0);
    EmulatedTarget& flying = table.find_or_create(1, 10.0);
    flying.ground_speed_mps = 10.0;
    EmulatedTarget& stopped = table.find_or_create(2, 10.0);
    stopped.ground_speed_mps = 10.0;
    TargetTable::set_active(stopped, false, 10.0);

    table.advance_to(12.0);
    table.advance_to(11.0);
    // 10 m/s from 10 s to 12 s gives 20 m. Stepping back to 11 s would leave 10 m.
    EXPECT_DOUBLE_EQ(table.find(1)->x_m, 20.0);
    EXPECT_DOUBLE_EQ(table.find(2)->x_m, 0.0);
}

}  // namespace
}  // namespace rts::emulator
