// Recording and saving a one-hour live run: 33 simulated targets at the engine's 50 Hz, 32 radar
// tracks with their ownship sample and latency sample at 20 Hz, recorded 100 times faster than
// live. Reported: the save's time (the benchmark's time), the archive file's size, the process's
// peak resident memory, and the save time over the time one plain buffered write of the same
// number of bytes takes on the same disk. Runs once: the point is the size of one real save, not a
// statistic over many.
//
// And the router's share of each radar packet while an archive is attached: 32 real states, the
// ownship sample and a latency sample, timed per packet while an engine-like thread adds its
// simulated states and the background writers do their work. Reported as a distribution (median,
// 99th percentile, maximum), since a real-time path is judged by its worst packets, next to the
// same distribution for a packet that does next to nothing: the floor the machine itself sets.
#include "analysis/simulation_archive.hpp"
#include "core/model/target.hpp"
#include "core/model/waypoint.hpp"
#include "utils/csv_logger.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A fresh folder, made the working folder for one benchmark (the archive writes relative to it) and
// removed again afterwards.
class TemporaryWorkingFolder {
public:
    explicit TemporaryWorkingFolder(const std::string& prefix) {
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        saved_cwd_ = fs::current_path();
        fs::current_path(folder_);
    }
    ~TemporaryWorkingFolder() {
        if (folder_.empty()) return;
        fs::current_path(saved_cwd_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    TemporaryWorkingFolder(const TemporaryWorkingFolder&) = delete;
    TemporaryWorkingFolder& operator=(const TemporaryWorkingFolder&) = delete;
    bool made() const { return !folder_.empty(); }
    const fs::path& path() const { return folder_; }

private:
    fs::path folder_;
    fs::path saved_cwd_;
};

constexpr double RUN_S = 3600.0;
constexpr int SIMULATED_TARGETS = 33;
constexpr int ENGINE_HZ = 50;
constexpr int REAL_TARGETS = 32;
constexpr int ROUTER_HZ = 20;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

rts::Scenario one_hour_scenario() {
    rts::Scenario scenario("One hour, 33 targets");
    for (int id = 0; id < SIMULATED_TARGETS; ++id) {
        rts::Waypoint waypoint;
        waypoint.maneuver_type = rts::ManeuverType::FLY_TO_POINT;
        waypoint.target_range_nm = 5.0 + id;
        waypoint.target_azimuth_deg = id * 10.0 - 160.0;
        waypoint.target_altitude_ft = 1000.0 * (id + 1);
        waypoint.duration_s = RUN_S;
        scenario.add_target(rts::Target(id, {waypoint}));
    }
    return scenario;
}

// The run in time order, on one thread: every engine tick, and a status packet every 2.5 ticks,
// RECORDING_SPEEDUP times faster than a live run. The archive's intake and the trace writer do
// their work on threads of their own, a little behind the adds; a loop that went through the hour
// as fast as it can would leave them far behind, holding much of the hour in their queues, and
// the memory figures would tell of that backlog instead of the run.
constexpr double RECORDING_SPEEDUP = 100.0;

void record_one_hour(rts::SimulationArchive& archive) {
    const double start_s = 12345.678;
    const int ticks = static_cast<int>(RUN_S * ENGINE_HZ);
    const auto recording_start = Clock::now();
    int packet = 0;
    for (int tick = 0; tick < ticks; ++tick) {
        if (tick % ENGINE_HZ == 0) {
            const std::chrono::duration<double> run_time(tick / static_cast<double>(ENGINE_HZ) / RECORDING_SPEEDUP);
            std::this_thread::sleep_until(recording_start + std::chrono::duration_cast<Clock::duration>(run_time));
        }
        const double t = start_s + tick / static_cast<double>(ENGINE_HZ);
        for (int id = 0; id < SIMULATED_TARGETS; ++id) {
            archive.add_simulated_state(id, t, 1000.0 + 251.37 * (t - start_s) + id,
                                        -3000.25 + 17.1 * id * (t - start_s), 1000.0 * (id + 1));
        }
        while (packet * ENGINE_HZ < tick * ROUTER_HZ) {
            const double packet_t = start_s + packet / static_cast<double>(ROUTER_HZ) + 0.0173;
            archive.add_ownship_state(nlohmann::ordered_json{{"timestamp", packet_t},
                                                             {"position_xy_ft", {12.5 * packet, -3.25 * packet}},
                                                             {"altitude_ft", 1500.0},
                                                             {"velocity_xy_fps", {250.0, -65.0}},
                                                             {"heading_deg", 345.4},
                                                             {"latitude", 44.4056 + packet * 1e-6},
                                                             {"longitude", 8.9463 - packet * 1e-6}});
            for (int id = 0; id < REAL_TARGETS; ++id) {
                archive.add_real_state(id, packet_t, 1003.7 + 251.37 * (packet_t - start_s) + id,
                                       -2998.1 + 17.1 * id * (packet_t - start_s), 1000.0 * (id + 1) + 12.5);
            }
            archive.add_latency_sample(packet_t, 35.0 + (packet % 17) * 0.25);
            ++packet;
        }
    }
}

// The same number of bytes through one buffered stream, synced like the archive file.
double plain_buffered_write_s(const fs::path& path, std::uintmax_t bytes) {
    const std::vector<char> block(std::size_t{1} << 20, 'x');
    const auto start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0.0;
    for (std::uintmax_t left = bytes; left > 0;) {
        const std::size_t chunk = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        std::fwrite(block.data(), 1, chunk, file);
        left -= chunk;
    }
    std::fflush(file);
    ::fsync(fileno(file));
    std::fclose(file);
    return seconds_since(start);
}

void BM_SaveOneHourRun(benchmark::State& state) {
    const TemporaryWorkingFolder folder("rts-archive-bench");
    if (!folder.made()) {
        state.SkipWithError("no temporary folder");
        return;
    }

    for (auto _ : state) {
        const rts::Scenario scenario = one_hour_scenario();
        rts::SimulationArchive archive(scenario);
        const auto record_start = Clock::now();
        record_one_hour(archive);
        const double record_s = seconds_since(record_start);
        const double peak_before_save_mb = peak_resident_mb();

        std::string path;
        const auto save_start = Clock::now();
        {
            // The save's four lines would land in the middle of the benchmark table.
            std::cout.setstate(std::ios::failbit);
            path = archive.save(nullptr);
            std::cout.clear();
        }
        const double save_s = seconds_since(save_start);
        state.SetIterationTime(save_s);
        if (path.empty()) {
            state.SkipWithError("save failed");
            break;
        }
        const double peak_mb = peak_resident_mb();
        const auto archive_bytes = fs::file_size(path);
        const double plain_s = plain_buffered_write_s(folder.path() / "plain.bin", archive_bytes);

        state.counters["record_s"] = record_s;
        state.counters["save_s"] = save_s;
        state.counters["archive_MB"] = static_cast<double>(archive_bytes) / 1e6;
        state.counters["peak_rss_before_save_MB"] = peak_before_save_mb;
        state.counters["peak_rss_MB"] = peak_mb;
        state.counters["plain_write_s"] = plain_s;
        state.counters["save_per_plain_write"] = plain_s > 0 ? save_s / plain_s : 0.0;
    }
}

BENCHMARK(BM_SaveOneHourRun)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Packets and engine ticks come 10 times faster than in a live run (5 ms and 2 ms apart instead
// of 50 ms and 20 ms), so that 20 seconds give thousands of packets while the background writers
// still have only a few per cent of a core to do; faster still, their work would crowd the packet
// path off a 2-core machine and the figures would say more about the machine than the path.
constexpr int TIMED_PACKETS = 4000;
constexpr auto PACKET_PERIOD = std::chrono::milliseconds(5);
constexpr auto ENGINE_TICK_PERIOD = std::chrono::milliseconds(2);

double percentile_us(const std::vector<double>& sorted_us, double fraction) {
    if (sorted_us.empty()) return 0.0;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted_us.size() - 1) + 0.5);
    return sorted_us[std::min(index, sorted_us.size() - 1)];
}

// Times `packet(n)` for TIMED_PACKETS packets, PACKET_PERIOD apart, and reports the distribution.
// The benchmark's own time is the 99th percentile.
template <typename Packet>
void time_packets(benchmark::State& state, Packet packet) {
    std::vector<double> packet_us;
    packet_us.reserve(TIMED_PACKETS);
    auto next = Clock::now();
    for (int n = 0; n < TIMED_PACKETS; ++n) {
        packet_us.push_back(packet(n));
        next += PACKET_PERIOD;
        std::this_thread::sleep_until(next);
    }
    std::sort(packet_us.begin(), packet_us.end());
    state.counters["packets"] = static_cast<double>(packet_us.size());
    state.counters["median_us"] = percentile_us(packet_us, 0.5);
    state.counters["p99_us"] = percentile_us(packet_us, 0.99);
    state.counters["p999_us"] = percentile_us(packet_us, 0.999);
    state.counters["max_us"] = packet_us.back();
    state.SetIterationTime(percentile_us(packet_us, 0.99) * 1e-6);
}

double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_PerPacketWithArchiveAttached(benchmark::State& state) {
    const TemporaryWorkingFolder folder("rts-archive-packet-bench");
    if (!folder.made()) {
        state.SkipWithError("no temporary folder");
        return;
    }

    for (auto _ : state) {
        const rts::Scenario scenario = one_hour_scenario();
        rts::SimulationArchive archive(scenario);

        std::atomic<bool> stopping{false};
        std::thread engine([&] {
            auto next = Clock::now();
            for (int tick = 0; !stopping.load(std::memory_order_relaxed); ++tick) {
                const double t = 5000.0 + tick * 0.02;
                for (int id = 0; id < SIMULATED_TARGETS; ++id) {
                    archive.add_simulated_state(id, t, 1000.0 + 251.37 * tick + id, -3000.25 + 17.1 * id, 1000.0 * id);
                }
                next += ENGINE_TICK_PERIOD;
                std::this_thread::sleep_until(next);
            }
        });

        time_packets(state, [&archive](int packet) {
            const double t = 5000.0173 + packet * 0.05;
            // Built before the clock starts: the router hands in a sample it has already made.
            const nlohmann::ordered_json ownship{{"timestamp", t},
                                                 {"position_xy_ft", {12.5 * packet, -3.25 * packet}},
                                                 {"altitude_ft", 1500.0},
                                                 {"velocity_xy_fps", {250.0, -65.0}},
                                                 {"heading_deg", 345.4},
                                                 {"latitude", 44.4056 + packet * 1e-6},
                                                 {"longitude", 8.9463 - packet * 1e-6}};
            const auto start = Clock::now();
            archive.add_ownship_state(ownship);
            archive.add_latency_sample(t, 35.0 + (packet % 17) * 0.25);
            for (int id = 0; id < REAL_TARGETS; ++id) {
                archive.add_real_state(id, t, 1003.7 + 251.37 * packet * 0.05 + id, -2998.1 + 17.1 * id,
                                       1000.0 * (id + 1) + 12.5);
            }
            return microseconds_since(start);
        });
        stopping.store(true);
        engine.join();
        archive.discard();
    }
}

BENCHMARK(BM_PerPacketWithArchiveAttached)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The machine's own share of those figures: the same timing of a packet that does next to nothing
// (34 appends of a number under a lock). A busy machine's scheduling shows in its tail, and the
// archive's figures above are only as good as this floor.
void BM_PerPacketFloorOfThisMachine(benchmark::State& state) {
    for (auto _ : state) {
        std::mutex lock;
        std::vector<double> sink;
        sink.reserve(static_cast<std::size_t>(TIMED_PACKETS) * 34);
        time_packets(state, [&](int packet) {
            const auto start = Clock::now();
            for (int add = 0; add < 34; ++add) {
                std::lock_guard guard(lock);
                sink.push_back(packet + add * 0.5);
            }
            return microseconds_since(start);
        });
        benchmark::DoNotOptimize(sink.data());
    }
}

BENCHMARK(BM_PerPacketFloorOfThisMachine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
