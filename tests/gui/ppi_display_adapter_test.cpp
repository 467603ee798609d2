/*
 * Checks how the contents of a simulation hub become the two target lists, simulated and real,
 * that the radar display draws. Each test fills the hub, calls build_display_data() and inspects
 * the lists it returns. The fixtures build on one another: the basic one owns the hub and the
 * helpers that fill it, one derived from it adds a table of ownship and origin positions, and
 * another adds an edited scenario and an engine with its own scenario, to show which of them
 * supplies headings and active flags.
 */
#include "gui/ppi/ppi_display_adapter.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "core/model/units.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rts {
namespace {

using nlohmann::ordered_json;
using testing::fly_to;
using testing::straight;

// Gives a pointer into the passed list, valid as long as that list is, or null when the id is
// missing. Several tests dereference the result directly and so depend on the target being listed.
const Target* find_target(const std::vector<Target>& targets, int id) {
    for (const Target& target : targets) {
        if (target.target_id == id) return &target;
    }
    return nullptr;
}

// Keeps the order of the list, so the comparisons below check the order as well as the membership.
std::vector<int> ids_of(const std::vector<Target>& targets) {
    std::vector<int> ids;
    for (const Target& target : targets) ids.push_back(target.target_id);
    return ids;
}

class PpiDisplayAdapterTest : public ::testing::Test {
protected:
    SimulationStateHub hub;

    // The record holds x, y, z, speed and vertical speed in that order. The time stamp is fixed at
    // 1.0, so tests that need a longer history call the hub directly.
    void add_simulated(int id, double x_ft, double y_ft, double z_ft, double speed_fps = 0.0,
                       double vertical_fps = 0.0) {
        hub.add_simulated_state(id, 1.0, {x_ft, y_ft, z_ft, speed_fps, vertical_fps});
    }
    // Real records have a position only, with no speeds.
    void add_real(int id, double x_ft, double y_ft, double z_ft) { hub.add_real_state(id, 1.0, {x_ft, y_ft, z_ft}); }
    // An altitude that is not given is left out of the state altogether, which differs from an
    // altitude of zero.
    void set_ownship(double x_ft, double y_ft, std::optional<double> altitude_ft = std::nullopt) {
        // In this initialiser the outer braces form an object from a key and a value, while the
        // two numbers inside become an array.
        ordered_json state = {{"position_xy_ft", {x_ft, y_ft}}};
        if (altitude_ft) state["altitude_ft"] = *altitude_ft;
        hub.set_ownship_state(state);
    }
    // The position the simulated coordinates count from, kept apart from where the ownship is now.
    void set_origin(double x_ft, double y_ft) { hub.set_simulation_origin({{"position_xy_ft", {x_ft, y_ft}}}); }
};

TEST_F(PpiDisplayAdapterTest, NoHubOrEmptyHubGivesTwoEmptyLists) {
    const DisplayData without_hub = build_display_data(nullptr);
    EXPECT_TRUE(without_hub.simulated.empty());
    EXPECT_TRUE(without_hub.real.empty());

    // An ownship state on its own produces no target.
    set_ownship(100.0, 200.0, 500.0);
    const DisplayData empty = build_display_data(&hub);
    EXPECT_TRUE(empty.simulated.empty());
    EXPECT_TRUE(empty.real.empty());
}

TEST_F(PpiDisplayAdapterTest, BeforeTheFirstRunTargetsStandWhereTheHubSays) {
    // 6076.12 ft is one nautical mile, so this target along x comes out at range 1 and azimuth 0.
    // The real one, two miles along y, comes out at range 2 and azimuth +90.
    add_simulated(1, 6076.12, 0.0, 3000.0, 250.0, -12.5);
    add_real(2, 0.0, 2 * 6076.12, 4000.0);

    const DisplayData data = build_display_data(&hub);
    ASSERT_EQ(data.simulated.size(), 1u);
    ASSERT_EQ(data.real.size(), 1u);

    const Target& simulated = data.simulated[0];
    EXPECT_EQ(simulated.target_id, 1);
    EXPECT_DOUBLE_EQ(simulated._pos_x_ft, 6076.12);
    EXPECT_DOUBLE_EQ(simulated._pos_y_ft, 0.0);
    EXPECT_DOUBLE_EQ(simulated._pos_z_ft, 3000.0);
    EXPECT_NEAR(simulated.current_range_nm, 1.0, 1e-12);
    EXPECT_NEAR(simulated.current_azimuth_deg, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(simulated.current_altitude_ft, 3000.0);
    EXPECT_DOUBLE_EQ(simulated.current_velocity_fps, 250.0);
    EXPECT_DOUBLE_EQ(simulated.current_vertical_velocity_fps, -12.5);
    EXPECT_TRUE(simulated.active);
    // The targets are built from hub records, so they carry no planned path.
    EXPECT_TRUE(simulated.trajectory.empty());

    const Target& real = data.real[0];
    EXPECT_EQ(real.target_id, 2);
    EXPECT_NEAR(real.current_range_nm, 2.0, 1e-12);
    EXPECT_NEAR(real.current_azimuth_deg, 90.0, 1e-12);
    EXPECT_DOUBLE_EQ(real.current_altitude_ft, 4000.0);
    // The real record has no speed, and the target shows 0.
    EXPECT_DOUBLE_EQ(real.current_velocity_fps, 0.0);
    EXPECT_TRUE(real.active);
}

// A position in feet. Wrapped in an optional below, its absence means that the hub is never told
// that position.
struct Xy {
    double x;
    double y;
};

struct PlacementCase {
    const char* name;
    std::optional<Xy> ownship;
    std::optional<Xy> origin;
    // Where a simulated record (1000, -2000) and a real record (1000, -2000) end up.
    double sim_x, sim_y, real_x, real_y;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of its raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the hub fixture with a parameter, so the parameterised test can use the same helpers.
class PpiDisplayAdapterPlacement : public PpiDisplayAdapterTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PpiDisplayAdapterPlacement, TargetsArePlacedRelativeToTheOwnship) {
    const auto& c = GetParam();
    // A missing position leaves the hub untouched instead of setting zeros, so the unknown state
    // itself is tested.
    if (c.ownship) set_ownship(c.ownship->x, c.ownship->y);
    if (c.origin) set_origin(c.origin->x, c.origin->y);
    // Both records hold the same coordinates, so a difference between the two results can come
    // only from how each kind is placed.
    add_simulated(3, 1000.0, -2000.0, 0.0);
    add_real(3, 1000.0, -2000.0, 0.0);

    const DisplayData data = build_display_data(&hub);
    ASSERT_EQ(data.simulated.size(), 1u);
    ASSERT_EQ(data.real.size(), 1u);
    EXPECT_DOUBLE_EQ(data.simulated[0]._pos_x_ft, c.sim_x);
    EXPECT_DOUBLE_EQ(data.simulated[0]._pos_y_ft, c.sim_y);
    EXPECT_DOUBLE_EQ(data.real[0]._pos_x_ft, c.real_x);
    EXPECT_DOUBLE_EQ(data.real[0]._pos_y_ft, c.real_y);
    // Range and azimuth have to agree with the shifted position, not with the raw record. The
    // azimuth is measured from the x axis towards positive y.
    EXPECT_NEAR(data.simulated[0].current_range_nm, std::hypot(c.sim_x, c.sim_y) / NM_TO_FT, 1e-12);
    EXPECT_NEAR(data.simulated[0].current_azimuth_deg, degrees(std::atan2(c.sim_y, c.sim_x)), 1e-9);
    EXPECT_NEAR(data.real[0].current_azimuth_deg, degrees(std::atan2(c.real_y, c.real_x)), 1e-9);
}

// For the first case the simulated target lands at 1000 + 100 - 300 = 800 and -2000 - 100 - 500 =
// -2600, the real one at 1000 - 300 = 700 and -2000 - 500 = -2500. A missing ownship or origin
// counts as zero in the same sums, which is why both kinds coincide in the last case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PpiDisplayAdapterPlacement,
    ::testing::Values(
        // x + O.x - P.x, y + O.y - P.y for simulated; x - P.x, y - P.y for real.
        PlacementCase{"OwnshipMovedSinceTheStart", Xy{300.0, 500.0}, Xy{100.0, -100.0}, 800.0, -2600.0, 700.0, -2500.0},
        PlacementCase{"OwnshipWhereTheRunStarted", Xy{100.0, -100.0}, Xy{100.0, -100.0}, 1000.0, -2000.0, 900.0,
                      -1900.0},
        PlacementCase{"NoOwnshipPosition", std::nullopt, Xy{100.0, -100.0}, 1100.0, -2100.0, 1000.0, -2000.0},
        PlacementCase{"NoOrigin", Xy{300.0, 500.0}, std::nullopt, 700.0, -2500.0, 700.0, -2500.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// An origin with latitude and longitude only adds nothing: 1000 + 0 - 10 = 990 and 1000 + 0 - 20 =
// 980.
TEST_F(PpiDisplayAdapterTest, OriginWithoutPositionCountsAsZero) {
    hub.set_simulation_origin({{"latitude", 44.0}, {"longitude", 9.0}});
    set_ownship(10.0, 20.0);
    add_simulated(1, 1000.0, 1000.0, 0.0);
    const DisplayData data = build_display_data(&hub);
    ASSERT_EQ(data.simulated.size(), 1u);
    EXPECT_DOUBLE_EQ(data.simulated[0]._pos_x_ft, 990.0);
    EXPECT_DOUBLE_EQ(data.simulated[0]._pos_y_ft, 980.0);
}

TEST_F(PpiDisplayAdapterTest, MalformedOwnshipPositionIsTreatedAsUnknown) {
    // Text where numbers are expected must neither throw nor shift anything, so the target keeps
    // its own coordinates and its own altitude of 500.
    hub.set_ownship_state({{"position_xy_ft", "north"}, {"altitude_ft", "high"}});
    add_real(1, 1000.0, 1000.0, 500.0);
    const DisplayData data = build_display_data(&hub);
    ASSERT_EQ(data.real.size(), 1u);
    EXPECT_DOUBLE_EQ(data.real[0]._pos_x_ft, 1000.0);
    EXPECT_DOUBLE_EQ(data.real[0]._pos_z_ft, 500.0);
}

// The real altitude becomes 1000 - 1000 = 0, while the simulated one stays at 1000 with the same
// ownship.
TEST_F(PpiDisplayAdapterTest, RealAltitudeIsRelativeToTheOwnshipSimulatedIsNot) {
    set_ownship(0.0, 0.0, 1000.0);
    add_simulated(1, 1000.0, 0.0, 1000.0);
    add_real(1, 1000.0, 0.0, 1000.0);
    const DisplayData data = build_display_data(&hub);
    EXPECT_DOUBLE_EQ(data.simulated[0]._pos_z_ft, 1000.0);
    EXPECT_DOUBLE_EQ(data.simulated[0].current_altitude_ft, 1000.0);
    EXPECT_DOUBLE_EQ(data.real[0]._pos_z_ft, 0.0);
    EXPECT_DOUBLE_EQ(data.real[0].current_altitude_ft, 0.0);
}

// Two records per history with different values: the results equal the second record, so nothing
// is averaged or extrapolated.
TEST_F(PpiDisplayAdapterTest, OnlyTheLastRecordOfEachHistoryIsUsed) {
    hub.add_simulated_state(1, 1.0, {100.0, 0.0, 0.0, 10.0, 0.0});
    hub.add_simulated_state(1, 2.0, {200.0, 0.0, 0.0, 20.0, 1.0});
    hub.add_real_state(1, 1.0, {300.0, 0.0, 0.0});
    hub.add_real_state(1, 2.0, {400.0, 0.0, 0.0});
    const DisplayData data = build_display_data(&hub);
    EXPECT_DOUBLE_EQ(data.simulated[0]._pos_x_ft, 200.0);
    EXPECT_DOUBLE_EQ(data.simulated[0].current_velocity_fps, 20.0);
    EXPECT_DOUBLE_EQ(data.real[0]._pos_x_ft, 400.0);
}

TEST_F(PpiDisplayAdapterTest, RealHeadingsComeFromTheHub) {
    add_real(1, 1000.0, 0.0, 0.0);
    add_real(2, 1000.0, 0.0, 0.0);
    // A heading of 370 comes out as 10, and a target whose heading was never set gets 0.
    hub.set_real_heading(1, 370.0);
    const DisplayData data = build_display_data(&hub);
    ASSERT_EQ(data.real.size(), 2u);
    EXPECT_DOUBLE_EQ(find_target(data.real, 1)->current_heading_deg, 10.0);
    EXPECT_DOUBLE_EQ(find_target(data.real, 2)->current_heading_deg, 0.0);
}

// The ids enter the hub in the order 7, 2, 5. The real list is therefore 7, 5 and not sorted, and
// only id 5, which has both kinds of record, is in both lists.
TEST_F(PpiDisplayAdapterTest, ListsFollowTheHubOrderAndWhatEachIdHas) {
    add_real(7, 1000.0, 0.0, 0.0);
    add_simulated(2, 1000.0, 0.0, 0.0);
    add_simulated(5, 1000.0, 0.0, 0.0);
    add_real(5, 1000.0, 0.0, 0.0);
    // A record whose histories were emptied yields nothing.
    add_simulated(9, 1000.0, 0.0, 0.0);
    hub.clear_simulated_data(9);

    const DisplayData data = build_display_data(&hub);
    EXPECT_EQ(ids_of(data.simulated), (std::vector<int>{2, 5}));
    EXPECT_EQ(ids_of(data.real), (std::vector<int>{7, 5}));
}

// 40 and -1 lie outside the permitted ids, while the two limits themselves are accepted.
TEST_F(PpiDisplayAdapterTest, IdsThatCannotBeTargetsAreLeftOut) {
    add_simulated(40, 1000.0, 0.0, 0.0);
    add_real(-1, 1000.0, 0.0, 0.0);
    add_simulated(MAX_TARGET_ID, 1000.0, 0.0, 0.0);
    add_real(MIN_TARGET_ID, 1000.0, 0.0, 0.0);

    DisplayData data;
    // One unusable id must not cost the display the other targets, so the call has to finish
    // without an exception and still list the rest.
    ASSERT_NO_THROW(data = build_display_data(&hub));
    EXPECT_EQ(ids_of(data.simulated), std::vector<int>{MAX_TARGET_ID});
    EXPECT_EQ(ids_of(data.real), std::vector<int>{MIN_TARGET_ID});
}

// The scenario being edited and the engine running another copy of it: the engine's targets speak
// for the run, the edited scenario only when no engine runs.
class PpiDisplayAdapterFlags : public PpiDisplayAdapterTest {
protected:
    // Holds ids 1, 2 and 3, while the running scenario holds 1 and 2 and the hub 1 to 4. So id 3
    // is known to the edited scenario only, and id 4 to neither.
    Scenario edited{"edited"};
    std::shared_ptr<Scenario> running = std::make_shared<Scenario>("running");
    // The engine is never started in these tests. Having a scenario loaded is enough for it to
    // count as running.
    SimulationEngine engine{nullptr};

    void SetUp() override {
        const std::vector<Waypoint> path = {fly_to(10.0, 0.0, 1000.0), straight(60.0, 300.0, 90.0)};
        for (int id : {1, 2, 3}) edited.add_target(Target(id, path));
        for (int id : {1, 2}) running->add_target(Target(id, path));
        engine.load_scenario(running);

        // Set after the scenario has been loaded, so that nothing loading does to the targets can
        // replace the values. The headings differ between the scenarios, 11 against 111, so a
        // result shows which one it came from.
        edited.get_target(1)->current_heading_deg = 11.0;
        edited.get_target(2)->current_heading_deg = 22.0;
        edited.get_target(3)->current_heading_deg = 33.0;
        edited.get_target(2)->active = false;
        edited.get_target(3)->active = false;
        running->get_target(1)->current_heading_deg = 111.0;
        running->get_target(2)->current_heading_deg = 222.0;
        running->get_target(1)->active = false;

        for (int id : {1, 2, 3, 4}) add_simulated(id, 1000.0, 0.0, 0.0);
    }
};

// Heading and flag fall back separately. The heading comes from the engine's target, then from the
// edited one, then is 0. The flag comes from the engine's target or else is true, without a look
// at the edited scenario.
TEST_F(PpiDisplayAdapterFlags, RunningEngineGivesHeadingAndActiveFlag) {
    const DisplayData data = build_display_data(&hub, &edited, &engine);
    ASSERT_EQ(data.simulated.size(), 4u);
    // Finished in the engine: still listed, inactive.
    EXPECT_DOUBLE_EQ(find_target(data.simulated, 1)->current_heading_deg, 111.0);
    EXPECT_FALSE(find_target(data.simulated, 1)->active);
    // The engine's flag wins over the edited scenario's.
    EXPECT_DOUBLE_EQ(find_target(data.simulated, 2)->current_heading_deg, 222.0);
    EXPECT_TRUE(find_target(data.simulated, 2)->active);
    // Not in the engine: heading from the edited scenario, but active, since the engine decides.
    EXPECT_DOUBLE_EQ(find_target(data.simulated, 3)->current_heading_deg, 33.0);
    EXPECT_TRUE(find_target(data.simulated, 3)->active);
    // In neither.
    EXPECT_DOUBLE_EQ(find_target(data.simulated, 4)->current_heading_deg, 0.0);
    EXPECT_TRUE(find_target(data.simulated, 4)->active);
}

// Both heading and flag now come from the edited scenario, and id 4, which it does not know,
// counts as active.
TEST_F(PpiDisplayAdapterFlags, WithoutAnEngineTheEditedScenarioSpeaks) {
    const DisplayData data = build_display_data(&hub, &edited);
    EXPECT_DOUBLE_EQ(find_target(data.simulated, 1)->current_heading_deg, 11.0);
    EXPECT_TRUE(find_target(data.simulated, 1)->active);
    EXPECT_FALSE(find_target(data.simulated, 2)->active);
    EXPECT_FALSE(find_target(data.simulated, 3)->active);
    EXPECT_TRUE(find_target(data.simulated, 4)->active);

    // An engine without a scenario is no engine for this purpose.
    SimulationEngine idle(nullptr);
    // The idle engine must not switch on the rule that targets unknown to the engine are active,
    // or id 2 would lose its inactive flag here.
    const DisplayData idle_data = build_display_data(&hub, &edited, &idle);
    EXPECT_FALSE(find_target(idle_data.simulated, 2)->active);
    EXPECT_DOUBLE_EQ(find_target(idle_data.simulated, 2)->current_heading_deg, 22.0);
}

}  // namespace
}  // namespace rts
