/*
 * Checks the small functions that turn link rates, latency, headings, run times and settings into
 * the values and texts shown during a run. Each test passes in literal values and compares the
 * result; there is no link or event loop, and no state carried from one test to the next. The
 * settings tests go through tables of odd JSON and expect a fallback value where the input is
 * unusable, never an exception. The angle tests fix which end of each range is included.
 */
#include "simulation/live_readouts.hpp"

#include "core/model/scenario.hpp"
#include "core/model/target.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// The arguments are packets, events and display updates per second, each printed with one decimal:
// 3.04 becomes 3.0 and 9.96 becomes 10.0.
TEST(RateStatusText, TakesTheShortFormUntilPacketsArrive) {
    EXPECT_EQ(rate_status_text(0.0, 0.0, 0.0), "real in: 0.0 ev/s | ppi upd: 0.0 upd/s");
    EXPECT_EQ(rate_status_text(0.0, 3.04, 10.0), "real in: 3.0 ev/s | ppi upd: 10.0 upd/s");
    EXPECT_EQ(rate_status_text(20.0, 640.0, 9.96), "pkt in: 20.0 pkt/s | ev in: 640.0 ev/s | ppi upd: 10.0 upd/s");
    // The form depends on the unrounded packet rate: 0.04 prints as 0.0 but is above zero, so the
    // long form is used.
    EXPECT_EQ(rate_status_text(0.04, 0.0, 0.0), "pkt in: 0.0 pkt/s | ev in: 0.0 ev/s | ppi upd: 0.0 upd/s");
}

// The input is in seconds: 0.0125 s is 12.5 ms. Zero and negative values count as no measurement.
TEST(LatencyStatusText, ShowsMillisecondsOnlyForAMeasurement) {
    EXPECT_EQ(latency_status_text(0.0125), "Latency: 12.5 ms");
    EXPECT_EQ(latency_status_text(0.0), "Latency: --");
    EXPECT_EQ(latency_status_text(-0.002), "Latency: --");
}

// The latency is in seconds and the offset in milliseconds: 0.05 + 20 / 1000 = 0.07. The tolerance
// absorbs binary rounding.
TEST(PredictionHorizon, AddsTheOffsetToTheMeasuredLatency) {
    EXPECT_NEAR(prediction_horizon_s(0.05, 20.0), 0.07, 1e-12);
    // The engine limits this to one second; the read-out passes the sum on.
    EXPECT_NEAR(prediction_horizon_s(0.9, 500.0), 1.4, 1e-12);
    // A negative sum is passed on as well, not raised to zero.
    EXPECT_NEAR(prediction_horizon_s(0.0, -30.0), -0.03, 1e-12);
}

TEST(PredictionOffsetSetting, ReadsTheTargetSfpBlockOnly) {
    struct Case {
        const char* name;
        Json connection;
        double expected;
    };
    // Only a JSON number counts: the text "20" gives 0.0, unlike the refresh period below, which
    // does read text. A wrong type higher up, such as an array for sfp or a null root, also gives
    // 0.0.
    const std::vector<Case> cases = {
        {"given", Json::parse(R"({"target":{"sfp":{"prediction_offset_ms":20}}})"), 20.0},
        {"real", Json::parse(R"({"target":{"sfp":{"prediction_offset_ms":-12.5}}})"), -12.5},
        {"missing", Json::parse(R"({"target":{"sfp":{}}})"), 0.0},
        {"lru block only", Json::parse(R"({"lru":{"sfp":{"prediction_offset_ms":20}}})"), 0.0},
        {"text", Json::parse(R"({"target":{"sfp":{"prediction_offset_ms":"20"}}})"), 0.0},
        {"sfp not an object", Json::parse(R"({"target":{"sfp":[1]}})"), 0.0},
        {"null", Json(nullptr), 0.0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(prediction_offset_ms_setting(item.connection), item.expected);
    }
}

// The result is 360 minus the heading, brought into 0 up to but not including 360: 725 is 5 after
// two full turns, which gives 355.
TEST(DisplayHeading, TurnsTheRadarsClockwiseHeadingCounterClockwise) {
    EXPECT_EQ(display_heading_deg(90.0), 270.0);
    EXPECT_EQ(display_heading_deg(0.0), 0.0);
    // Negative zero compares equal to zero, so the line above cannot see it; the sign bit can.
    EXPECT_FALSE(std::signbit(display_heading_deg(0.0)));
    EXPECT_EQ(display_heading_deg(270.0), 90.0);
    EXPECT_EQ(display_heading_deg(-90.0), 90.0);
    EXPECT_EQ(display_heading_deg(360.0), 0.0);
    EXPECT_EQ(display_heading_deg(725.0), 355.0);
    EXPECT_TRUE(std::isnan(display_heading_deg(std::nan(""))));
}

// The order is the raw heading, then heading_deg, then 0.0. A raw value that is not a number
// counts as absent, so "north" falls through to 5.0.
TEST(RawOwnshipHeading, PrefersTheRawRadarHeading) {
    EXPECT_EQ(raw_ownship_heading_deg(Json{{"heading_deg", 10.0}, {"heading_deg_raw", 350.0}}), 350.0);
    EXPECT_EQ(raw_ownship_heading_deg(Json{{"heading_deg", 10.0}}), 10.0);
    EXPECT_EQ(raw_ownship_heading_deg(Json{{"latitude", 45.0}}), 0.0);
    EXPECT_EQ(raw_ownship_heading_deg(Json{{"heading_deg_raw", "north"}, {"heading_deg", 5.0}}), 5.0);
}

// The range is above -180 up to and including 180, so both -180 and 540 come out as 180, while
// -200 + 360 gives 160.
TEST(AntennaLineAzimuth, BringsTheAzimuthIntoTheHalfOpenCircle) {
    EXPECT_EQ(antenna_line_azimuth_deg(270.0), -90.0);
    EXPECT_EQ(antenna_line_azimuth_deg(-180.0), 180.0);
    EXPECT_EQ(antenna_line_azimuth_deg(180.0), 180.0);
    EXPECT_EQ(antenna_line_azimuth_deg(-45.0), -45.0);
    EXPECT_EQ(antenna_line_azimuth_deg(540.0), 180.0);
    EXPECT_EQ(antenna_line_azimuth_deg(-200.0), 160.0);
}

TEST(RunProgress, ElapsedIsTheLatestTargetTimeAndTheFractionIsCapped) {
    Scenario scenario;
    EXPECT_EQ(scenario_elapsed_s(scenario), 0.0);
    // The largest time sits in the middle, so taking the first, the last or the sum would not give
    // 30.
    for (const auto& [id, seconds] : std::vector<std::pair<int, double>>{{1, 12.5}, {2, 30.0}, {3, 4.0}}) {
        Target target(id);
        target._sim_time_s = seconds;
        scenario.add_target(std::move(target));
    }
    EXPECT_EQ(scenario_elapsed_s(scenario), 30.0);

    EXPECT_EQ(progress_fraction(30.0, 60.0), 0.5);
    // 75 / 60 is 1.25, held at 1.0.
    EXPECT_EQ(progress_fraction(75.0, 60.0), 1.0);
    // Dividing by a zero total would give infinity, which the cap would turn into a finished run;
    // a zero or NaN total must come out false instead.
    EXPECT_FALSE(progress_fraction(5.0, 0.0));
    EXPECT_FALSE(progress_fraction(5.0, std::nan("")));
}

TEST(RefreshPeriod, FollowsTheSettingsWithTheDefaultForAnythingUnusable) {
    struct Case {
        const char* name;
        Json general;
        int expected;
    };
    // Text must be a whole integer, so "250.5" falls back to 100, while the JSON number 250.7 is
    // cut to 250. The value 1e12 does not fit a 32-bit int and falls back too.
    const std::vector<Case> cases = {
        {"no settings", Json::object(), 100},
        {"number", Json{{"GUI_REFRESH_RATE_MS", 40}}, 40},
        {"text", Json{{"GUI_REFRESH_RATE_MS", "250"}}, 250},
        {"not a number", Json{{"GUI_REFRESH_RATE_MS", "fast"}}, 100},
        {"lower-case key", Json{{"gui_refresh_rate_ms", 200}}, 200},
        {"upper-case key wins", Json{{"gui_refresh_rate_ms", 200}, {"GUI_REFRESH_RATE_MS", "250"}}, 250},
        {"real is cut", Json{{"GUI_REFRESH_RATE_MS", 250.7}}, 250},
        {"text with a decimal point", Json{{"GUI_REFRESH_RATE_MS", "250.5"}}, 100},
        // A period of nothing would keep the GUI thread busy refreshing.
        {"zero", Json{{"GUI_REFRESH_RATE_MS", 0}}, 100},
        {"negative", Json{{"GUI_REFRESH_RATE_MS", "-5"}}, 100},
        {"too large", Json{{"GUI_REFRESH_RATE_MS", 1e12}}, 100},
        {"null", Json{{"GUI_REFRESH_RATE_MS", nullptr}}, 100},
        {"settings not an object", Json::array(), 100},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(refresh_period_ms(item.general), item.expected);
    }
}

}  // namespace
}  // namespace rts
