/*
 * Checks the time-driven parts of the emulator: the wrapping tick counter, the antenna sweep and
 * the ownship's motion. The clock and the sweep are asked for a value at a given elapsed time,
 * while OwnshipModel keeps a state that successive advance_to calls move forward. Angles are given
 * in degrees in the tables and compared in radians where the code under test uses them.
 */
#include "analysis/geo_position.hpp"
#include "radar_emulator/antenna_sweep.hpp"
#include "radar_emulator/emulated_target.hpp"
#include "radar_emulator/ownship_model.hpp"
#include "radar_emulator/timetag_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace rts::emulator {
namespace {

TEST(TimetagClock, CountsTicksFromTheStartAndWrapsAt2To32) {
    struct Case {
        double ticks_per_s;
        std::uint32_t start;
        double elapsed_s;
        std::uint32_t expected;
    };
    // A negative elapsed time counts as zero, so -3 s still gives the start value 10. In the fifth
    // row 4294967196 + 250 = 4294967446, and taking off 2^32 leaves 150.
    const Case cases[] = {
        {1000.0, 0, 0.0, 0},
        {1000.0, 0, 1.5, 1500},
        {1000.0, 10, -3.0, 10},
        {1000.0, 4294967196U, 0.1, 0},  // exactly 2^32
        {1000.0, 4294967196U, 0.25, 150},
        {1e6, 0, 4295.0, static_cast<std::uint32_t>(4295000000ULL - 4294967296ULL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed_s);
        EXPECT_EQ(TimetagClock(c.ticks_per_s, c.start).at(c.elapsed_s), c.expected);
    }
}

TEST(AntennaSweep, SweepsTheSectorBackAndForth) {
    struct Case {
        double elapsed_s;
        double expected_deg;
    };
    // 120 degrees wide at 60 degrees per second: edge to edge in 2 s.
    const Case cases[] = {{0.0, -60.0}, {1.0, 0.0}, {2.0, 60.0}, {3.0, 0.0}, {4.0, -60.0}, {4.5, -30.0}};
    // A full cycle takes 4 s, so 4.5 s is half a second into the second one: -60 + 0.5 * 60 = -30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed_s);
        EXPECT_NEAR(antenna_azimuth_rad(c.elapsed_s, 120.0, 60.0), c.expected_deg * DEG_TO_RAD, 1e-12);
    }
    // The step does not line up with the turning points, so the samples fall at many places in the
    // sweep. None may leave half the sector width, 45 degrees.
    for (double t = 0.0; t < 20.0; t += 0.137) {
        EXPECT_LE(std::abs(antenna_azimuth_rad(t, 90.0, 33.0)), 45.0 * DEG_TO_RAD + 1e-12);
    }
    // With no width or no speed there is no sweep, and the antenna looks straight ahead.
    EXPECT_DOUBLE_EQ(antenna_azimuth_rad(3.0, 0.0, 60.0), 0.0);
    EXPECT_DOUBLE_EQ(antenna_azimuth_rad(3.0, 120.0, 0.0), 0.0);
}

TEST(OwnshipModel, StaysPutWithoutSpeed) {
    OwnshipModel model(OwnshipState{45.0, 9.0, 1000.0, 0.3, 0.0});
    model.advance_to(0.0);
    model.advance_to(100.0);
    EXPECT_DOUBLE_EQ(model.state().latitude_deg, 45.0);
    EXPECT_DOUBLE_EQ(model.state().longitude_deg, 9.0);
}

TEST(OwnshipModel, MovesAlongItsHeadingOnTheEllipsoid) {
    struct Case {
        double heading_deg;
        double north_m;
        double east_m;
    };
    // 100 m/s for 20 s in 400 steps; West is a positive heading.
    const Case cases[] = {{0.0, 2000.0, 0.0}, {90.0, 0.0, -2000.0}, {180.0, -2000.0, 0.0}, {-90.0, 0.0, 2000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading_deg);
        OwnshipModel model(OwnshipState{45.0, 9.0, 1000.0, c.heading_deg * DEG_TO_RAD, 100.0});
        // advance_to takes the running time, not a step length. Each call after the first covers
        // 0.05 s, or 5 m.
        for (int step = 0; step <= 400; ++step) model.advance_to(step * 0.05);
        const GeoPoint expected = offset_position(45.0, 9.0, c.north_m, c.east_m);
        // A constant heading drifts from the single geodesic by far less than a metre over 2 km.
        EXPECT_NEAR(model.state().latitude_deg, expected.latitude_deg, 1e-5);
        // 1e-5 degrees is about 1.1 m of latitude, and about 0.8 m of longitude at 45 degrees
        // North.
        EXPECT_NEAR(model.state().longitude_deg, expected.longitude_deg, 1e-5);
    }
}

// x points North and y points West. The tolerance is needed because PI is rounded, so its sine and
// the cosine of PI / 2 are not exactly zero.
TEST(OwnshipModel, VelocityComponentsFollowTheHeading) {
    const OwnshipState west{0.0, 0.0, 0.0, PI / 2.0, 50.0};
    EXPECT_NEAR(west.vx_mps(), 0.0, 1e-12);
    EXPECT_NEAR(west.vy_mps(), 50.0, 1e-12);
    const OwnshipState south{0.0, 0.0, 0.0, PI, 50.0};
    EXPECT_NEAR(south.vx_mps(), -50.0, 1e-12);
}

}  // namespace
}  // namespace rts::emulator
