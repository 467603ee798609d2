// The settings and scenario that `make demo` ships: they must load without a skipped target, use
// every kind of manoeuvre, point at the emulator's ports, and play to an end.

#include "core/model/scenario.hpp"
#include "core/model/target.hpp"
#include "core/model/waypoint.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

Json read_demo_file(const char* name) {
    std::ifstream in(std::string(RTS_DEMO_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    return Json::parse(in);
}

TEST(DemoFiles, SettingsPointAtTheEmulatorAndNameTheShippedScenario) {
    const Json general = read_demo_file("settings.json").at("general");
    const Json& sfp = general.at("connection").at("target").at("sfp");
    EXPECT_EQ(general.at("connection").at("target").at("type"), "sfp");
    EXPECT_EQ(sfp.at("ip"), "127.0.0.1");
    EXPECT_EQ(sfp.at("port"), 60003);
    EXPECT_EQ(sfp.at("local_port"), 60002);
    EXPECT_TRUE(read_demo_file("scenarios.json").contains(general.at("last_selected_scenario").get<std::string>()));
}

TEST(DemoFiles, TheScenarioLoadsWholeUsesEveryManoeuvreAndEnds) {
    const Json scenarios = read_demo_file("scenarios.json");
    ASSERT_EQ(scenarios.size(), 1U);
    std::ostringstream skipped;
    Scenario scenario = Scenario::from_dict(scenarios.begin().value(), skipped);
    EXPECT_TRUE(skipped.str().empty()) << skipped.str();
    EXPECT_GE(scenario.size(), 5U);

    std::set<ManeuverType> kinds;
    for (const auto& target : scenario.get_all_targets()) {
        for (const Waypoint& waypoint : target->trajectory) kinds.insert(waypoint.maneuver_type);
    }
    EXPECT_EQ(kinds.size(), 3U);

    scenario.reset_simulation();
    double elapsed = 0.0;
    while (!scenario.is_finished() && elapsed < 600.0) {
        scenario.update_state(0.5);
        elapsed += 0.5;
    }
    EXPECT_TRUE(scenario.is_finished());
    EXPECT_GT(elapsed, 60.0);  // long enough to watch
}

}  // namespace
}  // namespace rts
