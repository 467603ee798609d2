#include "analysis/geo_position.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace rts {
namespace {

TEST(FlatEarthOffset, ThousandFeetNorthRaisesTheLatitudeOnly) {
    const GeoPoint point = flat_earth_offset_position(44.5, 8.25, 1000 * FEET_TO_M, 0.0);
    EXPECT_EQ(round_to_7_decimals(point.latitude_deg - 44.5), 0.0027381);
    EXPECT_EQ(point.longitude_deg, 8.25);
}

TEST(FlatEarthOffset, EastOffsetWidensWithLatitude) {
    // At 60 degrees a parallel is half as long as the equator.
    const GeoPoint equator = flat_earth_offset_position(0.0, 10.0, 0.0, 1000.0);
    const GeoPoint north = flat_earth_offset_position(60.0, 10.0, 0.0, 1000.0);
    EXPECT_NEAR(north.longitude_deg - 10.0, 2 * (equator.longitude_deg - 10.0), 1e-12);
    EXPECT_EQ(north.latitude_deg, 60.0);
}

struct GeodesicCase {
    double latitude_deg, longitude_deg, north_m, east_m;
    double expected_latitude_deg, expected_longitude_deg;
};

TEST(GeodesicOffset, MatchesTheEllipsoid) {
    const GeodesicCase cases[] = {
        // One degree of longitude along the equator is a * pi / 180.
        {0.0, 0.0, 0.0, 111319.49079327357, 0.0, 1.0},
        {0.0, 0.0, 0.0, -111319.49079327357, 0.0, -1.0},
        // The meridian arc from the equator to 1 degree North on WGS84.
        {0.0, 5.0, 110574.38855779878, 0.0, 1.0, 5.0},
        // Near the equator 1000 ft North is measured with the meridian's radius of curvature
        // a(1 - e^2), not a: 0.0027565 degrees rather than the flat earth's 0.0027381.
        {0.0, 0.0, 304.8, 0.0, 0.00275651817, 0.0},
        // Across the antimeridian the longitude comes back in -180..180.
        {0.0, 179.9, 0.0, 22263.898158654713, 0.0, -179.9},
    };
    for (const auto& c : cases) {
        const GeoPoint point = offset_position(c.latitude_deg, c.longitude_deg, c.north_m, c.east_m);
        EXPECT_NEAR(point.latitude_deg, c.expected_latitude_deg, 5e-8) << c.north_m << " " << c.east_m;
        EXPECT_NEAR(point.longitude_deg, c.expected_longitude_deg, 5e-8) << c.north_m << " " << c.east_m;
    }
}

TEST(GeodesicOffset, NoOffsetStaysAtTheStart) {
    const GeoPoint point = offset_position(45.123, -7.5, 0.0, 0.0);
    EXPECT_NEAR(point.latitude_deg, 45.123, 1e-12);
    EXPECT_NEAR(point.longitude_deg, -7.5, 1e-12);
}

TEST(GeodesicOffset, FallsBackToFlatEarthWhenTheGeodesicHasNoAnswer) {
    // A latitude beyond the pole has no geodesic; the flat-earth formula still gives numbers.
    const GeoPoint point = offset_position(91.0, 10.0, 304.8, 0.0);
    const GeoPoint flat = flat_earth_offset_position(91.0, 10.0, 304.8, 0.0);
    ASSERT_TRUE(std::isfinite(point.latitude_deg));
    EXPECT_EQ(point.latitude_deg, flat.latitude_deg);
    EXPECT_EQ(point.longitude_deg, flat.longitude_deg);
}

TEST(OffsetBetween, InvertsTheDirectProblem) {
    struct Case {
        double latitude_deg, longitude_deg, north_m, east_m;
    };
    const Case cases[] = {
        {44.0, 9.0, 3000.0, 4000.0},
        {-33.9, 151.2, -25000.0, 120.0},
        {0.0, 179.99, 10.0, 5000.0},
        {60.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const GeoPoint there = offset_position(c.latitude_deg, c.longitude_deg, c.north_m, c.east_m);
        const NorthEastOffset offset =
            offset_between(c.latitude_deg, c.longitude_deg, there.latitude_deg, there.longitude_deg);
        EXPECT_NEAR(offset.north_m, c.north_m, 1e-6) << c.latitude_deg;
        EXPECT_NEAR(offset.east_m, c.east_m, 1e-6) << c.latitude_deg;
    }
}

TEST(OffsetBetween, FallsBackToFlatEarthBeyondThePole) {
    const NorthEastOffset offset = offset_between(91.0, 0.0, 91.001, 0.0);
    EXPECT_NEAR(offset.north_m, 6378137.0 * 0.001 * std::numbers::pi / 180.0, 1e-6);
}

TEST(RoundTo7Decimals, RoundsTheExactValue) {
    struct Case {
        double value, rounded;
    };
    const Case cases[] = {
        {0.00273805, 0.0027381},  // written 0.00273805, held as 0.0027380500000000001...
        {45.12345674999, 45.1234567},
        {-12.34567895001, -12.345679},
        {1.00000005, 1.0},  // held as 1.00000004999..., which value * 1e7 would round up
        {7.0, 7.0},
    };
    for (const auto& c : cases) EXPECT_EQ(round_to_7_decimals(c.value), c.rounded) << c.value;
    EXPECT_TRUE(std::isnan(round_to_7_decimals(NAN)));
    EXPECT_TRUE(std::signbit(round_to_7_decimals(-1e-10))) << "the text of -1e-10 is -0.0000000";
    EXPECT_FALSE(std::signbit(round_to_7_decimals(1e-10)));
}

// The rounding must give, bit for bit, the double that the value's 7-decimal text reads back as:
// the archive files are compared with earlier runs byte for byte.
TEST(RoundTo7Decimals, AgreesWithReadingBackTheSevenDecimalText) {
    const auto through_text = [](double value) {
        const std::string text = fmt::format("{:.7f}", value);
        double read = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        return read;
    };
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> latitude(-90.0, 90.0);
    std::uniform_real_distribution<double> longitude(-180.0, 360.0);
    std::uniform_int_distribution<std::int64_t> steps(-3'600'000'000LL, 3'600'000'000LL);
    std::vector<double> values;
    for (int i = 0; i < 200000; ++i) {
        values.push_back(latitude(random));
        values.push_back(longitude(random));
        // Exactly half-way between two 7-decimal steps as written, the hardest case for arithmetic.
        values.push_back((static_cast<double>(steps(random)) + 0.5) / 1e7);
    }
    for (const double value : {1e5, -1e5, 123456.78901234565, 1e300, -2.5e-8, 5e-8, -5e-8, 0.0, -0.0}) {
        values.push_back(value);
    }
    std::size_t mismatches = 0;
    for (const double value : values) {
        const double expected = through_text(value);
        const double rounded = round_to_7_decimals(value);
        if (std::memcmp(&expected, &rounded, sizeof(double)) != 0 && ++mismatches <= 5) {
            ADD_FAILURE() << fmt::format("{:.17g}: {:.17g} instead of {:.17g}", value, rounded, expected);
        }
    }
    EXPECT_EQ(mismatches, 0U);
}

}  // namespace
}  // namespace rts
