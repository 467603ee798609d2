// The comparison behind the truth-at-the-radar figure, on small hand-made files.

#include "radar_emulator/applied_state_comparison.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace rts::emulator {
namespace {

// Target 1 speeds up after 11 s, so a row between 11 and 12 s shows whether the right pair of
// simulated rows is interpolated. The radar's reported rows must play no part.
const std::string TRAIL =
    "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n"
    "10.0,simulated,1,0.0,0.0,1000.0\r\n"
    "10.0,real,1,500.0,500.0,500.0\r\n"
    "11.0,simulated,1,100.0,0.0,1000.0\r\n"
    "11.0,simulated,2,0.0,0.0,0.0\r\n"
    "11.5,real,1,900.0,900.0,900.0\r\n"
    "12.0,simulated,1,300.0,0.0,1000.0\r\n"
    "12.0,simulated,2,0.0,50.0,0.0\r\n";

const std::string APPLIED =
    "timestamp,target_id,x_ft,y_ft,z_ft\r\n"
    "9.5,1,0.0,0.0,1000.0\r\n"      // before target 1's trail
    "10.5,1,53.0,4.0,1000.0\r\n"    // truth (50, 0, 1000): 5 ft off
    "11.0,7,0.0,0.0,0.0\r\n"        // no trail for target 7
    "11.5,1,200.0,0.0,1000.0\r\n"   // truth (200, 0, 1000): on it
    "11.5,2,0.0,33.0,0.0\r\n"       // truth (0, 25, 0): 8 ft off
    "11.75,1,250.0,0.0,1012.0\r\n"  // truth (250, 0, 1000): 12 ft off
    "12.0,1,300.0,0.0,1000.0\r\n"   // the trail's last instant still counts
    "soon,1,0.0,0.0,0.0\r\n"        // does not read
    "12.5,1,350.0,0.0,1000.0\r\n";  // after target 1's trail

TEST(AppliedStateComparison, InterpolatesTheSimulatedTrailAtEachAppliedTimeAndCountsWhatLiesOutside) {
    testing::TempDir dir;
    testing::write_file(dir / "run.trail.csv", TRAIL);
    testing::write_file(dir / "applied.csv", APPLIED);

    const auto result = compare_applied_with_trail(dir / "applied.csv", dir / "run.trail.csv");
    ASSERT_TRUE(result.ok()) << result.error();
    const TruthAtRadar& truth = result.value();
    EXPECT_EQ(truth.compared, 5U);
    EXPECT_EQ(truth.outside_trail, 3U);
    EXPECT_EQ(truth.unreadable, 1U);
    EXPECT_NEAR(truth.rms_ft, std::sqrt((25.0 + 0.0 + 64.0 + 144.0 + 0.0) / 5.0), 1e-9);
    EXPECT_NEAR(truth.max_ft, 12.0, 1e-9);
    EXPECT_EQ(format_truth_at_radar(truth),
              "RMS 6.8 ft (max 12.0 ft, 5 states compared, 3 outside the trail, 1 unreadable)");
}

TEST(AppliedStateComparison, NothingWithinTheTrailComparesNothing) {
    testing::TempDir dir;
    testing::write_file(dir / "run.trail.csv", TRAIL);
    testing::write_file(dir / "applied.csv", "timestamp,target_id,x_ft,y_ft,z_ft\r\n20.0,1,0.0,0.0,0.0\r\n");

    const auto result = compare_applied_with_trail(dir / "applied.csv", dir / "run.trail.csv");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().compared, 0U);
    EXPECT_EQ(result.value().outside_trail, 1U);
    EXPECT_EQ(result.value().rms_ft, 0.0);
    EXPECT_EQ(format_truth_at_radar(result.value()), "RMS 0.0 ft (max 0.0 ft, 0 states compared, 1 outside the trail)");
}

TEST(AppliedStateComparison, FilesThatCannotServeFailWithOneLine) {
    struct Case {
        const char* name;
        const char* trail;     // null: no such file
        const char* applied;   // null: no such file
        const char* expected;  // part of the failure's text
    };
    const Case cases[] = {
        {"no applied log", TRAIL.c_str(), nullptr, "applied.csv"},
        {"no trail", nullptr, APPLIED.c_str(), "run.trail.csv"},
        {"trail without source", "timestamp,target_id,x_ft,y_ft,z_ft\r\n10.0,1,0.0,0.0,0.0\r\n", APPLIED.c_str(),
         "'source'"},
        {"applied log without z_ft", TRAIL.c_str(), "timestamp,target_id,x_ft,y_ft\r\n10.5,1,0.0,0.0\r\n", "'z_ft'"},
        {"empty applied log", TRAIL.c_str(), "", "'timestamp'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        if (c.trail != nullptr) testing::write_file(dir / "run.trail.csv", c.trail);
        if (c.applied != nullptr) testing::write_file(dir / "applied.csv", c.applied);
        const auto result = compare_applied_with_trail(dir / "applied.csv", dir / "run.trail.csv");
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.expected), std::string::npos) << result.error();
        EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
    }
}

}  // namespace
}  // namespace rts::emulator
