#include "analysis/simulation_state_hub.hpp"
#include "core/commands/command_builder.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/units.hpp"
#include "support/recording_link.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

struct Position {
    double x_ft;
    double y_ft;
    double z_ft;
};

// The run's archive as the engine sees it. At the `hold_at`-th state it holds the engine's thread,
// which has then advanced its targets for the tick, and lets another thread seek meanwhile.
class SeekingRecorder final : public SimulatedTrailRecorder {
public:
    explicit SeekingRecorder(std::size_t hold_at) : hold_at_(hold_at) {}

    void add_simulated_state(int /*target_id*/, double /*timestamp*/, double x_ft, double y_ft, double z_ft) override {
        std::unique_lock lock(mutex_);
        states_.push_back({x_ft, y_ft, z_ft});
        if (states_.size() != hold_at_) return;
        seek_asked_ = true;
        changed_.notify_all();
        // Bounded: an engine that kept its lock here would keep the seek out for good.
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return seek_done_; });
    }

    // On the other thread: waits until the engine is held, then seeks it.
    bool seek_when_held(SimulationEngine& engine, double time_s) {
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return seek_asked_; })) return false;
        }
        engine.set_simulation_time(time_s);
        std::lock_guard lock(mutex_);
        seek_done_ = true;
        changed_.notify_all();
        return true;
    }

    std::vector<Position> states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }

private:
    const std::size_t hold_at_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Position> states_;
    bool seek_asked_ = false;
    bool seek_done_ = false;
};

// A seek that comes while a tick is under way takes effect after it: the tick records, traces and
// sends the state it advanced to, and the radar is never told the seek's jump as a heading.
TEST(SimulationEngineConcurrency, ASeekDuringATickTakesEffectAfterIt) {
    constexpr std::size_t HOLD_AT_TICK = 5;
    auto link = std::make_shared<testing::RecordingLink>(/*json=*/true);
    auto recorder = std::make_shared<SeekingRecorder>(HOLD_AT_TICK);
    std::mutex trace_mutex;
    std::vector<Position> traced;
    SimulationEngine engine(link, nullptr, recorder, nullptr,
                            [&](double, int, double x, double y, double z, const std::string&) {
                                std::lock_guard lock(trace_mutex);
                                traced.push_back({x, y, z});
                            });
    // One target flying a straight leg: its heading is the same wherever it is on it.
    constexpr double LEG_HEADING_DEG = 90.0;
    auto scenario = std::make_shared<Scenario>("Seek");
    scenario->add_target(
        Target(1, {testing::fly_to(10.0, 0.0, 5000.0), testing::straight(600.0, 300.0, LEG_HEADING_DEG)}));
    engine.load_scenario(scenario);
    engine.set_update_interval(0.0);  // every tick sends
    // Far along the leg, so that the seek below jumps back, against the flight.
    engine.set_simulation_time(300.0);
    engine.start();

    bool seeked = false;
    std::thread gui([&] { seeked = recorder->seek_when_held(engine, 100.0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (link->sends().size() < HOLD_AT_TICK + 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.stop();
    gui.join();
    ASSERT_TRUE(seeked);

    // One target, a send every tick: the k-th state, trace row and send all come from tick k.
    const auto states = recorder->states();
    const auto sends = link->sends();
    std::vector<Position> trace_rows;
    {
        std::lock_guard lock(trace_mutex);
        trace_rows = traced;
    }
    const std::size_t ticks = std::min({states.size(), trace_rows.size(), sends.size()});
    ASSERT_GE(ticks, HOLD_AT_TICK + 2);
    for (std::size_t k = 0; k < ticks; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(trace_rows[k].x_ft, states[k].x_ft);
        EXPECT_EQ(trace_rows[k].y_ft, states[k].y_ft);
        EXPECT_EQ(trace_rows[k].z_ft, states[k].z_ft);
        ASSERT_EQ(sends[k].size(), 1U);
        const auto document = nlohmann::ordered_json::parse(sends[k][0]);
        const auto& sent = document["TGTS"][0];
        EXPECT_NEAR(sent["H"].get<double>(), LEG_HEADING_DEG, 1e-6);
        const double range_m = std::hypot(states[k].x_ft, states[k].y_ft) / NM_TO_FT * NM_TO_M;
        EXPECT_NEAR(sent["R"].get<double>(), range_m, 1e-6 * range_m);
    }
    // The seek did happen: the tick after the held one flies on from 100 s, about 60 000 ft back.
    const double held_x = states[HOLD_AT_TICK - 1].x_ft;
    const double held_y = states[HOLD_AT_TICK - 1].y_ft;
    const double jump_ft = std::hypot(states[HOLD_AT_TICK].x_ft - held_x, states[HOLD_AT_TICK].y_ft - held_y);
    EXPECT_NEAR(jump_ft, 200.0 * 300.0, 3000.0);
}

}  // namespace
}  // namespace rts
