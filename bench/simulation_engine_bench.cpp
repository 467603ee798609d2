// Cost of one engine tick with a full house of 33 active targets: the plain tick (advance, hub),
// and ticks that also carry an update to the radar in each dialect.
#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/models.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A link that takes every send and keeps nothing: what is measured is the engine's own work.
class DiscardingLink final : public rts::CommunicatorInterface {
public:
    explicit DiscardingLink(bool json) : json_(json) {}
    bool connect(const nlohmann::ordered_json&) override { return true; }
    void disconnect() override {}
    bool is_open() const override { return true; }
    bool send_scenario(const rts::Scenario&) override { return true; }
    bool send_commands(const std::vector<std::string>& commands) override {
        benchmark::DoNotOptimize(commands.data());
        return true;
    }
    bool _use_json_protocol() const override { return json_; }

private:
    bool json_;
};

std::shared_ptr<rts::Scenario> weaving_scenario() {
    auto scenario = std::make_shared<rts::Scenario>("Bench");
    for (int id = 0; id <= rts::MAX_TARGET_ID; ++id) {
        rts::Waypoint start;
        start.maneuver_type = rts::ManeuverType::FLY_TO_POINT;
        start.target_range_nm = 20.0 + id;
        start.target_azimuth_deg = id * 10.0 - 160.0;
        start.target_altitude_ft = 10000.0;
        rts::Waypoint turn;
        turn.maneuver_type = rts::ManeuverType::DYNAMIC_MANEUVER;
        turn.duration_s = 3600.0;
        turn.maneuver_speed_fps = 400.0;
        turn.lateral_acceleration_g = 0.5;
        scenario->add_target(rts::Target(id, {start, turn}));
    }
    return scenario;
}

// mode: 0 = no update (interval of a day), 1 = an update in the JSON dialect every tick, 2 = legacy.
void run_ticks(benchmark::State& state, int mode) {
    std::shared_ptr<rts::CommunicatorInterface> link;
    if (mode > 0) link = std::make_shared<DiscardingLink>(mode == 1);
    rts::SimulationEngine engine(link, std::make_shared<rts::SimulationStateHub>(), nullptr, nullptr,
                                 [](double, int, double, double, double, const std::string&) {});
    double now_s = 0.0;
    engine.set_clock_for_testing([&now_s] { return now_s; });
    engine.set_update_interval(mode > 0 ? 0.0 : 86400.0);
    engine.load_scenario(weaving_scenario());
    for (auto _ : state) {
        now_s += rts::SimulationEngine::TICK_INTERVAL_S;
        if (!engine.tick_for_testing(now_s)) state.SkipWithError("scenario ended");
    }
    state.counters["targets"] = rts::MAX_TARGET_ID + 1;
}

void BM_EngineTickNoUpdate(benchmark::State& state) {
    run_ticks(state, 0);
}
void BM_EngineTickWithJsonUpdate(benchmark::State& state) {
    run_ticks(state, 1);
}
void BM_EngineTickWithLegacyUpdate(benchmark::State& state) {
    run_ticks(state, 2);
}
BENCHMARK(BM_EngineTickNoUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTickWithJsonUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTickWithLegacyUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
