/*
 * Checks how targets, waypoints and scenarios are built, read from JSON, written back and moved
 * through time. The loading tests hand Scenario::from_dict a small document and look at two
 * results together: which targets survive, and what is reported about those left out. Without a
 * second argument the report goes to standard output and has to be captured; with a stream as
 * second argument it can be read from there. The remaining tests work on the objects directly and
 * compare fields, key order or the finished state.
 */
#include "core/model/models.hpp"
#include "support/output_capture.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

using testing::fly_to;

TEST(TargetConstruction, IdRangeIsInclusiveAndNamedInTheError) {
    for (const int id : {0, 32}) EXPECT_NO_THROW(Target{id}) << id;
    // -1 and 33 are the nearest values outside the range, so an off-by-one in either bound shows
    // up here.
    for (const int id : {-1, 33}) {
        try {
            Target target(id);
            // FAIL returns from the test, so a wrongly accepted -1 ends it before 33 is tried.
            FAIL() << "id " << id << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Target ID must be between 0 and 32.");
        }
    }
}

TEST(TargetConstruction, ActiveFollowsTheTrajectoryNotTheCaller) {
    // In both halves the flag passed in contradicts the trajectory, so the checks hold only if the
    // constructor derives active from whether there are waypoints. One waypoint is enough.
    const Target with_path(1, {fly_to(10, 0, 1000)}, /*active=*/false);
    EXPECT_TRUE(with_path.active);
    const Target without_path(2, {}, /*active=*/true);
    EXPECT_FALSE(without_path.active);
}

TEST(WaypointMapping, WritesGivenFieldsInFieldOrder) {
    Waypoint waypoint = fly_to(10, 20, 3000);
    waypoint.target_velocity_fps = 250;
    waypoint.target_heading_deg = 90;
    const auto stored = waypoint.to_dict();
    std::vector<std::string> keys;
    // ordered_json walks its keys in the order they were inserted, so comparing the list checks
    // the order as well as the set of keys. The accelerations and the turn direction are expected
    // although this test never sets them.
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    const std::vector<std::string> expected = {"maneuver_type",          "duration_s",
                                               "target_range_nm",        "target_azimuth_deg",
                                               "target_altitude_ft",     "target_velocity_fps",
                                               "target_heading_deg",     "longitudinal_acceleration_g",
                                               "lateral_acceleration_g", "vertical_acceleration_g",
                                               "turn_direction"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(stored["maneuver_type"], "Fly to Point");
    EXPECT_EQ(stored["turn_direction"], "Right");
}

TEST(WaypointMapping, ReadsConstantTurnAsAManoeuvreAndDropsUnknownKeys) {
    const auto waypoint = Waypoint::from_dict(Json::parse(
        R"({"maneuver_type": "Constant Turn", "duration_s": 20.0, "lateral_acceleration_g": 2.5,
            "turn_direction": "Left", "colour": "blue"})"));
    // The stored name "Constant Turn" has no type of its own after reading. The two accelerations
    // missing from the text come back as 0.0, while the lateral one keeps its 2.5.
    EXPECT_EQ(waypoint.maneuver_type, ManeuverType::DYNAMIC_MANEUVER);
    EXPECT_EQ(waypoint.longitudinal_acceleration_g, 0.0);
    EXPECT_EQ(waypoint.vertical_acceleration_g, 0.0);
    EXPECT_EQ(waypoint.lateral_acceleration_g, 2.5);
    EXPECT_EQ(waypoint.turn_direction, TurnDirection::LEFT);
    EXPECT_FALSE(waypoint.to_dict().contains("colour"));
}

TEST(WaypointMapping, AbsentStaysAbsentAndNullOrEmptyTurnIsNone) {
    Waypoint waypoint = fly_to(5, 0, 0);
    // An empty optional must leave its key out altogether, and reading that back must give an
    // empty optional again, not a range of 0.
    waypoint.target_range_nm.reset();
    const auto stored = waypoint.to_dict();
    EXPECT_FALSE(stored.contains("target_range_nm"));
    EXPECT_EQ(Waypoint::from_dict(stored).target_range_nm, std::nullopt);

    // The entries are raw JSON spliced into the text, so the second one carries its own quotes and
    // yields an empty string rather than a missing value.
    for (const char* turn : {R"(null)", R"("")"}) {
        const auto read = Waypoint::from_dict(
            Json::parse(std::string(R"({"maneuver_type": "Dynamic Maneuver", "turn_direction": )") + turn + "}"));
        EXPECT_EQ(read.turn_direction, std::nullopt) << turn;
    }
}

TEST(WaypointMapping, RefusesWhatItCannotRead) {
    const char* cases[] = {
        R"({"duration_s": 5})",
        R"({"maneuver_type": "Barrel Roll"})",
        R"({"maneuver_type": "Dynamic Maneuver", "turn_direction": "Up"})",
        R"({"maneuver_type": "Fly to Point", "target_range_nm": "ten"})",
        R"({"maneuver_type": "Fly to Point", "target_range_nm": true})",
        R"([1, 2])",
    };
    // A typing mistake in a case cannot pass unnoticed: malformed text makes Json::parse throw its
    // own exception type, which is not std::invalid_argument, and the check fails.
    for (const char* text : cases) EXPECT_THROW(Waypoint::from_dict(Json::parse(text)), std::invalid_argument) << text;
}

TEST(ScenarioFromDict, SkipsABadTargetWithOneLineAndKeepsTheOthers) {
    const auto data = Json::parse(R"({"name": "Raid", "targets": [
        {"target_id": 1, "trajectory": [{"maneuver_type": "Fly to Point", "target_range_nm": 10}]},
        {"target_id": 2, "trajectory": [{"maneuver_type": "Loop the Loop"}]},
        {"target_id": 3, "trajectory": []}]})");
    // The capture has to start before the load, since from_dict writes its report while it runs.
    testing::StdoutCapture capture;
    const Scenario scenario = Scenario::from_dict(data);
    const std::string output = capture.finish();

    // Target 3 has an empty trajectory and still counts as valid; target 2 alone is dropped, for
    // its unknown manoeuvre. The survivors keep their order from the file.
    ASSERT_EQ(scenario.size(), 2u);
    EXPECT_EQ(scenario.get_all_targets()[0]->target_id, 1);
    EXPECT_EQ(scenario.get_all_targets()[1]->target_id, 3);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a test
    // for a prefix.
    EXPECT_EQ(output.rfind("Skipping invalid target data: ", 0), 0u) << output;
    EXPECT_NE(output.find("Loop the Loop"), std::string::npos);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
}

TEST(ScenarioFromDict, SkipsTargetsWithBadIdsOrFields) {
    const char* bad_targets[] = {
        R"({"trajectory": []})",
        R"({"target_id": 33})",
        R"({"target_id": -1})",
        R"({"target_id": 4.5})",
        R"({"target_id": "4"})",
        R"({"target_id": 4, "active": "yes"})",
        R"({"target_id": 4, "rcs": "big"})",
        R"({"target_id": 4, "trajectory": {"maneuver_type": "Fly to Point"}})",
        R"({"target_id": 4, "trajectory": [{"maneuver_type": "Fly to Point"},
                                           {"maneuver_type": "Fly for Duration", "duration_s": 90000}]})",
        R"("not a target")",
    };
    for (const char* text : bad_targets) {
        testing::StdoutCapture capture;
        // The targets are loaded one at a time, so that each bad entry has to cause its own report
        // and cannot hide behind another. The outer braces become a JSON object because their
        // single element is a pair that starts with a string.
        const auto scenario = Scenario::from_dict(Json{{"targets", Json::array({Json::parse(text)})}});
        EXPECT_EQ(scenario.size(), 0u) << text;
        EXPECT_NE(capture.finish().find("Skipping invalid target data: "), std::string::npos) << text;
    }
}

// A target whose first waypoint starts at `start` (members of a Fly to Point) and whose second leg
// is `leg`, as stored.
Json stored_target(int id, const std::string& start, const std::string& leg) {
    // The text stops inside the first waypoint, which is still open, so that the next step can
    // either add members to it or close it.
    std::string text = R"({"target_id": )" + std::to_string(id) +
                       R"(, "trajectory": [{"maneuver_type": "Fly to Point", "target_altitude_ft": 5000)";
    // With start `"target_range_nm": 10` the waypoint ends in `5000, "target_range_nm": 10}`. An
    // empty start must not add the comma, or the text would no longer parse. Unlike start, leg is
    // a whole object with its own braces.
    text += start.empty() ? "}" : ", " + start + "}";
    if (!leg.empty()) text += ", " + leg;
    return Json::parse(text + "]}");
}

TEST(ScenarioFromDict, NumbersThatOverflowTheKinematicsOrRunBackInTimeFailTheirTarget) {
    // One bad target: what labels the case in failure output, start and leg go to stored_target,
    // and reason is the text expected right after ". Error: " in the report.
    struct Case {
        const char* what;
        std::string start;
        std::string leg;
        const char* reason;
    };
    const char* const OVERFLOW = "the waypoints' numbers overflow";
    // A double ends near 1.8e308. A range of 1e308 nautical miles passes that once turned into
    // feet, at about 6076 each. 1e200 still fits in feet, but its square does not. 1e308 ft/s for
    // 10 s and 1e307 ft/s for 100 s both give 1e309. 1e140 survives squaring, yet dividing that
    // distance by 1e-300 s does not fit. 1e307 g is about 3.2e308 ft/s².
    const Case cases[] = {
        {"range beyond any number of feet", R"("target_range_nm": 1e308)", "", OVERFLOW},
        {"negative range beyond it", R"("target_range_nm": -1e308, "target_azimuth_deg": 45)", "", OVERFLOW},
        {"range whose square overflows", R"("target_range_nm": 1e200)", "", OVERFLOW},
        {"speed that flies past every number", R"("target_range_nm": 10)",
         R"({"maneuver_type": "Fly for Duration", "duration_s": 10, "target_velocity_fps": 1e308})", OVERFLOW},
        {"negative speed likewise", R"("target_range_nm": 10)",
         R"({"maneuver_type": "Fly for Duration", "duration_s": 10, "target_velocity_fps": -1e308,
             "target_heading_deg": 90})",
         OVERFLOW},
        {"climb that overflows", R"("target_range_nm": 10)",
         R"({"maneuver_type": "Fly for Duration", "duration_s": 100, "target_vertical_velocity_fps": 1e307})",
         OVERFLOW},
        {"leg too short for its distance", R"("target_range_nm": 1e140)",
         R"({"maneuver_type": "Fly to Point", "target_range_nm": -1e140, "duration_s": 1e-300})", OVERFLOW},
        {"manoeuvre accelerating beyond every number", R"("target_range_nm": 10)",
         R"({"maneuver_type": "Dynamic Maneuver", "duration_s": 5, "maneuver_speed_fps": 300,
             "longitudinal_acceleration_g": 1e307})",
         OVERFLOW},
        {"leg that lasts less than nothing", R"("target_range_nm": 10)",
         R"({"maneuver_type": "Fly for Duration", "duration_s": -5, "target_velocity_fps": 300})",
         "duration_s must not be negative"},
        {"manoeuvre that lasts less than nothing", R"("target_range_nm": 10)",
         R"({"maneuver_type": "Dynamic Maneuver", "duration_s": -0.5})", "duration_s must not be negative"},
        {"first waypoint with a negative duration", R"("target_range_nm": 10, "duration_s": -1)", "",
         "duration_s must not be negative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The good target 2 follows the bad one, which shows that loading goes on after a refusal.
        const Json data{{"targets", Json::array({stored_target(1, c.start, c.leg),
                                                 stored_target(2, R"("target_range_nm": 20)", "")})}};
        std::ostringstream skipped;
        const Scenario scenario = Scenario::from_dict(data, skipped);
        ASSERT_EQ(scenario.size(), 1u);
        EXPECT_EQ(scenario.get_all_targets()[0]->target_id, 2);
        const std::string line = skipped.str();
        // The report quotes the target as compact JSON, so there is no space after the colon
        // although stored_target wrote one.
        EXPECT_EQ(line.rfind("Skipping invalid target data: {\"target_id\":1,", 0), 0u) << line;
        EXPECT_NE(line.find(std::string(". Error: ") + c.reason), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    }
}

TEST(ScenarioFromDict, FarButFiniteFlightsStillLoad) {
    // A million nautical miles at Mach 30 is absurd for a radar, not a number the program cannot hold.
    const Json data{{"targets", Json::array({stored_target(1, R"("target_range_nm": 1e6)",
                                                           R"({"maneuver_type": "Fly for Duration", "duration_s": 3600,
                                                               "target_velocity_fps": 33000})")})}};
    std::ostringstream skipped;
    const Scenario scenario = Scenario::from_dict(data, skipped);
    EXPECT_EQ(scenario.size(), 1u) << skipped.str();
    EXPECT_TRUE(skipped.str().empty());
}

TEST(ScenarioFromDict, ASecondTargetWithTheSameIdIsReportedAndTheFirstKept) {
    // The ranges 10, 15 and 99 tell the three entries apart, so the checks can see which of the
    // two targets numbered 4 was kept. Loading differs here from add_target, where a later target
    // with the same ID replaces the earlier one.
    const Json data{{"targets", Json::array({stored_target(4, R"("target_range_nm": 10)", ""),
                                             stored_target(5, R"("target_range_nm": 15)", ""),
                                             stored_target(4, R"("target_range_nm": 99)", "")})}};
    std::ostringstream skipped;
    const Scenario scenario = Scenario::from_dict(data, skipped);
    ASSERT_EQ(scenario.size(), 2u);
    // The tolerance leaves room for rounding when the range is worked out from the position.
    EXPECT_NEAR(scenario.get_target(4)->current_range_nm, 10.0, 1e-9);
    EXPECT_EQ(skipped.str().rfind("Skipping invalid target data: {\"target_id\":4,", 0), 0u) << skipped.str();
    EXPECT_NE(skipped.str().find("99"), std::string::npos) << "the line shows the target that was left out";
    EXPECT_NE(skipped.str().find("target_id 4 is already used by an earlier target"), std::string::npos);
}

TEST(ScenarioFromDict, TheSkippedLineIsCutShortAndEscapesWhatItQuotes) {
    const Json data = Json::parse(R"({"targets": [{"target_id": 3, "trajectory": [
        {"maneuver_type": "Fly\u001b[2J to Point", "notes": ")" +
                                  std::string(100000, 'x') + R"("}]}]})");
    std::ostringstream skipped;
    EXPECT_EQ(Scenario::from_dict(data, skipped).size(), 0u);
    const std::string line = skipped.str();
    EXPECT_LT(line.size(), 2000u);
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_NE(line.find("...."), std::string::npos) << "the excerpt ends in '...' before the '.' of the line";
    // The doubled backslash stands for one, so the report must show the four visible characters
    // \x1b in place of the control character. The error text is escaped too, not just the excerpt.
    EXPECT_NE(line.find("'Fly\\x1b[2J to Point' is not a valid ManeuverType"), std::string::npos) << line;
}

TEST(ScenarioFromDict, DefaultsForMissingNameAndTargets) {
    const auto scenario = Scenario::from_dict(Json::object());
    EXPECT_EQ(scenario.name, "Loaded Scenario");
    EXPECT_EQ(scenario.size(), 0u);
    // With no targets there is nothing left to fly, so an empty scenario counts as finished from
    // the start.
    EXPECT_TRUE(scenario.is_finished());
    EXPECT_EQ(Scenario().name, "Untitled Scenario");
}

TEST(ScenarioTargets, AddReplacesInPlaceAndRemoveIgnoresUnknownIds) {
    Scenario scenario;
    scenario.add_target(Target(5));
    scenario.add_target(Target(1));
    // Replacing target 5 must keep its place. Removing it and adding it again at the end would
    // give the order 1, 5, and the check of the first entry below would fail.
    scenario.add_target(Target(5, {fly_to(3, 0, 0)}));
    scenario.remove_target(17);
    ASSERT_EQ(scenario.size(), 2u);
    EXPECT_EQ(scenario.get_all_targets()[0]->target_id, 5);
    EXPECT_FALSE(scenario.get_all_targets()[0]->trajectory.empty());
    EXPECT_EQ(scenario.get_target(9), nullptr);
    scenario.remove_target(5);
    EXPECT_EQ(scenario.get_all_targets().front()->target_id, 1);
}

TEST(ScenarioMapping, RoundTripKeepsEverythingButRestart) {
    Waypoint turn;
    turn.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    turn.duration_s = 12.5;
    turn.maneuver_speed_fps = 400;
    turn.lateral_acceleration_g = 3;
    turn.turn_direction = TurnDirection::LEFT;
    Scenario scenario("Mixed");
    // The flags are deliberately mixed: traceable is false while use_spline and restart are true,
    // so a flag that is lost or swapped on the way is noticed by the checks below.
    scenario.add_target(Target(7, {fly_to(20, -45, 9000), turn}, true, false, true, true, "F-16", 5.0, 100.0));
    scenario.add_target(Target(2, {fly_to(8, 120, 0)}));

    const auto read = Scenario::from_dict(scenario.to_dict());
    EXPECT_EQ(read.name, "Mixed");
    // Comparing the two stored forms cannot reveal a field that to_dict leaves out, so the
    // trajectory and several fields are also compared on the target itself. That is how the loss
    // of restart is shown.
    EXPECT_EQ(read.to_dict(), scenario.to_dict());
    const auto target = read.get_target(7);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->trajectory, scenario.get_target(7)->trajectory);
    EXPECT_FALSE(target->traceable);
    EXPECT_TRUE(target->use_spline);
    EXPECT_EQ(target->target_type_name, "F-16");
    EXPECT_FALSE(target->restart);
    EXPECT_FALSE(scenario.to_dict()["targets"][0].contains("restart"));
}

TEST(ScenarioRun, FinishesWhenEveryTargetHasArrived) {
    // Target 1 needs 2 s for its second waypoint, while target 2 has nowhere further to go. After
    // 1 s the scenario must still be running because of target 1. The argument of update_state is
    // a step, not a clock time: two calls with 1.0 add up to the 2 s.
    Waypoint leg = fly_to(10, 0, 0);
    leg.duration_s = 2.0;
    Scenario scenario;
    scenario.add_target(Target(1, {fly_to(5, 0, 0), leg}));
    scenario.add_target(Target(2, {fly_to(5, 0, 0)}));
    scenario.update_state(1.0);
    EXPECT_FALSE(scenario.is_finished());
    scenario.update_state(1.0);
    EXPECT_TRUE(scenario.is_finished());
    // Resetting puts target 1 back at its start, so the scenario has something left to fly again.
    scenario.reset_simulation();
    EXPECT_FALSE(scenario.is_finished());
}

}  // namespace
}  // namespace rts
