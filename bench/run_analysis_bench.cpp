// Analysing a one-hour run: 33 simulated targets at the engine's 50 Hz and 32 radar tracks at
// 20 Hz, about 8 million trail rows in the archive's format, plus the latency file. The files are
// written once into a temporary folder and read warm from the page cache.
//
// BM_AnalyseOneHourRun is what `rtsim analyze` does for every target: its time is the benchmark's,
// and in the same run, on the same file, `wc -l` is started as a process and timed, as the floor
// of one pass over the file; `analysis_per_wc_l` is the ratio of the two. BM_ReadTrail reads the
// trail alone, the way the analysis windows do once per run, with the general CSV reader record by
// record (as before the block reading) and in blocks on one thread and on every core.
// `analysis_cpu_s` and `cpu_s` are the process's CPU time over the same span, every thread's: what
// the threads cost beyond the wall time they save.
#include "analysis/run_analysis.hpp"
#include "analysis/trail_file_reader.hpp"
#include "utils/csv_format.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// The CPU time of the whole process, every thread's: what a reading costs beyond its wall time.
double process_cpu_s() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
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
void write_one_hour_run(const fs::path& folder) {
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
}

// The run's files, written once for all the benchmarks of the process and removed at its end.
class OneHourRun {
public:
    static const OneHourRun& get() {
        static const OneHourRun run;
        return run;
    }

    fs::path folder;
    fs::path archive;
    fs::path trail;
    std::uintmax_t trail_bytes = 0;
    double write_s = 0.0;
    bool ok = false;

    ~OneHourRun() {
        std::error_code ignored;
        if (ok) fs::remove_all(folder, ignored);
    }
    OneHourRun(const OneHourRun&) = delete;
    OneHourRun& operator=(const OneHourRun&) = delete;

private:
    OneHourRun() {
        std::string pattern = (fs::temp_directory_path() / "rts-analysis-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        archive = folder / "run.json";
        trail = folder / "run.trail.csv";
        const auto start = Clock::now();
        write_one_hour_run(folder);
        write_s = seconds_since(start);
        trail_bytes = fs::file_size(trail);
        ok = true;
    }
};

// `wc -l FILE` as a process of its own, its output discarded; the seconds it took, or a negative
// number when it could not be run.
double time_wc_l(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "wc";
    std::string option = "-l";
    std::string name = file.string();
    char* argv[] = {program.data(), option.data(), name.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return seconds_since(start);
}

void BM_AnalyseOneHourRun(benchmark::State& state) {
    const OneHourRun& files = OneHourRun::get();
    if (!files.ok) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Both read the file warm: once through before anything is timed.
    if (time_wc_l(files.trail) < 0.0) {
        state.SkipWithError("wc -l could not be run");
        return;
    }

    double analysis_total_s = 0.0;
    double analysis_cpu_s = 0.0;
    double wc_total_s = 0.0;
    std::size_t paired = 0;
    std::size_t spikes = 0;
    for (auto _ : state) {
        wc_total_s += time_wc_l(files.trail);

        const double cpu_start = process_cpu_s();
        const auto analysis_start = Clock::now();
        const auto run = rts::analyse_run(files.archive, rts::TrailSelection::all_targets());
        const double analysis_s = seconds_since(analysis_start);
        analysis_cpu_s += process_cpu_s() - cpu_start;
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
    const double wc_s = iterations > 0 ? wc_total_s / iterations : 0.0;
    state.counters["trail_MB"] = static_cast<double>(files.trail_bytes) / 1e6;
    state.counters["write_s"] = files.write_s;
    state.counters["analysis_s"] = analysis_s;
    state.counters["analysis_cpu_s"] = iterations > 0 ? analysis_cpu_s / iterations : 0.0;
    state.counters["wc_l_s"] = wc_s;
    state.counters["analysis_per_wc_l"] = wc_s > 0 ? analysis_s / wc_s : 0.0;
    state.counters["analysis_MB_per_s"] =
        analysis_s > 0 ? static_cast<double>(files.trail_bytes) / 1e6 / analysis_s : 0.0;
    state.counters["paired"] = static_cast<double>(paired);
    state.counters["spikes"] = static_cast<double>(spikes);
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
    state.counters["peak_rss_MB"] = peak_resident_mb();
}

// Argument 0: record by record; otherwise blocks on that many threads (0: every core).
void BM_ReadTrail(benchmark::State& state) {
    const OneHourRun& files = OneHourRun::get();
    if (!files.ok) {
        state.SkipWithError("no temporary folder");
        return;
    }
    rts::TrailReadOptions options;
    options.record_by_record = state.range(0) < 0;
    options.threads = static_cast<unsigned>(std::max<std::int64_t>(state.range(0), 0));
    std::size_t kept = 0;
    double total_s = 0.0;
    double cpu_s = 0.0;
    for (auto _ : state) {
        const double cpu_start = process_cpu_s();
        const auto start = Clock::now();
        const auto trail = rts::read_trail_file(files.trail, rts::TrailSelection::all_targets(), options);
        const double read_s = seconds_since(start);
        cpu_s += process_cpu_s() - cpu_start;
        total_s += read_s;
        state.SetIterationTime(read_s);
        if (!trail.ok()) {
            state.SkipWithError(trail.error().c_str());
            break;
        }
        kept = 0;
        for (const auto& [id, target] : trail.value().targets) kept += target.paired.size();
        benchmark::DoNotOptimize(kept);
    }
    const double read_s = state.iterations() > 0 ? total_s / static_cast<double>(state.iterations()) : 0.0;
    state.counters["paired"] = static_cast<double>(kept);
    state.counters["read_s"] = read_s;
    state.counters["cpu_s"] = state.iterations() > 0 ? cpu_s / static_cast<double>(state.iterations()) : 0.0;
    state.counters["MB_per_s"] = read_s > 0 ? static_cast<double>(files.trail_bytes) / 1e6 / read_s : 0.0;
}

BENCHMARK(BM_AnalyseOneHourRun)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReadTrail)
    ->ArgName("threads")
    ->Arg(-1)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
