// What the payload router's worker spends on one RIS status packet with 32 live targets during a
// recorded run: parse, ownship placement, clock model, hub and archive writes, listeners. Each
// packet is timed on its own so the figures are a distribution (median, 99th percentile, maximum)
// rather than only a mean: a radar at 20 Hz tolerates an average, not a slow tail.
//
// Two paces: flat out, where the archive's background writers fall behind and their queues grow
// for the whole run (the tail then holds the cost of that growth), and 2 kHz, a hundred times a
// radar's rate, where they keep up as they do in a live run.
//
// The first second of packets is timed apart ("first_s_*"): a run's first rows go to storage never
// touched before, and at 2 kHz the page faults of filling it are a fifth of that second's packets.
// A radar at 20 Hz spreads the same faults over its first minutes; the figures of the steady run
// after it are the ones that describe the feed.
#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_header.hpp"
#include "utils/csv_logger.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PACKETS_PER_ROUND = 2000;
// One second at 2 kHz.
constexpr int FIRST_SECOND_PACKETS = 2000;

std::vector<std::uint8_t> ris_datagram(std::uint32_t timetag, float step) {
    rts::SfpRisStatusPayload payload;
    payload.scenario.timetag = timetag;
    payload.scenario.latitude = 44.5F + step * 1e-5F;
    payload.scenario.longitude = 8.9F;
    payload.scenario.true_heading = 0.3F;
    for (std::size_t slot = 0; slot < rts::DSP_RIS_MAX_TGT; ++slot) {
        const float offset = static_cast<float>(slot) * 900.0F;
        payload.tgt[slot] = rts::RisTarget{1, 1.2F, 5000.0F + offset + step, -3000.0F + offset, 6000.0F, {}};
    }
    auto datagram = rts::make_single_fragment_header(rts::SFP_FLOW_RIS, 0, rts::SfpRisStatusPayload::size()).to_bytes();
    const auto bytes = payload.to_bytes();
    datagram.insert(datagram.end(), bytes.begin(), bytes.end());
    return datagram;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void ris_packet_processing(benchmark::State& state, double pace_hz) {
    const fs::path folder = fs::temp_directory_path() / ("rts_router_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(folder);

    auto hub = std::make_shared<rts::SimulationStateHub>();
    hub->set_simulation_origin({{"latitude", 44.5}, {"longitude", 8.9}, {"position_xy_ft", {0.0, 0.0}}});
    rts::DebugPayloadRouter router(hub, (folder / "persist").string());
    router.shutdown();
    router.add_ris_target_listener(
        [](const std::vector<rts::RealTargetRecord>& records) { benchmark::DoNotOptimize(records.size()); });
    rts::Scenario scenario("Bench");
    router.set_archive(std::make_shared<rts::SimulationArchive>(scenario));

    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int i = 0; i < 64; ++i)
        datagrams.push_back(ris_datagram(static_cast<std::uint32_t>(i * 50), static_cast<float>(i)));
    // The 64 reports come round again; each must carry a newer time tag than the last, or the
    // router would refuse it as a replay and the figure would be of the refusal.
    constexpr std::size_t TIMETAG_OFFSET = rts::SFPHeader::size() + rts::SfpRisStatusPayload::SCENARIO_OFFSET;
    std::uint32_t timetag = 0;

    double reception_s = 1000.0;
    std::size_t next = 0;
    const auto paced_start = Clock::now();
    std::uint64_t packets = 0;
    const auto process_next = [&](std::vector<double>& times_us) {
        if (pace_hz > 0.0) {
            std::this_thread::sleep_until(paced_start +
                                          std::chrono::duration<double>(static_cast<double>(packets) / pace_hz));
        }
        ++packets;
        auto& datagram = datagrams[next++ % datagrams.size()];
        timetag += 50;
        for (std::size_t byte = 0; byte < 4; ++byte) {
            datagram[TIMETAG_OFFSET + byte] = static_cast<std::uint8_t>(timetag >> (8 * byte));
        }
        const auto start = Clock::now();
        router.process_for_testing(datagram, reception_s += 0.05);
        times_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    };

    std::vector<double> first_second_us;
    std::vector<double> packet_us;
    // Reserved up front: the bench's own appends must not fault in pages between two packets.
    first_second_us.reserve(FIRST_SECOND_PACKETS);
    packet_us.reserve(static_cast<std::size_t>(state.max_iterations) * PACKETS_PER_ROUND);
    for (int i = 0; i < FIRST_SECOND_PACKETS && pace_hz > 0.0; ++i) process_next(first_second_us);
    for (auto _ : state) {
        for (int i = 0; i < PACKETS_PER_ROUND; ++i) process_next(packet_us);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(packet_us.size()));
    state.counters["median_us"] = percentile(packet_us, 0.5);
    state.counters["p99_us"] = percentile(packet_us, 0.99);
    state.counters["max_us"] = percentile(packet_us, 1.0);
    if (!first_second_us.empty()) {
        state.counters["first_s_p99_us"] = percentile(first_second_us, 0.99);
        state.counters["first_s_max_us"] = percentile(first_second_us, 1.0);
    }

    router.set_archive(nullptr);
    rts::flush_all_csv_buffers();
    fs::current_path(saved_cwd);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
void BM_RisPacketProcessing(benchmark::State& state) { ris_packet_processing(state, 0.0); }
BENCHMARK(BM_RisPacketProcessing)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RisPacketProcessingAt2kHz(benchmark::State& state) { ris_packet_processing(state, 2000.0); }
BENCHMARK(BM_RisPacketProcessingAt2kHz)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
