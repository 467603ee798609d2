// Analysing a one-hour run: 33 simulated targets at the engine's 50 Hz and 32 radar tracks at
// 20 Hz, about 8 million trail rows in the archive's format, plus the latency file. Reported: the
// analysis of every target (the benchmark's time), the time one plain pass counting the trail's
// lines takes on the same file in the same run, their ratio, the trail's size and the process's
// peak resident memory. The files are written once into a temporary folder.
#include "analysis/run_analysis.hpp"
#include "utils/csv_format.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// Written in blocks: the run's rows would not fit a single string comfortably.
class RowWriter {
public:
    explicit RowWriter(const fs::path& path) : _out(path, std::ios::binary) {}
    ~RowWriter() { flush(); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void row(const std::vector<rts::CsvField>& fields) {
        _block += rts::csv_row(fields);
        if (_block.size() >= (std::size_t{8} << 20)) flush();
    }
    void header(const std::vector<std::string>& names) { _block += rts::csv_header_row(names); }
    void flush() {
        _out.write(_block.data(), static_cast<std::streamsize>(_block.size()));
        _block.clear();
    }

private:
    std::ofstream _out;
    std::string _block;
};

// The run in time order, as the archive streams it: every engine tick's simulated rows, and a
// status packet's real rows and latency sample every 2.5 ticks. Each track reports its target a
// few feet off, with an acquisition spike in its first second.
std::uintmax_t write_one_hour_run(const fs::path& folder) {
    std::ofstream(folder / "run.json") << R"({"metadata": {"scenario_name": "One hour, 33 targets"}})";
    RowWriter trail(folder / "run.trail.csv");
    RowWriter latency(folder / "run.latency.csv");
    trail.header({"timestamp", "source", "target_id", "x_ft", "y_ft", "z_ft"});
    latency.header({"timestamp", "latency_ms"});

    const double start_s = 12345.678;
    const auto position = [&](int id, double t, double* xyz) {
        xyz[0] = 1000.0 + 251.37 * (t - start_s) + id;
        xyz[1] = -3000.25 + 17.1 * id * (t - start_s);
        xyz[2] = 1000.0 * (id + 1);
    };
    const int ticks = static_cast<int>(RUN_S * ENGINE_HZ);
    int packet = 0;
    double xyz[3];
    for (int tick = 0; tick < ticks; ++tick) {
        const double t = start_s + tick / static_cast<double>(ENGINE_HZ);
        for (int id = 0; id < SIMULATED_TARGETS; ++id) {
            position(id, t, xyz);
            trail.row({t, "simulated", id, xyz[0], xyz[1], xyz[2]});
        }
        while (packet * ENGINE_HZ < tick * ROUTER_HZ) {
            const double packet_t = start_s + packet / static_cast<double>(ROUTER_HZ) + 0.0173;
            for (int id = 0; id < REAL_TARGETS; ++id) {
                position(id, packet_t, xyz);
                const double offset = packet < ROUTER_HZ && packet % 7 == 3 ? 5000.0 : 3.0 + std::sin(packet * 0.1);
                trail.row({packet_t, "real", id, xyz[0] + offset, xyz[1] - 2.0, xyz[2] + 12.5});
            }
            latency.row({packet_t, 35.0 + (packet % 17) * 0.25});
            ++packet;
        }
    }
    trail.flush();
    return fs::file_size(folder / "run.trail.csv");
}

// The floor: one buffered pass over the file that only counts its line ends.
std::size_t count_lines(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<char> block(std::size_t{4} << 20);
    std::size_t lines = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, block.data(), block.size())) > 0) {
        lines += static_cast<std::size_t>(std::count(block.data(), block.data() + got, '\n'));
    }
    ::close(fd);
    return lines;
}

void BM_AnalyseOneHourRun(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "rts-analysis-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    const auto write_start = Clock::now();
    const std::uintmax_t trail_bytes = write_one_hour_run(folder);
    const double write_s = seconds_since(write_start);

    double analysis_total_s = 0.0;
    double count_total_s = 0.0;
    std::size_t lines = 0;
    std::size_t paired = 0;
    std::size_t spikes = 0;
    for (auto _ : state) {
        const auto count_start = Clock::now();
        lines = count_lines(folder / "run.trail.csv");
        count_total_s += seconds_since(count_start);

        const auto analysis_start = Clock::now();
        const auto run = rts::analyse_run(folder / "run.json", rts::TrailSelection::all_targets());
        const double analysis_s = seconds_since(analysis_start);
        analysis_total_s += analysis_s;
        state.SetIterationTime(analysis_s);
        if (!run.ok()) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        paired = 0;
        spikes = 0;
        for (const auto& target : run.value().targets) {
            paired += target.paired_count;
            spikes += target.spikes.spike_count;
        }
        benchmark::DoNotOptimize(paired);
    }

    const double iterations = static_cast<double>(state.iterations());
    const double analysis_s = iterations > 0 ? analysis_total_s / iterations : 0.0;
    const double count_s = iterations > 0 ? count_total_s / iterations : 0.0;
    state.counters["trail_rows"] = static_cast<double>(lines > 0 ? lines - 1 : 0);
    state.counters["trail_MB"] = static_cast<double>(trail_bytes) / 1e6;
    state.counters["write_s"] = write_s;
    state.counters["analysis_s"] = analysis_s;
    state.counters["count_lines_s"] = count_s;
    state.counters["analysis_per_count_lines"] = count_s > 0 ? analysis_s / count_s : 0.0;
    state.counters["analysis_MB_per_s"] = analysis_s > 0 ? static_cast<double>(trail_bytes) / 1e6 / analysis_s : 0.0;
    state.counters["paired"] = static_cast<double>(paired);
    state.counters["spikes"] = static_cast<double>(spikes);
    state.counters["peak_rss_MB"] = peak_resident_mb();

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

BENCHMARK(BM_AnalyseOneHourRun)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
