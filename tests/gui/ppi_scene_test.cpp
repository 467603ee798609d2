/*
 * Checks how a scene turns target samples, display options and waypoints into polar items for
 * drawing. Samples enter through update_category, which replaces the symbols of one category and
 * extends its trails; the tests then read the items, trails and finished markers back. Changing an
 * option empties what is drawn for both categories, so options are set before the updates whose
 * result is examined, while the gathered trails survive. Trajectory and scenario previews replace
 * each other, and drawing a trajectory preview also clears the trails. The free functions for
 * trail size, feet conversion and target sampling are tested on their own.
 */
#include "gui/ppi/ppi_scene.hpp"

#include "core/model/scenario.hpp"
#include "core/model/units.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace rts {
namespace {

using testing::fly_to;
using testing::straight;

// The expected vector length depends on this: a twentieth of the range, so 5 NM here.
constexpr double RANGE_NM = 100.0;

// Heading 0 and active are the defaults, so a test spells out only the values it is about.
PpiTargetSample at(int id, double range_nm, double azimuth_deg, double heading_deg = 0.0, bool active = true) {
    return {id, range_nm, azimuth_deg, heading_deg, active};
}

// Keeps the order of the items, so comparing the result also checks the order in which targets are
// listed.
std::vector<int> ids_of(const PpiCategoryItems& items) {
    std::vector<int> ids;
    for (const auto& target : items.targets) ids.push_back(target.target_id);
    return ids;
}

// Read separately from the symbols because a trail can be drawn for a target that has no symbol
// any more.
std::vector<int> trail_line_ids(const PpiCategoryItems& items) {
    std::vector<int> ids;
    for (const auto& line : items.trail_lines) ids.push_back(line.target_id);
    return ids;
}

// A scene keeping short trails, so that the bound shows after a few updates.
class PpiSceneTest : public ::testing::Test {
protected:
    // At most three kept positions per target. GoogleTest builds a new fixture for each test, so
    // no trail carries over.
    PpiScene scene{3};

    // Sends one update in which every listed target has the same range and an azimuth of ten
    // degrees times its id, which keeps them apart: id 1 is at 10°, id 2 at 20°. Passing {} for
    // the ids sends an update without targets, not the default {1}.
    void step(PpiCategory category, double range_nm, std::vector<int> ids = {1}) {
        std::vector<PpiTargetSample> targets;
        for (int id : ids) targets.push_back(at(id, range_nm, 10.0 * id));
        scene.update_category(category, targets, RANGE_NM);
    }
};

TEST_F(PpiSceneTest, ActiveTargetGetsSymbolVectorAndLabel) {
    // Angles grow from North towards West, so azimuth 90 is West and heading 270 is East: this
    // target flies straight towards the centre.
    scene.update_category(PpiCategory::SIMULATED, {at(4, 10.0, 90.0, 270.0)}, RANGE_NM);

    const auto& items = scene.items(PpiCategory::SIMULATED);
    ASSERT_EQ(items.targets.size(), 1u);
    const PpiTargetItem& item = items.targets[0];
    EXPECT_EQ(item.target_id, 4);
    EXPECT_TRUE(item.active);
    EXPECT_NEAR(item.position.angle_rad, radians(90.0), 1e-12);
    EXPECT_NEAR(item.position.range_nm, 10.0, 1e-12);
    // 10 NM West flying East for a twentieth of the range (5 NM): 5 NM West.
    EXPECT_NEAR(item.vector_end.angle_rad, radians(90.0), 1e-9);
    EXPECT_NEAR(item.vector_end.range_nm, 5.0, 1e-9);
    // The label half a vector length beyond the target along the radius.
    EXPECT_NEAR(item.label_anchor.angle_rad, radians(90.0), 1e-12);
    // Half of the 5 NM vector is 2.5 NM, added to the target's range of 10.
    EXPECT_NEAR(item.label_anchor.range_nm, 12.5, 1e-12);
    EXPECT_TRUE(scene.finished_trajectory_markers().empty());
    // Trails are off by default, but the history is kept while the points are shown.
    EXPECT_TRUE(items.trail_lines.empty());
    EXPECT_EQ(scene.trail(PpiCategory::SIMULATED, 4).size(), 1u);
}

TEST_F(PpiSceneTest, TrailKeepsTheLastTrailLengthPositions) {
    scene.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    // The ranges 1 to 5 number the updates, so the values left in the trail tell which ones were
    // dropped: 1 and 2.
    for (int i = 1; i <= 5; ++i) step(PpiCategory::SIMULATED, i);

    const auto trail = scene.trail(PpiCategory::SIMULATED, 1);
    ASSERT_EQ(trail.size(), 3u);
    EXPECT_DOUBLE_EQ(trail[0].range_nm, 3.0);
    EXPECT_DOUBLE_EQ(trail[2].range_nm, 5.0);
    EXPECT_NEAR(trail[0].angle_rad, radians(10.0), 1e-12);

    const auto& lines = scene.items(PpiCategory::SIMULATED).trail_lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points, trail);
}

TEST(TrailHistorySizeTest, CoversTheChosenTimeWithAtMostMaxTrailPoints) {
    // Expected values are the number of positions and the stride. The updates are seconds * 1000 /
    // period, rounded up; the stride is the smallest that brings them to 600 or fewer. For 65 s at
    // 100 ms that is 650 updates, stride 2 and 325 positions. A time or period of zero gives no
    // positions, with the stride still 1.
    const struct {
        double seconds;
        int period_ms;
        TrailHistorySize expected;
    } cases[] = {
        {10.0, 100, {100, 1}},   // the default: a hundred positions at the default refresh
        {60.0, 100, {600, 1}},   // every update still kept
        {300.0, 100, {600, 5}},  // 3000 updates: one in five
        {300.0, 250, {600, 2}},  // 1200 updates: one in two
        {65.0, 100, {325, 2}},   // 650 updates: one in two, rounded up
        {10.0, 3000, {4, 1}},    // a slow refresh: a partial update still counts
        {0.0, 100, {0, 1}},
        {10.0, 0, {0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trail_history_size(c.seconds, c.period_ms), c.expected) << c.seconds << " s at " << c.period_ms << " ms";
    }
}

TEST_F(PpiSceneTest, AStridedTrailKeepsEveryNthPositionAndEndsAtTheNewest) {
    // Three kept positions, one from every two updates. The newest position comes on top of these
    // when it is not itself a kept one, so a trail can hold one point more than the length set
    // here.
    scene.set_trail_history(3, 2);
    scene.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    for (int i = 1; i <= 8; ++i) step(PpiCategory::SIMULATED, i);

    // Kept: 1, 3, 5, 7 cut to the last three; the newest (8) closes the line.
    std::vector<double> ranges;
    for (const PolarPoint& point : scene.trail(PpiCategory::SIMULATED, 1)) ranges.push_back(point.range_nm);
    EXPECT_EQ(ranges, (std::vector<double>{3.0, 5.0, 7.0, 8.0}));
    ASSERT_EQ(scene.items(PpiCategory::SIMULATED).trail_lines.size(), 1u);
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).trail_lines[0].points.size(), 4u);

    // A shorter history cuts what was gathered at once.
    scene.set_trail_history(2, 1);
    ranges.clear();
    for (const PolarPoint& point : scene.trail(PpiCategory::SIMULATED, 1)) ranges.push_back(point.range_nm);
    // Of the kept 3, 5 and 7 the oldest goes, and 8 still closes the line. The finer stride cannot
    // bring back 6, which was never kept.
    EXPECT_EQ(ranges, (std::vector<double>{5.0, 7.0, 8.0}));
}

TEST_F(PpiSceneTest, OneTrailPositionDrawsNoLine) {
    scene.set_display_option(PpiDisplayOption::REAL_TRAIL, true);
    step(PpiCategory::REAL, 1.0);
    // A line needs two points, so the first update only gathers a position.
    EXPECT_TRUE(scene.items(PpiCategory::REAL).trail_lines.empty());
    step(PpiCategory::REAL, 2.0);
    EXPECT_EQ(trail_line_ids(scene.items(PpiCategory::REAL)), std::vector<int>{1});
}

TEST_F(PpiSceneTest, HiddenCategoryLeavesNoSymbolsAndItsTrailStopsGrowing) {
    step(PpiCategory::SIMULATED, 1.0);
    // With the trail option off as well, nothing of this category is shown, and the next two
    // updates leave no position behind.
    scene.set_display_option(PpiDisplayOption::SIM_POINTS, false);
    step(PpiCategory::SIMULATED, 2.0);
    step(PpiCategory::SIMULATED, 3.0);

    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).empty());
    ASSERT_EQ(scene.trail(PpiCategory::SIMULATED, 1).size(), 1u);

    // Turning the trail on shows what was gathered before, plus the new position.
    scene.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    // The positions 2 and 3 were missed, so the line now runs straight from 1 to 4.
    step(PpiCategory::SIMULATED, 4.0);
    const auto trail = scene.trail(PpiCategory::SIMULATED, 1);
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_DOUBLE_EQ(trail[0].range_nm, 1.0);
    EXPECT_DOUBLE_EQ(trail[1].range_nm, 4.0);
    // The points are still hidden: a trail can be drawn without its symbol.
    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).targets.empty());
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).trail_lines.size(), 1u);
}

TEST_F(PpiSceneTest, CategoriesAreIndependent) {
    scene.set_display_option(PpiDisplayOption::REAL_POINTS, false);
    // Hides the real points while the real trail is off by default, so target 3 gets neither a
    // symbol nor a history.
    step(PpiCategory::SIMULATED, 1.0, {1, 2});
    step(PpiCategory::REAL, 1.0, {3});

    EXPECT_EQ(ids_of(scene.items(PpiCategory::SIMULATED)), (std::vector<int>{1, 2}));
    EXPECT_TRUE(scene.items(PpiCategory::REAL).empty());
    EXPECT_TRUE(scene.trail(PpiCategory::REAL, 3).empty());
    // Trails are kept per category: id 1 has a history as a simulated target but none as a real
    // one.
    EXPECT_TRUE(scene.trail(PpiCategory::REAL, 1).empty());

    // An update of one category leaves what the other shows.
    step(PpiCategory::REAL, 2.0, {});
    EXPECT_EQ(ids_of(scene.items(PpiCategory::SIMULATED)), (std::vector<int>{1, 2}));
}

TEST_F(PpiSceneTest, FinishedSimulatedTargetIsFadedWithAnXUntilItLeavesTheUpdates) {
    // Target 2 is inactive, so it keeps a symbol marked as not active and gets an X at the same
    // position.
    scene.update_category(PpiCategory::SIMULATED, {at(1, 5.0, 0.0), at(2, 7.0, 45.0, 0.0, false)}, RANGE_NM);

    const auto& targets = scene.items(PpiCategory::SIMULATED).targets;
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_TRUE(targets[0].active);
    EXPECT_FALSE(targets[1].active);
    ASSERT_EQ(scene.finished_trajectory_markers().size(), 1u);
    EXPECT_EQ(scene.finished_trajectory_markers()[0].target_id, 2);
    EXPECT_NEAR(scene.finished_trajectory_markers()[0].position.range_nm, 7.0, 1e-12);
    // A finished target does not extend its trail.
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 2).empty());

    // Target 2 is missing from this update, which takes away both its symbol and its X.
    scene.update_category(PpiCategory::SIMULATED, {at(1, 5.5, 0.0)}, RANGE_NM);
    EXPECT_TRUE(scene.finished_trajectory_markers().empty());
    EXPECT_EQ(ids_of(scene.items(PpiCategory::SIMULATED)), std::vector<int>{1});
}

TEST_F(PpiSceneTest, ClearFinishedMarkersRemovesOnlyTheXMarks) {
    scene.update_category(PpiCategory::SIMULATED, {at(2, 7.0, 45.0, 0.0, false)}, RANGE_NM);
    scene.clear_finished_trajectory_markers();
    EXPECT_TRUE(scene.finished_trajectory_markers().empty());
    // The faded symbol stays, because only the X marks were cleared.
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).targets.size(), 1u);
    // Clearing twice is harmless.
    scene.clear_finished_trajectory_markers();
    EXPECT_TRUE(scene.finished_trajectory_markers().empty());
}

// Unlike a simulated target, an inactive real one leaves neither a faded symbol nor an X.
TEST_F(PpiSceneTest, InactiveRealTargetsAreNotDrawn) {
    scene.update_category(PpiCategory::REAL, {at(5, 7.0, 45.0, 0.0, false)}, RANGE_NM);
    EXPECT_TRUE(scene.items(PpiCategory::REAL).empty());
    EXPECT_TRUE(scene.finished_trajectory_markers().empty());
}

TEST_F(PpiSceneTest, TrailOfATargetNoLongerUpdatedStaysDrawnUntilTrailsAreCleared) {
    scene.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    step(PpiCategory::SIMULATED, 1.0, {1, 2});
    step(PpiCategory::SIMULATED, 2.0, {1, 2});
    // Target 2 drops out here after two positions, just enough for its line to stay drawn without
    // a symbol.
    step(PpiCategory::SIMULATED, 3.0, {1});

    EXPECT_EQ(ids_of(scene.items(PpiCategory::SIMULATED)), std::vector<int>{1});
    EXPECT_EQ(trail_line_ids(scene.items(PpiCategory::SIMULATED)), (std::vector<int>{1, 2}));

    // Clearing the trails also empties the drawn items at once, symbols included, without waiting
    // for an update.
    scene.clear_trails();
    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).empty());
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 1).empty());
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 2).empty());

    // The history starts again from nothing, so this single position gives no line.
    step(PpiCategory::SIMULATED, 4.0, {1});
    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).trail_lines.empty());
}

TEST_F(PpiSceneTest, ChangingAnOptionRemovesWhatIsDrawnForBothCategoriesButKeepsTrails) {
    scene.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    step(PpiCategory::SIMULATED, 1.0);
    step(PpiCategory::SIMULATED, 2.0);
    // Adds a third position for target 1, and an inactive target 2 so that there is an X mark for
    // the option change to remove.
    scene.update_category(PpiCategory::SIMULATED, {at(1, 3.0, 10.0), at(2, 3.0, 0.0, 0.0, false)}, RANGE_NM);
    step(PpiCategory::REAL, 1.0);

    // The result tells whether the value changed. Switching an option of the real category empties
    // the simulated items too.
    EXPECT_TRUE(scene.set_display_option(PpiDisplayOption::REAL_TRAIL, true));
    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).empty());
    EXPECT_TRUE(scene.items(PpiCategory::REAL).empty());
    EXPECT_TRUE(scene.finished_trajectory_markers().empty());
    EXPECT_EQ(scene.trail(PpiCategory::SIMULATED, 1).size(), 3u);
    EXPECT_EQ(scene.trail(PpiCategory::REAL, 1).size(), 1u);

    // Setting an option to the value it has changes nothing.
    step(PpiCategory::REAL, 2.0);
    // Returns false and leaves the drawn items alone, so repeating a setting does not blank the
    // display until the next update.
    EXPECT_FALSE(scene.set_display_option(PpiDisplayOption::REAL_TRAIL, true));
    EXPECT_FALSE(scene.items(PpiCategory::REAL).empty());
}

TEST_F(PpiSceneTest, ClearAllTargetsKeepsTrailsAndPreviews) {
    // The preview has to come before the updates: drawing it clears the trails, which would spoil
    // the counts checked below.
    ASSERT_TRUE(scene.draw_trajectory_preview({fly_to(10.0, 0.0, 1000.0), straight(10.0, 300.0, 90.0)}, false));
    step(PpiCategory::SIMULATED, 1.0);
    step(PpiCategory::REAL, 1.0);

    scene.clear_all_targets();
    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).empty());
    EXPECT_TRUE(scene.items(PpiCategory::REAL).empty());
    EXPECT_EQ(scene.trail(PpiCategory::SIMULATED, 1).size(), 1u);
    EXPECT_EQ(scene.trail(PpiCategory::REAL, 1).size(), 1u);
    EXPECT_FALSE(scene.trajectory_preview().empty());
}

TEST_F(PpiSceneTest, TargetsWithoutAUsablePositionAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One sample each with a bad range, a bad azimuth and a bad heading. Only the third still has
    // a position, so it alone is kept.
    scene.update_category(PpiCategory::SIMULATED, {at(1, nan, 0.0), at(2, 5.0, nan), at(3, 5.0, 0.0, nan)}, RANGE_NM);

    const auto& targets = scene.items(PpiCategory::SIMULATED).targets;
    ASSERT_EQ(ids_of(scene.items(PpiCategory::SIMULATED)), std::vector<int>{3});
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 1).empty());
    // A heading that is not a number gives no vector rather than a line to nowhere.
    EXPECT_EQ(targets[0].vector_end, targets[0].position);
}

TEST_F(PpiSceneTest, VectorLengthFollowsTheSelectedRange) {
    // A twentieth of 40 NM is 2 NM. The target sits at the centre, so the range of the vector's
    // end is the vector's length.
    scene.update_category(PpiCategory::REAL, {at(1, 0.0, 0.0, 0.0)}, 40.0);
    EXPECT_NEAR(scene.items(PpiCategory::REAL).targets[0].vector_end.range_nm, 2.0, 1e-12);
}

TEST(PpiSceneTrailLength, ZeroKeepsNoTrail) {
    // The trail option is on and two updates follow, which would give a line at any length of two
    // or more. With zero not even the newest position is kept.
    PpiScene scene(0);
    scene.set_display_option(PpiDisplayOption::SIM_TRAIL, true);
    scene.update_category(PpiCategory::SIMULATED, {at(1, 1.0, 0.0)}, RANGE_NM);
    scene.update_category(PpiCategory::SIMULATED, {at(1, 2.0, 0.0)}, RANGE_NM);
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 1).empty());
    EXPECT_TRUE(scene.items(PpiCategory::SIMULATED).trail_lines.empty());
}

TEST(PpiSceneOwnship, HeadingChangesOnlyForANewNumber) {
    PpiScene scene;
    // A new scene already has heading 0, so this is no change.
    EXPECT_FALSE(scene.set_ownship_heading(0.0));
    EXPECT_TRUE(scene.set_ownship_heading(270.0));
    EXPECT_FALSE(scene.set_ownship_heading(270.0));
    // NaN compares unequal to everything, itself included, so a plain comparison would report a
    // change. It is refused and 270 stays.
    EXPECT_FALSE(scene.set_ownship_heading(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_DOUBLE_EQ(scene.ownship_heading_deg(), 270.0);
}

TEST(PpiSceneAntenna, AzimuthIsShownWithinMinus180To180AndNothingHidesIt) {
    PpiScene scene;
    EXPECT_FALSE(scene.antenna_azimuth_deg());
    // 190 - 360 = -170.
    scene.set_antenna_azimuth(190.0);
    ASSERT_TRUE(scene.antenna_azimuth_deg());
    EXPECT_DOUBLE_EQ(*scene.antenna_azimuth_deg(), -170.0);
    // The interval is open at -180 and closed at 180, so each direction has a single value and
    // this one becomes 180.
    scene.set_antenna_azimuth(-180.0);
    EXPECT_DOUBLE_EQ(*scene.antenna_azimuth_deg(), 180.0);
    scene.set_antenna_azimuth(std::nullopt);
    EXPECT_FALSE(scene.antenna_azimuth_deg());
    // An azimuth that is not finite counts as none, just like an empty optional.
    scene.set_antenna_azimuth(std::numeric_limits<double>::infinity());
    EXPECT_FALSE(scene.antenna_azimuth_deg());
}

TEST_F(PpiSceneTest, TrajectoryPreviewShowsPathWaypointMarksAndStart) {
    // Gathers one position, so that the check for cleared trails at the end has something to lose.
    step(PpiCategory::SIMULATED, 1.0);
    // Without its azimuth this waypoint must still be usable, as a point at 20 NM and angle 0.
    Waypoint no_azimuth = fly_to(20.0, 0.0, 1000.0);
    no_azimuth.target_azimuth_deg.reset();
    ASSERT_TRUE(
        scene.draw_trajectory_preview({fly_to(10.0, 30.0, 1000.0), straight(20.0, 300.0, 90.0), no_azimuth}, false));

    const auto& preview = scene.trajectory_preview();
    // More than two points, so the path is more than a single line between two ends.
    ASSERT_GT(preview.path.size(), 2u);
    // The path starts at the first waypoint: 10 NM at 30°.
    EXPECT_NEAR(preview.path.front().range_nm, 10.0, 1e-6);
    EXPECT_NEAR(preview.path.front().angle_rad, radians(30.0), 1e-9);
    ASSERT_TRUE(preview.start);
    EXPECT_NEAR(preview.start->range_nm, 10.0, 1e-12);
    // One plus per "Fly to Point"; a missing azimuth counts as 0.
    ASSERT_EQ(preview.waypoint_marks.size(), 2u);
    EXPECT_NEAR(preview.waypoint_marks[1].angle_rad, 0.0, 1e-12);
    EXPECT_NEAR(preview.waypoint_marks[1].range_nm, 20.0, 1e-12);
    // Drawing a preview clears the trails.
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 1).empty());
}

TEST_F(PpiSceneTest, TrajectoryNotStartingWithFlyToPointLeavesAnEmptyPreviewAndClearedTrails) {
    // Leaves a preview and then a trail behind, so the rejected call below has both to clear. One
    // "Fly to Point" is enough for a preview to be accepted.
    ASSERT_TRUE(scene.draw_trajectory_preview({fly_to(10.0, 30.0, 1000.0)}, false));
    step(PpiCategory::SIMULATED, 1.0);

    // A rejected trajectory is not a call without effect: the old preview goes and the trails are
    // cleared all the same.
    EXPECT_FALSE(scene.draw_trajectory_preview({straight(20.0, 300.0, 90.0), fly_to(10.0, 30.0, 1000.0)}, false));
    EXPECT_TRUE(scene.trajectory_preview().empty());
    EXPECT_TRUE(scene.trail(PpiCategory::SIMULATED, 1).empty());

    // An empty list has no first waypoint to start from and is rejected in the same way.
    EXPECT_FALSE(scene.draw_trajectory_preview({}, false));
    EXPECT_TRUE(scene.trajectory_preview().empty());
}

TEST(PpiSceneScenarioPreview, EveryTargetWithAPathIsShownAndClearPreviewsRemovesThem) {
    Scenario scenario("preview");
    scenario.add_target(Target(3, {fly_to(10.0, 0.0, 1000.0), straight(10.0, 300.0, 90.0)}));
    scenario.add_target(Target(1));  // no trajectory, no path
    scenario.add_target(Target(7, {fly_to(20.0, -45.0, 1000.0), straight(10.0, 300.0, 0.0)}, true, true, false, true));

    PpiScene scene;
    scene.draw_scenario_preview(&scenario);
    const auto& paths = scene.scenario_preview();
    // Target 1 has no path and gets no entry, so an index in this list is not an index in the
    // scenario; use target_id.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].target_id, 3);
    EXPECT_EQ(paths[1].target_id, 7);
    EXPECT_NEAR(paths[1].points.front().range_nm, 20.0, 1e-6);
    EXPECT_NEAR(paths[1].points.front().angle_rad, radians(-45.0), 1e-9);

    // A new preview replaces the old one; none leaves nothing.
    scene.draw_scenario_preview(nullptr);
    EXPECT_TRUE(scene.scenario_preview().empty());

    // Each kind of preview replaces the other; clear_previews removes either.
    scene.draw_scenario_preview(&scenario);
    ASSERT_FALSE(scene.scenario_preview().empty());
    // Accepting a trajectory preview drops the scenario paths drawn just before.
    ASSERT_TRUE(scene.draw_trajectory_preview({fly_to(5.0, 0.0, 0.0), straight(10.0, 300.0, 0.0)}, false));
    EXPECT_TRUE(scene.scenario_preview().empty());
    scene.clear_previews();
    EXPECT_TRUE(scene.trajectory_preview().empty());

    scene.draw_scenario_preview(&scenario);
    scene.clear_previews();
    EXPECT_TRUE(scene.scenario_preview().empty());
}

TEST(PpiScenePositions, FeetBecomeAngleAndNauticalMiles) {
    // The first argument points North and the second West, so (0, one mile) is at +90° and two
    // negative values lie South East at -135°. Swapping the arguments would mirror the picture.
    const PolarPoint west = polar_of_feet(0.0, NM_TO_FT);
    EXPECT_NEAR(west.angle_rad, radians(90.0), 1e-12);
    EXPECT_NEAR(west.range_nm, 1.0, 1e-12);
    const PolarPoint south_east = polar_of_feet(-NM_TO_FT, -NM_TO_FT);
    EXPECT_NEAR(south_east.angle_rad, radians(-135.0), 1e-12);
    EXPECT_NEAR(south_east.range_nm, std::sqrt(2.0), 1e-12);
}

TEST(PpiSceneSamples, TargetValuesAreReadOnceAndNullEntriesSkipped) {
    // The target's position comes from its first waypoint, 12 NM at -30°, while heading and active
    // are then set by hand to differ from what at() gives by default.
    auto target = std::make_shared<Target>(6, std::vector<Waypoint>{fly_to(12.0, -30.0, 500.0)});
    target->current_heading_deg = 45.0;
    target->active = false;
    // The null entry comes first to show that it is skipped and does not end the reading. The
    // result is then shorter than the input, so samples are matched by target_id.
    const auto samples = samples_of(std::vector<std::shared_ptr<Target>>{nullptr, target});
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].target_id, 6);
    EXPECT_NEAR(samples[0].range_nm, 12.0, 1e-9);
    EXPECT_NEAR(samples[0].azimuth_deg, -30.0, 1e-9);
    EXPECT_DOUBLE_EQ(samples[0].heading_deg, 45.0);
    EXPECT_FALSE(samples[0].active);
}

}  // namespace
}  // namespace rts
