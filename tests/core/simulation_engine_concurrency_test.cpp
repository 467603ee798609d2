#include "analysis/simulation_state_hub.hpp"
#include "core/command_builder.hpp"
#include "core/simulation_engine.hpp"
#include "support/recording_link.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rts {
namespace {

// The live engine on its thread while the GUI thread does what the main window does during a run:
// reads the targets and the hub, seeks, pauses, changes the horizon, and finally stops. Checked
// for races by ThreadSanitizer; the assertions check that the run stays coherent.
TEST(SimulationEngineConcurrency, GuiThreadSeeksAndReadsWhileTheEngineRuns) {
    auto link = std::make_shared<testing::RecordingLink>(/*json=*/true);
    auto hub = std::make_shared<SimulationStateHub>();
    std::atomic<int> traced{0};
    SimulationEngine engine(link, hub, nullptr, nullptr,
                            [&](double, int, double, double, double, const std::string&) { ++traced; });
    auto scenario = std::make_shared<Scenario>("Live");
    for (int id = 0; id < 8; ++id) {
        Waypoint turn;
        turn.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
        turn.duration_s = 600.0;
        turn.maneuver_speed_fps = 300.0;
        turn.lateral_acceleration_g = 0.3;
        scenario->add_target(Target(id, {testing::fly_to(10 + id, id * 20.0, 3000), turn}));
    }
    engine.load_scenario(scenario);
    engine.set_update_interval(0.05);
    engine.start();

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& target : scenario->get_all_targets()) {
            const TargetRecord snapshot(*target);
            ASSERT_GE(snapshot.current_heading_deg, 0.0);
            ASSERT_LT(snapshot.current_heading_deg, 360.0);
        }
        hub->get_target_history(round % 8);
        engine.set_prediction_horizon(round % 2 == 0 ? 0.2 : 0.0);
        if (round % 10 == 3) engine.set_simulation_time(5.0 * round);
        if (round % 10 == 5) engine.pause();
        if (round % 10 == 7) engine.resume();
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    EXPECT_TRUE(engine.is_running());
    engine.stop();
    EXPECT_FALSE(engine.is_running());
    EXPECT_FALSE(link->sends().empty());
    EXPECT_GT(traced.load(), 0);
    EXPECT_TRUE(hub->get_target_history(7).has_value());
}

}  // namespace
}  // namespace rts
