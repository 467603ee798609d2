// Cost of one engine tick for a full house of targets on long dense paths.
#include "core/model/models.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int TARGET_COUNT = 33;
constexpr double TICK_S = 1.0 / 50.0;
constexpr double HOUR_S = 3600.0;

// One hour of gentle weaving: about 36,000 path vertices per target.
std::vector<std::shared_ptr<rts::Target>> hour_long_targets() {
    std::vector<std::shared_ptr<rts::Target>> targets;
    for (int id = 0; id < TARGET_COUNT; ++id) {
        rts::Waypoint start;
        start.maneuver_type = rts::ManeuverType::FLY_TO_POINT;
        start.target_range_nm = 20.0 + id;
        start.target_azimuth_deg = id * 10.0 - 160.0;
        start.target_altitude_ft = 10000.0;
        start.target_velocity_fps = 400.0;
        rts::Waypoint weave;
        weave.maneuver_type = rts::ManeuverType::DYNAMIC_MANEUVER;
        weave.duration_s = HOUR_S;
        weave.maneuver_speed_fps = 400.0;
        weave.lateral_acceleration_g = 0.05;
        weave.turn_direction = id % 2 == 0 ? rts::TurnDirection::LEFT : rts::TurnDirection::RIGHT;
        targets.push_back(std::make_shared<rts::Target>(id, std::vector<rts::Waypoint>{start, weave}));
    }
    return targets;
}

// The engine's view: every target advanced by one 50 Hz tick. Targets that reach the end of their
// hour are reset outside the timed region.
void BM_TickAllTargets(benchmark::State& state) {
    auto targets = hour_long_targets();
    for (auto _ : state) {
        for (const auto& target : targets) target->update_state(TICK_S);
        if (!targets.front()->active) {
            state.PauseTiming();
            for (const auto& target : targets) target->reset_simulation();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(targets.back()->_pos_x_ft.load());
    }
    state.counters["targets"] = TARGET_COUNT;
    state.counters["vertices_per_target"] = static_cast<double>(targets.front()->_path.size());
}
BENCHMARK(BM_TickAllTargets)->Unit(benchmark::kMicrosecond);

// For comparison: the segment search of the same tick done as a scan from the path's start, at
// times spread over the whole hour (the cost grows with the time already flown).
void BM_TickSegmentScanFromStart(benchmark::State& state) {
    const auto targets = hour_long_targets();
    double t = 0.0;
    for (auto _ : state) {
        t = std::fmod(t + 7.77, HOUR_S);
        for (const auto& target : targets) benchmark::DoNotOptimize(rts::find_path_segment(target->_path, t, 0));
    }
}
BENCHMARK(BM_TickSegmentScanFromStart)->Unit(benchmark::kMicrosecond);

void BM_ResetHourLongTarget(benchmark::State& state) {
    auto targets = hour_long_targets();
    for (auto _ : state) targets.front()->reset_simulation();
}
BENCHMARK(BM_ResetHourLongTarget)->Unit(benchmark::kMillisecond);

}  // namespace
