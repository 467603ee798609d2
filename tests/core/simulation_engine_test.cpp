/*
 * Drives the simulation engine tick by tick and checks what comes out of it: commands on a
 * recording link, rows from the trace callback, states in the hub and snapshots in the preview
 * queue. The fixture's tests load a scenario, set the interval, horizon or multiplier, run a range
 * of ticks and then compare these outputs, so expected counts follow from tick numbers. No engine
 * thread runs in those tests, which lets them change targets or the link between two ranges. Plain
 * tests beside them cover heading arithmetic, projected targets and the defaults of a link, and
 * one test starts the real thread and polls it against deadlines.
 */
#include "analysis/simulation_state_hub.hpp"
#include "core/commands/command_builder.hpp"
#include "core/engine/predicted_target.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/units.hpp"
#include "support/output_capture.hpp"
#include "support/recording_link.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::fly_to;
using testing::RecordingLink;
using testing::straight;

// One call of the engine's trace callback. Rows are built by position from the callback's
// arguments, so the field order here must match that of the push in make_engine.
struct TraceRow {
    double timestamp;
    int target_id;
    double x, y, z;
    std::string command;
};

// The loop stepped by hand on a clock the test owns: tick n happens at n x 20 ms.
class EngineTest : public ::testing::Test {
protected:
    // A null link gives an engine that still advances its targets but has nowhere to send. The hub
    // is the fixture's own, so a test can read the recorded states after the ticks.
    std::shared_ptr<SimulationEngine> make_engine(std::shared_ptr<CommunicatorInterface> link,
                                                  std::shared_ptr<TargetUpdateQueue> queue = nullptr) {
        auto engine = std::make_shared<SimulationEngine>(
            std::move(link), hub, nullptr, std::move(queue),
            [this](double timestamp, int id, double x, double y, double z, const std::string& command) {
                // Runs on the test's own thread, inside tick_for_testing, so the vector needs no
                // lock. The callback holds a pointer to the fixture, so the engine must not be
                // used after the fixture is gone.
                trace.push_back({timestamp, id, x, y, z, command});
            });
        // Calls made between ticks, such as a seek, take their time from here, so they see the
        // same clock as the ticks.
        engine->set_clock_for_testing([this] { return now_s; });
        return engine;
    }
    // Ticks until (and including) tick `last`, as the loop would; returns false when the loop ended.
    bool run_ticks(SimulationEngine& engine, int first, int last) {
        for (int tick = first; tick <= last; ++tick) {
            // The clock is set before the tick so that both show the same time: tick 50 is 50 x
            // 0.02 = 1.0 s. A later range has to continue the numbering, or time would run
            // backwards.
            now_s = tick * SimulationEngine::TICK_INTERVAL_S;
            if (!engine.tick_for_testing(now_s)) return false;
        }
        return true;
    }

    double now_s = 0.0;
    std::shared_ptr<SimulationStateHub> hub = std::make_shared<SimulationStateHub>();
    std::vector<TraceRow> trace;
};

// A level turn of `rate_deg_s` at 500 ft/s: lateral acceleration = speed x turn rate.
Waypoint steady_turn(double duration_s, double rate_deg_s, TurnDirection direction) {
    Waypoint waypoint;
    waypoint.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    waypoint.duration_s = duration_s;
    waypoint.maneuver_speed_fps = 500.0;
    // For 3 degrees per second, 500 x 0.05236 is about 26.2 ft/s², which is about 0.81 g.
    waypoint.lateral_acceleration_g = 500.0 * radians(rate_deg_s) / G_IN_FPS2;
    waypoint.turn_direction = direction;
    return waypoint;
}

// Keeps the order given, which the tests rely on when they index into a document or a send.
std::shared_ptr<Scenario> scenario_of(std::vector<Target> targets) {
    auto scenario = std::make_shared<Scenario>("Test");
    for (auto& target : targets) scenario->add_target(std::move(target));
    return scenario;
}

TEST(HeadingDelta, TakesTheShortWayRound) {
    // The sign gives the direction: 359 to 1 is +2 rather than -358, and 10 to 200 is +190, which
    // becomes -170. An exact half turn comes out as +180, not -180.
    const std::tuple<double, double, double> cases[] = {
        {359.0, 1.0, 2.0}, {1.0, 359.0, -2.0}, {90.0, 80.0, -10.0}, {0.0, 180.0, 180.0}, {10.0, 200.0, -170.0}};
    for (const auto& [start, end, expected] : cases) {
        EXPECT_DOUBLE_EQ(SimulationEngine::_calculate_heading_delta(start, end), expected) << start << " -> " << end;
    }
}

TEST(PredictedTargetTest, ProjectsAlongTheCurrentVelocity) {
    Target target(3, {fly_to(0, 0, 1000), straight(100, 500, 90)}, true, false, true, false, std::nullopt, 2.0, 3.0);
    // One second at 500 ft/s on heading 90 puts the target at y = 500 ft. The half second of
    // projection adds 250 ft, hence 750 below, with x still 0.
    target.update_state(1.0);
    const PredictedTarget predicted(target, 0.5);
    EXPECT_NEAR(predicted._pos_y_ft, 750.0, 1e-9);
    EXPECT_NEAR(predicted._pos_x_ft, 0.0, 1e-9);
    EXPECT_NEAR(predicted.current_azimuth_deg, 90.0, 1e-9);
    EXPECT_NEAR(predicted.current_range_nm, 750.0 / NM_TO_FT, 1e-12);
    EXPECT_EQ(predicted.current_altitude_ft, 1000.0);
    EXPECT_FALSE(predicted.traceable);
    EXPECT_TRUE(predicted.restart);
    EXPECT_EQ(predicted.rcs, 2.0);
    EXPECT_NEAR(target._pos_y_ft, 500.0, 1e-9);  // the target itself did not move
}

TEST(HeadingAfter, EqualsWhatACopyAdvancedTheSameWayShows) {
    Target turning(1, {fly_to(5, 10, 1000, 10.0), steady_turn(20, 4, TurnDirection::RIGHT), straight(5, 400, 45),
                       fly_to(7, 30, 2000, 8.0)});
    // Each round compares first and steps afterwards, so the start times run from 0 to 21.82 s,
    // and the step in a failure message is the one about to be taken. The zero step repeats a
    // start time, and looking 100 s ahead goes well past the 25 s of the turn and the straight leg
    // together.
    for (const double step : {0.3, 0.02, 1.0, 2.5, 0.0, 7.0, 11.0, 30.0}) {
        for (const double ahead : {0.0, 0.01, 0.02, 1.0, 3.3, 100.0}) {
            Target copy = turning;
            // The copy ends on a step of 0.02 s, the same value that heading_after is given: for
            // 1.0 it moves 0.98 and then 0.02. Times up to 0.02 go in one step, as nothing would
            // be left for a first one. The comparison is exact, so the copy has to be split in
            // just this way.
            if (ahead > 0.02) {
                copy.update_state(ahead - 0.02);
                copy.update_state(0.02);
            } else {
                copy.update_state(ahead);
            }
            ASSERT_EQ(turning.heading_after(ahead, 0.02), copy.current_heading_deg) << step << " " << ahead;
        }
        turning.update_state(step);
    }
}

// Both ends are clamped: a negative horizon becomes 0 and 2.5 becomes 1, while a value in between
// is kept as given.
TEST_F(EngineTest, PredictionHorizonIsClampedToOneSecond) {
    auto engine = make_engine(nullptr);
    const std::pair<double, double> cases[] = {{-0.5, 0.0}, {2.5, 1.0}, {0.25, 0.25}};
    for (const auto& [given, stored] : cases) {
        engine->set_prediction_horizon(given);
        EXPECT_EQ(engine->prediction_horizon_s(), stored) << given;
    }
}

TEST_F(EngineTest, SteadyRightTurnSendsItsTurnRate) {
    auto link = std::make_shared<RecordingLink>(/*json=*/true);
    auto engine = make_engine(link);
    engine->load_scenario(scenario_of({Target(1, {fly_to(10, 0, 5000), steady_turn(60, 3, TurnDirection::RIGHT)}),
                                       Target(2, {fly_to(10, 45, 5000), straight(60, 400, 30)})}));
    ASSERT_TRUE(run_ticks(*engine, 1, 50));  // the first update falls on tick 50, one second in

    const auto sends = link->sends();
    ASSERT_EQ(sends.size(), 1u);
    // In JSON mode both targets travel in one command, so the send holds a single string.
    ASSERT_EQ(sends[0].size(), 1u);
    const auto document = Json::parse(sends[0][0]);
    const auto& turning = document["TGTS"][0];
    ASSERT_TRUE(turning.contains("TR"));
    // A right turn raises the heading, yet it is sent with a negative rate: 3 degrees per second
    // to the right gives -3.
    EXPECT_NEAR(turning["TR"].get<double>(), -3.0, 0.05);
    EXPECT_EQ(turning["TD"].get<double>(), 1.0);
    EXPECT_FALSE(document["TGTS"][1].contains("TR"));  // straight flight

    // The trace has a row for each target even though they shared one document, and its command
    // column holds a fixed label instead of the JSON text.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].command, "JSON_BULK_UPDATE");
    EXPECT_EQ(trace[1].target_id, 2);
}

TEST_F(EngineTest, HorizonSendsProjectedStatesButTracesActualOnes) {
    auto link = std::make_shared<RecordingLink>(/*json=*/false);
    auto engine = make_engine(link);
    auto scenario = scenario_of({Target(4, {fly_to(0, 0, 0), straight(60, 500, 90)})});
    engine->load_scenario(scenario);
    engine->set_prediction_horizon(0.5);
    ASSERT_TRUE(run_ticks(*engine, 1, 50));

    const auto& target = *scenario->get_target(4);
    const auto sends = link->sends();
    ASSERT_EQ(sends.size(), 1u);
    // The expected text is rebuilt from the live target, which works because no tick has run since
    // the send at tick 50. The target is then at y = 500 ft and the sent state 250 ft further on.
    EXPECT_EQ(sends[0][0], build_tgtset_from_target_state(PredictedTarget(target, 0.5)));
    // Without this check, the one above could also pass if the projection made no difference to
    // the text.
    EXPECT_NE(sends[0][0], build_tgtset_from_target_state(target));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].y, target._pos_y_ft.load());
}

TEST_F(EngineTest, LegacyModeSendsOneTgtsetPerTargetAndTracesEach) {
    auto link = std::make_shared<RecordingLink>(/*json=*/false);
    auto engine = make_engine(link);
    engine->load_scenario(scenario_of({Target(3, {fly_to(5, 0, 1000), straight(60, 300, 10)}),
                                       Target(1, {fly_to(6, 20, 2000), straight(60, 300, 20)}),
                                       Target(2, {fly_to(7, 40, 3000), straight(60, 300, 30)})}));
    engine->set_update_interval(0.5);
    ASSERT_TRUE(run_ticks(*engine, 1, 50));

    const auto sends = link->sends();
    ASSERT_EQ(sends.size(), 2u);  // at 0.5 s and 1.0 s
    ASSERT_EQ(sends[1].size(), 3u);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The ids come in the order 3, 1, 2 in which the targets were added, not sorted.
    EXPECT_EQ(sends[1][0].rfind("tgtset 3 ", 0), 0u);
    EXPECT_EQ(sends[1][2].rfind("tgtset 2 ", 0), 0u);
    ASSERT_EQ(trace.size(), 6u);
    // Rows 0 to 2 belong to the send at 0.5 s and rows 3 to 5 to the one at 1.0 s, each carrying
    // its own target's command.
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(trace[i].command, sends[1][i - 3]);
    // The hub gets a state on every tick, 50 here, whatever the send interval is.
    EXPECT_EQ(hub->get_target_history(1)->simulated.size(), 50u);
}

TEST_F(EngineTest, ZeroIntervalSendsEveryTickAndClosedLinkSendsNothing) {
    auto link = std::make_shared<RecordingLink>(/*json=*/false);
    auto engine = make_engine(link);
    engine->load_scenario(scenario_of({Target(1, {fly_to(5, 0, 1000), straight(60, 300, 10)})}));
    engine->set_update_interval(0.0);
    ASSERT_TRUE(run_ticks(*engine, 1, 10));
    EXPECT_EQ(link->sends().size(), 10u);

    link->disconnect();
    // A closed link does not end the loop: the ticks go on returning true.
    ASSERT_TRUE(run_ticks(*engine, 11, 20));
    EXPECT_EQ(link->sends().size(), 10u);
    EXPECT_EQ(trace.size(), 10u);  // nothing sent, nothing traced; the hub still records
    EXPECT_EQ(hub->get_target_history(1)->simulated.size(), 20u);
}

TEST_F(EngineTest, AnUpdateWithANumberThatIsNotFiniteIsNotSentAndTheRunGoesOn) {
    auto link = std::make_shared<RecordingLink>(/*json=*/true);
    auto engine = make_engine(link);
    const auto scenario = scenario_of({Target(1, {fly_to(5, 0, 1000), straight(60, 300, 10)}),
                                       Target(2, {fly_to(6, 20, 2000), straight(60, 300, 20)})});
    engine->load_scenario(scenario);
    engine->set_update_interval(0.5);
    ASSERT_TRUE(run_ticks(*engine, 1, 25));
    ASSERT_EQ(link->sends().size(), 1u);

    // The engine never writes the signature values, so this one stays broken until mended.
    testing::LogCapture logs;
    scenario->get_target(2)->rcs = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(run_ticks(*engine, 26, 50));
    // One bad value holds back the whole document, so target 1 is not sent either, although its
    // own numbers are fine.
    EXPECT_EQ(link->sends().size(), 1u);
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Target update not sent: Target 2: rcs is not a finite number"));
    EXPECT_EQ(hub->get_target_history(2)->simulated.size(), 50u) << "the run goes on";

    scenario->get_target(2)->rcs = 5.0;
    ASSERT_TRUE(run_ticks(*engine, 51, 75));
    ASSERT_EQ(link->sends().size(), 2u);
    // The second target of the second send: updates resume by themselves once the value is finite
    // again.
    EXPECT_EQ(Json::parse(link->sends()[1][0])["TGTS"][1]["RCS"], 5.0);
}

TEST_F(EngineTest, PauseDoesNotSimulateThePausedTime) {
    auto engine = make_engine(nullptr);
    auto scenario = scenario_of({Target(1, {fly_to(0, 0, 0), straight(600, 100, 0)})});
    engine->load_scenario(scenario);
    ASSERT_TRUE(run_ticks(*engine, 1, 50));
    EXPECT_NEAR(scenario->get_target(1)->_sim_time_s, 1.0, 1e-9);

    engine->pause();
    // 500 ticks of 0.02 s each. They return true, so a paused loop keeps running without moving
    // the target.
    ASSERT_TRUE(run_ticks(*engine, 51, 550));  // ten seconds paused
    EXPECT_NEAR(scenario->get_target(1)->_sim_time_s, 1.0, 1e-9);
    engine->resume();
    ASSERT_TRUE(run_ticks(*engine, 551, 551));
    // The first tick after the pause adds its own 0.02 s alone. Had the engine measured from its
    // last tick before the pause, the time would be about 11.02 s.
    EXPECT_NEAR(scenario->get_target(1)->_sim_time_s, 1.02, 1e-9);
}

TEST_F(EngineTest, TimeMultiplierScalesTheAdvance) {
    auto engine = make_engine(nullptr);
    auto scenario = scenario_of({Target(1, {fly_to(0, 0, 0), straight(600, 100, 0)})});
    engine->load_scenario(scenario);
    engine->set_time_multiplier(4.0);
    ASSERT_TRUE(run_ticks(*engine, 1, 50));
    // 50 ticks x 0.02 s x 4 gives 4 s of simulated time in one second of clock time.
    EXPECT_NEAR(scenario->get_target(1)->_sim_time_s, 4.0, 1e-9);
}

TEST_F(EngineTest, NaturalEndLeavesWithoutAFinalSend) {
    auto link = std::make_shared<RecordingLink>(/*json=*/false);
    auto engine = make_engine(link);
    engine->set_update_interval(0.0);
    engine->load_scenario(scenario_of({Target(1, {fly_to(0, 0, 0), straight(0.09, 100, 0)})}));
    // Tick 4 is at 0.08 s, still within the 0.09 s leg, while tick 5 is at 0.10 s and beyond it.
    EXPECT_TRUE(run_ticks(*engine, 1, 4));
    EXPECT_FALSE(run_ticks(*engine, 5, 5));  // past 0.09 s: the target ends on this tick
    EXPECT_EQ(link->sends().size(), 4u);
    // The tick on which the scenario ends is neither sent nor recorded, so both counts stop at 4.
    EXPECT_EQ(hub->get_target_history(1)->simulated.size(), 4u);
}

TEST_F(EngineTest, PreviewQueueGetsActiveTargetsPerUpdateAndAllTargetsOnSeek) {
    auto queue = std::make_shared<TargetUpdateQueue>(16);
    auto engine = make_engine(nullptr, queue);
    auto scenario = scenario_of(
        {Target(1, {fly_to(0, 0, 0), straight(1.5, 100, 0)}), Target(2, {fly_to(1, 0, 0), straight(60, 100, 0)})});
    engine->load_scenario(scenario);
    ASSERT_TRUE(run_ticks(*engine, 1, 100));
    // The default interval of one second gives updates at ticks 50 and 100. Both are taken out
    // below, so the next entry has to come from the seek.
    ASSERT_EQ(queue->size(), 2u);
    EXPECT_EQ(queue->try_get()->size(), 2u);  // at 1 s both fly
    EXPECT_EQ(queue->try_get()->size(), 1u);  // at 2 s target 1 has finished

    // The seek queues its snapshot itself, with no tick in between. Target 1 is included but not
    // revived, even though 0.5 s lies before its end at 1.5 s.
    engine->set_simulation_time(0.5);
    const auto after_seek = queue->try_get();
    ASSERT_TRUE(after_seek.has_value());
    EXPECT_EQ(after_seek->size(), 2u);
    // It starts 1 NM out and flies 0.5 s x 100 ft/s = 50 ft further along x.
    EXPECT_NEAR(scenario->get_target(2)->_pos_x_ft, NM_TO_FT + 50.0, 1e-6);
    EXPECT_FALSE(scenario->get_target(1)->active);  // a finished target stays where it ended
}

TEST_F(EngineTest, SeekIsNotCountedAsElapsedTime) {
    auto engine = make_engine(nullptr);
    auto scenario = scenario_of({Target(1, {fly_to(0, 0, 0), straight(600, 100, 0)})});
    engine->load_scenario(scenario);
    ASSERT_TRUE(run_ticks(*engine, 1, 50));
    // The last tick was at 1.0 s. The seek has to restart the measuring of elapsed time at 30.0,
    // or the next tick would add 29.02 s instead of 0.02 s.
    now_s = 30.0;  // the seek happens late, after a long pause of the loop
    engine->set_simulation_time(100.0);
    ASSERT_TRUE(engine->tick_for_testing(30.02));
    EXPECT_NEAR(scenario->get_target(1)->_sim_time_s, 100.02, 1e-9);
}

// The real thread: running from start on, ending by itself when the scenario ends, and a stop.
TEST(EngineThread, RunsUntilTheScenarioEndsOrItIsStopped) {
    auto link = std::make_shared<RecordingLink>(false);
    SimulationEngine short_run(link, nullptr, nullptr, nullptr,
                               [](double, int, double, double, double, const std::string&) {});
    auto brief = std::make_shared<Scenario>("Brief");
    brief->add_target(Target(1, {fly_to(0, 0, 0), straight(0.2, 100, 0)}));
    short_run.load_scenario(brief);
    short_run.start();
    EXPECT_TRUE(short_run.is_running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns an engine that never ends into a failed check instead of a hanging test.
    while (short_run.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(short_run.is_running());
    EXPECT_TRUE(brief->is_finished());

    SimulationEngine long_run(link, nullptr, nullptr, nullptr,
                              [](double, int, double, double, double, const std::string&) {});
    auto endless = std::make_shared<Scenario>("Endless");
    // An hour-long leg, so that within this test the run ends through stop and not by itself.
    endless->add_target(Target(1, {fly_to(0, 0, 0), straight(3600, 100, 0)}));
    long_run.load_scenario(endless);
    long_run.start();
    // Stopped once it has advanced at all, however late a loaded machine lets its thread run.
    const auto advanced_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (endless->get_target(1)->_sim_time_s <= 0.0 && std::chrono::steady_clock::now() < advanced_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    long_run.stop();
    EXPECT_FALSE(long_run.is_running());
    EXPECT_GT(endless->get_target(1)->_sim_time_s, 0.0);
}

TEST(CommunicatorBase, SendCommandsIsNotImplementedUnlessALinkProvidesIt) {
    // Overrides just enough to be instantiated, so the checks below see the base class's own
    // defaults.
    class BareLink final : public CommunicatorInterface {
    public:
        bool connect(const nlohmann::ordered_json&) override { return true; }
        void disconnect() override {}
        bool is_open() const override { return true; }
        bool send_scenario(const Scenario&) override { return true; }
    };
    BareLink link;
    // A link that cannot send commands reports it by throwing, so a missing override does not pass
    // for a successful send.
    EXPECT_THROW(link.send_commands({"pause"}), NotImplementedError);
    EXPECT_FALSE(link._use_json_protocol());
    EXPECT_FALSE(link.carries_radar_reports());
    EXPECT_EQ(link.add_connection_state_callback([](bool) {}), 0u);

    // Without the JSON capability the engine takes the legacy path.
    SimulationEngine engine(std::make_shared<BareLink>(), nullptr, nullptr, nullptr,
                            [](double, int, double, double, double, const std::string&) {});
    // The protocol choice follows the link and can be read right after construction, before a
    // scenario is loaded or the engine started.
    EXPECT_FALSE(engine.use_json_protocol());
}

}  // namespace
}  // namespace rts
