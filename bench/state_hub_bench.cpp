// Cost of the state hub's hot paths while another thread works on the same lock: the engine's 33
// appends of one tick and the GUI's copy of one full history. Argument "router": 0 alone, 1 with a
// router-like thread writing real states and reading histories flat out beside them (far harsher
// than any radar), 2 with that thread paced at one status packet per millisecond (still some 20
// times a real radar's report rate).
#include "analysis/simulation_state_hub.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

constexpr int TARGET_COUNT = 33;
constexpr int RADAR_SLOTS = 32;
constexpr double TICK_S = 1.0 / 50.0;

// Every ring full, so each history read copies history_size entries of each kind.
void fill(rts::SimulationStateHub& hub) {
    for (int i = 0; i < hub.history_size(); ++i) {
        for (int id = 0; id < TARGET_COUNT; ++id) {
            hub.add_simulated_state(id, i * TICK_S, {1.0 * i, 2.0 * id, 3.0, 4.0, 5.0});
            if (id < RADAR_SLOTS) hub.add_real_state(id, i * TICK_S, {1.0 * i, 2.0 * id, 3.0});
        }
    }
}

// The router's worker on its own thread, one status packet after another: the packet, all 32 real
// states with their headings, then a history read as the GUI would do.
class BackgroundRouter {
public:
    enum Mode : int { NONE = 0, FLAT_OUT = 1, PACED = 2 };

    BackgroundRouter(rts::SimulationStateHub& hub, std::int64_t mode) {
        if (mode == FLAT_OUT) thread_ = std::thread([this, &hub] { run(hub, std::chrono::microseconds(0)); });
        if (mode == PACED) thread_ = std::thread([this, &hub] { run(hub, std::chrono::microseconds(1000)); });
    }
    ~BackgroundRouter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    BackgroundRouter(const BackgroundRouter&) = delete;
    BackgroundRouter& operator=(const BackgroundRouter&) = delete;

    long packets() const { return packets_; }

private:
    void run(rts::SimulationStateHub& hub, std::chrono::microseconds period) {
        double t = 0.0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (period.count() > 0) {
                next += period;
                std::this_thread::sleep_until(next);
            }
            t += 0.001;
            hub.add_real_packet(t);
            for (int slot = 0; slot < RADAR_SLOTS; ++slot) {
                hub.add_real_state(slot, t, {t, 1.0 * slot, 3.0});
                hub.set_real_heading(slot, 10.0 * slot, 0.1 * slot);
            }
            benchmark::DoNotOptimize(hub.get_target_history(static_cast<int>(packets_ % TARGET_COUNT)));
            ++packets_;
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> packets_{0};
    std::thread thread_;
};

void report(benchmark::State& state, const BackgroundRouter& router, double ops_per_iteration) {
    // Seconds per hub operation, shown with an SI prefix (e.g. 95n = 95 ns).
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(state.iterations()) * ops_per_iteration,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["router_pkts"] = static_cast<double>(router.packets());
}

// One engine tick (33 appends) and the GUI's read of one target's history.
void BM_EngineTickAndHistoryRead(benchmark::State& state) {
    rts::SimulationStateHub hub;
    fill(hub);
    BackgroundRouter router(hub, state.range(0));
    double t = 100.0;
    int read_id = 0;
    for (auto _ : state) {
        t += TICK_S;
        for (int id = 0; id < TARGET_COUNT; ++id) hub.add_simulated_state(id, t, {t, 2.0 * id, 3.0, 4.0, 5.0});
        benchmark::DoNotOptimize(hub.get_target_history(read_id));
        read_id = (read_id + 1) % TARGET_COUNT;
    }
    report(state, router, TARGET_COUNT + 1);
}
BENCHMARK(BM_EngineTickAndHistoryRead)->ArgName("router")->DenseRange(0, 2)->UseRealTime();

void BM_AddSimulatedState(benchmark::State& state) {
    rts::SimulationStateHub hub;
    fill(hub);
    BackgroundRouter router(hub, state.range(0));
    double t = 100.0;
    int id = 0;
    for (auto _ : state) {
        t += TICK_S;
        hub.add_simulated_state(id, t, {t, 2.0, 3.0, 4.0, 5.0});
        id = (id + 1) % TARGET_COUNT;
    }
    report(state, router, 1);
}
BENCHMARK(BM_AddSimulatedState)->ArgName("router")->DenseRange(0, 2)->UseRealTime();

// A full history: 200 simulated and 200 real entries copied out.
void BM_GetTargetHistory(benchmark::State& state) {
    rts::SimulationStateHub hub;
    fill(hub);
    BackgroundRouter router(hub, state.range(0));
    int id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hub.get_target_history(id));
        id = (id + 1) % RADAR_SLOTS;
    }
    report(state, router, 1);
}
BENCHMARK(BM_GetTargetHistory)->ArgName("router")->DenseRange(0, 2)->UseRealTime();

}  // namespace
