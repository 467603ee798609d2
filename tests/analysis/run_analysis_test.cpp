/*
 * Tests the analysis of a whole run, from the archive and its companion files to the statistics of
 * each target. Runs are either recorded with the real archive class or written by hand into a
 * temporary folder. One path, analyse_run, reads everything in a single pass; the other, load_run
 * followed by analyse_target, handles one target at a time. The two must give the same figures and
 * the same error texts, so several tests go through both. Latency is optional: its absence is
 * silent and its failures become warnings.
 */
#include "analysis/run_analysis.hpp"

#include "analysis/run_points_file.hpp"
#include "analysis/simulation_archive.hpp"
#include "config.hpp"
#include "core/model/target.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"
#include "utils/csv_logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Ends in CR LF, as do the hand-written rows that follow it.
constexpr const char* TRAIL_HEADER = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";

// Gives each test a temporary folder that is also the working directory, so that files written to
// relative paths land there.
class RunAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The debug settings are global to the process, so they are reset before and after each
        // test to keep one test from affecting the next.
        DebugConfig::reset();
        saved_cwd_ = fs::current_path();
        fs::current_path(dir.path());
    }
    void TearDown() override {
        // Has to come before the directory changes back, so that rows still in the buffers are
        // written while relative paths point into the temporary folder.
        flush_all_csv_buffers();
        // The folder object is destroyed after TearDown, so the process must have left the folder
        // by then.
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    // A hand-written run "<name>.json" with the given trail (none for nullptr) and latency files.
    fs::path write_run(const std::string& name, const char* trail, const char* latency = nullptr,
                       const std::string& archive = R"({"metadata": {"scenario_name": "Hand made"}})") {
        testing::write_file(dir / (name + ".json"), archive);
        // A missing file is a case of its own, different from an empty one, so nothing is created
        // for a null pointer.
        if (trail != nullptr) testing::write_file(dir / (name + ".trail.csv"), trail);
        if (latency != nullptr) testing::write_file(dir / (name + ".latency.csv"), latency);
        return dir / (name + ".json");
    }

    TempDir dir;

private:
    fs::path saved_cwd_;
};

// A run recorded and saved by the archive itself, as a live run leaves it: target 1 is reported by
// the radar 3 ft North, 2 ft East and 12.5 ft high of where it was simulated; target 3 is never
// reported.
TEST_F(RunAnalysisTest, AnalysesARunTheArchiveSaved) {
    Scenario scenario("Saved \u00e9 run");
    scenario.add_target(Target(1, {testing::fly_to(10, 0, 5000)}));
    scenario.add_target(Target(3, {testing::fly_to(20, 45, 20000)}));
    SimulationArchive archive(scenario);
    // Both ends are included, so each target gets 1001 simulated rows, 0.02 s apart.
    for (int tick = 0; tick <= 1000; ++tick) {
        const double t = 500.0 + tick * 0.02;
        archive.add_simulated_state(1, t, 1000.0 + 250.0 * (t - 500.0), -40.0 * (t - 500.0), 5000.0);
        archive.add_simulated_state(3, t, 0.0, 0.0, 20000.0);
        // Ticks 2, 7, 12 and so on to 997 match, which gives the 200 real rows expected below.
        if (tick % 5 == 2) {
            // The report falls halfway between two simulated rows. At 250 ft/s the target moves
            // 2.5 ft in those 0.01 s, so pairing with the row before, without interpolation, would
            // give an error of 5.5 ft and not 3.
            const double real_t = t + 0.01;
            archive.add_real_state(1, real_t, 1003.0 + 250.0 * (real_t - 500.0), -40.0 * (real_t - 500.0) + 2.0,
                                   5012.5);
            // The remainder takes all the values 0, 1 and 2 over the reported ticks, hence a range
            // of 30 to 32 ms.
            archive.add_latency_sample(real_t, 30.0 + tick % 3);
        }
    }
    // Keeps what save() prints out of the test's output. It is finished before the assertion, so a
    // failure message is not swallowed.
    testing::StdoutCapture quiet;
    const std::string path = archive.save(nullptr);
    quiet.finish();
    ASSERT_FALSE(path.empty());

    const auto analysed = analyse_run(path, TrailSelection::all_targets());
    ASSERT_TRUE(analysed.ok()) << analysed.error();
    const RunAnalysis& run = analysed.value();
    EXPECT_EQ(run.scenario_name, "Saved \u00e9 run");
    // Target 3 is listed although it has simulated rows only. The list tells which targets occur
    // in the trail, not which can be compared.
    EXPECT_EQ(run.target_ids, (std::vector<std::int64_t>{1, 3}));
    ASSERT_EQ(run.targets.size(), 2u);

    const TargetAnalysis& one = run.targets[0];
    EXPECT_EQ(one.target_id, 1);
    EXPECT_EQ(one.simulated_rows, 1001u);
    EXPECT_EQ(one.real_rows, 200u);
    EXPECT_EQ(one.paired_count, 200u);
    EXPECT_EQ(one.spikes.spike_count, 0u);
    ASSERT_TRUE(one.statistics.has_value());
    // Holds only if the simulated position is taken at the time of the report, since the target
    // moves along both x and y.
    EXPECT_NEAR(one.statistics->x.mean, 3.0, 1e-6);
    EXPECT_NEAR(one.statistics->y.mean, 2.0, 1e-6);
    EXPECT_NEAR(one.statistics->z.mean, 12.5, 1e-9);
    EXPECT_NEAR(one.statistics->x.std, 0.0, 1e-6);
    EXPECT_NEAR(one.statistics->z.rmse, 12.5, 1e-9);

    const TargetAnalysis& three = run.targets[1];
    EXPECT_EQ(three.simulated_rows, 1001u);
    EXPECT_EQ(three.paired_count, 0u);
    // No real rows means no statistics, which is different from statistics that are all zero.
    EXPECT_FALSE(three.statistics.has_value());

    EXPECT_TRUE(run.latency.file_exists);
    EXPECT_FALSE(run.latency.warning.has_value());
    const auto latency = latency_statistics(run.latency.samples);
    ASSERT_TRUE(latency.has_value());
    EXPECT_EQ(latency->count, 200u);
    EXPECT_DOUBLE_EQ(latency->min_ms, 30.0);
    EXPECT_DOUBLE_EQ(latency->max_ms, 32.0);

    // The window's way, one target per selection, gives the same figures.
    const auto loaded = load_run(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value().target_ids, run.target_ids);
    const auto selected = analyse_target(loaded.value().files, 1);
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ(selected.value().kept.size(), one.kept.size());
    // Compared exactly and not within a tolerance, as both ways must do the same arithmetic on the
    // same samples.
    EXPECT_EQ(selected.value().statistics->y.rmse, one.statistics->y.rmse);
}

TEST_F(RunAnalysisTest, LoadingFailuresCarryTheWindowsMessages) {
    testing::write_file(dir / "broken.json", R"({"metadata": {"scenario_name": "Cut short")");
    // A usable trail stands beside the broken archive, so the error can only come from the
    // archive.
    testing::write_file(dir / "broken.trail.csv", TRAIL_HEADER);
    // Valid JSON, but a list. Parsing succeeds, and the refusal comes from the check that the top
    // level is an object.
    write_run("list", TRAIL_HEADER, nullptr, "[1, 2]");
    write_run("lonely", nullptr);
    // The header names the column id instead of target_id. Without that column no row can be
    // assigned to a target, so the load fails as a whole.
    write_run("noid", "timestamp,source,id,x_ft,y_ft,z_ft\r\n1.0,real,1,0,0,0\r\n");
    testing::write_file(dir / "folder.json", "{}");
    // A folder in place of the trail exists, so it is not reported as missing. The error is that
    // of the read and has no prefix for the archive.
    fs::create_directory(dir / "folder.trail.csv");

    struct Case {
        std::string archive;
        std::string error;
    };
    const Case cases[] = {
        {"missing.json",
         "Could not load archive file: [Errno 2] No such file or directory: '" + (dir / "missing.json").string() + "'"},
        {"list.json", "Could not load archive file: the archive is not a JSON object"},
        {"lonely.json", "Required trail file not found: " + (dir / "lonely.trail.csv").string()},
        {"noid.json", "Trail file missing 'target_id' column."},
        {"folder.json", "[Errno 21] Is a directory: '" + (dir / "folder.trail.csv").string() + "'"},
    };
    // Each case runs through both ways of loading, which must word the failure alike.
    for (const auto& c : cases) {
        const auto loaded = load_run(dir / c.archive);
        ASSERT_FALSE(loaded.ok()) << c.archive;
        EXPECT_EQ(loaded.error(), c.error);
        const auto analysed = analyse_run(dir / c.archive, TrailSelection::all_targets());
        ASSERT_FALSE(analysed.ok()) << c.archive;
        EXPECT_EQ(analysed.error(), c.error);
    }

    const auto broken = load_run(dir / "broken.json");
    ASSERT_FALSE(broken.ok());
    // Only the beginning is compared, because the rest of the message is worded by the JSON
    // library.
    EXPECT_EQ(broken.error().rfind("Could not load archive file: [json.exception.parse_error.101]", 0), 0u)
        << broken.error();
    EXPECT_EQ(analysis_failure_text("Trail file missing 'target_id' column."),
              "Failed to load analysis:\nTrail file missing 'target_id' column.");
}

TEST_F(RunAnalysisTest, ScenarioNameComesFromTheMetadataOnly) {
    struct Case {
        const char* archive;
        const char* name;
    };
    // The escapes in the archive are decoded in the result. Only a string directly inside the
    // top-level metadata counts, so names nested above or below it are passed over, and anything
    // else gives "Unknown" without an error.
    const Case cases[] = {
        {R"({"metadata": {"scenario_name": "Alpha \u00e9\n"}})", "Alpha \u00e9\n"},
        {R"({"scenario_definition": {"name": "x", "metadata": {"scenario_name": "Inner"}},
            "metadata": {"duration_seconds": 1.5, "scenario_name": "Outer", "extra": {"scenario_name": "Deeper"}}})",
         "Outer"},
        {R"({"metadata": {"duration_seconds": 1.5}})", "Unknown"},
        {R"({"metadata": {"scenario_name": 42}})", "Unknown"},
        {R"({"metadata": [{"scenario_name": "In a list"}]})", "Unknown"},
        {R"({})", "Unknown"},
    };
    for (const auto& c : cases) {
        testing::write_file(dir / "name.json", c.archive);
        const auto name = read_archive_scenario_name(dir / "name.json");
        ASSERT_TRUE(name.ok()) << c.archive << ": " << name.error();
        EXPECT_EQ(name.value(), c.name) << c.archive;
    }
}

TEST_F(RunAnalysisTest, CompanionFilesSitBesideTheArchiveWhateverItsMetadataSays) {
    // The paths come from the archive's name alone, so none of these files has to exist. Only the
    // last extension is replaced, and ".v2" stays part of the name.
    const auto files = run_files_for("archive_simulations/20240611_101500_Alpha.v2.json");
    EXPECT_EQ(files.trail, fs::path("archive_simulations/20240611_101500_Alpha.v2.trail.csv"));
    EXPECT_EQ(files.latency, fs::path("archive_simulations/20240611_101500_Alpha.v2.latency.csv"));
    EXPECT_EQ(files.performance, fs::path("archive_simulations/20240611_101500_Alpha.v2.perf.csv"));

    fs::create_directory(dir / "elsewhere");
    // A well-formed trail that would load if the metadata's path were followed. The error below,
    // about the file beside the archive, shows that it is not.
    testing::write_file(dir / "elsewhere" / "stolen.trail.csv", std::string(TRAIL_HEADER) + "1.0,real,9,0,0,0\r\n");
    const auto archive = write_run("run", nullptr, nullptr,
                                   R"({"metadata": {"scenario_name": "A", "trail_file": "elsewhere/stolen.trail.csv",
                                       "latency_file": "elsewhere/stolen.trail.csv"}})");
    const auto loaded = load_run(archive);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "Required trail file not found: " + (dir / "run.trail.csv").string());
}

TEST_F(RunAnalysisTest, TargetsWithoutAnythingToCompare) {
    // Target 1 has simulated rows only. Target 2 has both kinds, but its report at 5.0 comes
    // before its first simulated row at 6.0, so there is no position to compare it with.
    const auto archive = write_run("run",
                                   "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n"
                                   "1.0,simulated,1,0,0,0\r\n"
                                   "2.0,simulated,1,0,0,0\r\n"
                                   "5.0,real,2,0,0,0\r\n"
                                   "6.0,simulated,2,0,0,0\r\n");
    const auto analysed = analyse_run(archive, TrailSelection::all_targets());
    ASSERT_TRUE(analysed.ok());
    const auto& targets = analysed.value().targets;
    ASSERT_EQ(targets.size(), 2u);
    // Only simulated rows: no statistics at all.
    EXPECT_EQ(targets[0].paired_count, 0u);
    EXPECT_FALSE(targets[0].statistics.has_value());
    // Both kinds, but the real row comes before every simulated one: statistics of nothing, all 0.
    EXPECT_EQ(targets[1].paired_count, 0u);
    // Statistics being present only says that both kinds of rows were seen. To know whether the
    // zeros mean anything, a caller has to look at paired_count.
    ASSERT_TRUE(targets[1].statistics.has_value());
    EXPECT_EQ(targets[1].statistics->x.rmse, 0.0);
    // A missing latency file does not fail the analysis; it only leaves this flag false.
    EXPECT_FALSE(analysed.value().latency.file_exists);
}

// Four targets over 30 s: simulated at 50 Hz, reported at 20 Hz a few feet off with an acquisition
// spike in the first second; target 4 is never reported.
std::string four_target_trail() {
    // Builds the same text on each call, so results from separate readings can be compared
    // exactly.
    std::string text = TRAIL_HEADER;
    for (int tick = 0; tick < 1500; ++tick) {
        const double t = 200.0 + tick * 0.02;
        for (int id = 1; id <= 4; ++id) {
            text += std::to_string(t) + ",simulated," + std::to_string(id) + "," + std::to_string(100.0 * id + 250.0 * tick * 0.02) +
                    "," + std::to_string(-7.5 * id) + ",5000\r\n";
        }
        // Two of five ticks report, so 1500 ticks give 600 reports for each of the targets 1 to 3.
        if (tick % 5 == 1 || tick % 5 == 3) {
            // Puts the report 7.3 ms after a simulated row and before the next. The last one
            // follows tick 1498, so it still has a simulated row on both sides.
            const double real_t = t + 0.0073;
            for (int id = 1; id <= 3; ++id) {
                // The spike applies at ticks 1, 8, 36 and 43, the ones below 50 that satisfy both
                // remainders. Elsewhere the x error is 3 ft plus or minus at most the target's id,
                // far below the 500 ft floor of the spike filter.
                const double offset = tick < 50 && tick % 7 == 1 ? 4000.0 : 3.0 + id * std::sin(tick * 0.1);
                text += std::to_string(real_t) + ",real," + std::to_string(id) + "," +
                        std::to_string(100.0 * id + 250.0 * (real_t - 200.0) + offset) + "," + std::to_string(-7.5 * id - 2.0) +
                        ",5012.5\r\n";
            }
        }
    }
    return text;
}

// Compares two analyses value by value and exactly. A failed assertion here leaves only this
// helper, and the calling test goes on.
void expect_same_analysis(const TargetAnalysis& a, const TargetAnalysis& b) {
    EXPECT_EQ(a.target_id, b.target_id);
    EXPECT_EQ(a.simulated_rows, b.simulated_rows);
    EXPECT_EQ(a.real_rows, b.real_rows);
    EXPECT_EQ(a.paired_count, b.paired_count);
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(a.kept.size(), b.kept.size());
    for (std::size_t i = 0; i < a.kept.size(); ++i) {
        ASSERT_EQ(a.kept[i].timestamp, b.kept[i].timestamp) << i;
        ASSERT_EQ(a.kept[i].x_ft, b.kept[i].x_ft) << i;
        ASSERT_EQ(a.kept[i].y_ft, b.kept[i].y_ft) << i;
        ASSERT_EQ(a.kept[i].z_ft, b.kept[i].z_ft) << i;
    }
    EXPECT_EQ(a.spikes.spike_count, b.spikes.spike_count);
    EXPECT_EQ(a.spikes.threshold_ft, b.spikes.threshold_ft);
    EXPECT_EQ(a.spikes.max_spike_ft, b.spikes.max_spike_ft);
    EXPECT_EQ(a.spikes.max_spike_elapsed_s(), b.spikes.max_spike_elapsed_s());
    ASSERT_EQ(a.statistics.has_value(), b.statistics.has_value());
    // The assertion before has shown that both have statistics or neither has, so testing one is
    // enough before both are read.
    if (!a.statistics) return;
    for (const auto& [axis_a, axis_b] : {std::pair{a.statistics->x, b.statistics->x},
                                         std::pair{a.statistics->y, b.statistics->y},
                                         std::pair{a.statistics->z, b.statistics->z}}) {
        EXPECT_EQ(axis_a.mean, axis_b.mean);
        EXPECT_EQ(axis_a.std, axis_b.std);
        EXPECT_EQ(axis_a.rmse, axis_b.rmse);
    }
}

// Tells of the bytes read, and stops the read after `stop_after` reports.
class RecordingProgress final : public ReadProgress {
public:
    // The default limit is never reached in practice, so an observer made without an argument only
    // counts.
    explicit RecordingProgress(std::size_t stop_after = SIZE_MAX) : _stop_after(stop_after) {}
    bool on_bytes_read(std::uint64_t bytes) override {
        total += bytes;
        // The report is counted before the comparison: with a limit of 2 the first returns true
        // and the second false, so reports ends equal to the limit.
        return ++reports < _stop_after;
    }
    std::uint64_t total = 0;
    std::size_t reports = 0;

private:
    std::size_t _stop_after;
};

TEST_F(RunAnalysisTest, ARunReadOnceAnalysesEveryTargetAsAFreshReadingDoes) {
    const std::string trail = four_target_trail();
    const auto archive = write_run("once", trail.c_str());
    RecordingProgress progress;
    RunPoints points;
    // The last argument is optional and receives the positions of the trail from the same pass,
    // which saves a second reading.
    const auto loaded = analyse_run(archive, TrailSelection::all_targets(), &progress, &points);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const RunAnalysis& run = loaded.value();
    EXPECT_EQ(run.scenario_name, "Hand made");
    EXPECT_EQ(run.target_ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(run.files.trail, dir / "once.trail.csv");
    // The archive and the trail (no latency file here) are reported in full, and no more.
    EXPECT_EQ(progress.total, fs::file_size(archive) + trail.size());

    // The positions the same reading kept are the ones the track metrics' own reader finds.
    const auto separately = load_run_points(archive);
    ASSERT_TRUE(separately.ok()) << separately.error();
    ASSERT_EQ(points.size(), separately.value().points.size());
    // Compares time and position of two point lists exactly and in order, since both come from the
    // same text.
    const auto same = [](const std::vector<TrailPoint>& a, const std::vector<TrailPoint>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].timestamp != b[i].timestamp || a[i].x_ft != b[i].x_ft || a[i].y_ft != b[i].y_ft ||
                a[i].z_ft != b[i].z_ft)
                return false;
        }
        return true;
    };
    for (const auto& [id, target] : separately.value().points) {
        // Together with the equal sizes checked before, finding each id here proves that both maps
        // hold the same targets.
        ASSERT_EQ(points.count(id), 1u) << id;
        // A target is only in the map if the trail has at least one row for it.
        EXPECT_FALSE(target.simulated.empty() && target.real.empty()) << id;
        EXPECT_TRUE(same(points.at(id).simulated, target.simulated)) << id;
        EXPECT_TRUE(same(points.at(id).real, target.real)) << id;
    }

    ASSERT_EQ(run.targets.size(), 4u);
    for (const TargetAnalysis& target : run.targets) {
        SCOPED_TRACE("target " + std::to_string(target.target_id));
        // Reads the files anew for this one target, as the reference for the result of the single
        // pass.
        const auto fresh = analyse_target(run.files, target.target_id);
        ASSERT_TRUE(fresh.ok());
        expect_same_analysis(target, fresh.value());
    }
    EXPECT_GT(run.targets[0].spikes.spike_count, 0u);
    // All the reports find a simulated row on either side. The spikes are included, because pairs
    // are counted before the filter takes any out.
    EXPECT_EQ(run.targets[0].paired_count, 600u);
    EXPECT_FALSE(run.targets[3].statistics.has_value());

    // Stopped at its first report (the archive's) and at one within the trail.
    for (const std::size_t stop_after : {std::size_t{1}, std::size_t{2}}) {
        // The archive is a few dozen bytes and makes one report, so the second report already
        // belongs to the trail.
        RecordingProgress stopping(stop_after);
        const auto stopped = analyse_run(archive, TrailSelection::all_targets(), &stopping);
        ASSERT_FALSE(stopped.ok()) << stop_after;
        EXPECT_NE(stopped.error().find(READ_CANCELLED), std::string::npos) << stop_after << ": " << stopped.error();
        // No further report may come after the one that was answered with stop.
        EXPECT_EQ(stopping.reports, stop_after);
    }

    const auto missing = analyse_run(dir / "none.json", TrailSelection::all_targets());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), load_run(dir / "none.json").error());
}

TEST_F(RunAnalysisTest, LatencyFileRowsAndFailures) {
    // Two of the data rows are usable. The comment and the blank line are passed over, as are the
    // rows with text in place of a latency or a timestamp and the row with one field. A bad row
    // costs only itself and causes no warning.
    write_run("good", TRAIL_HEADER,
              "# written by hand\r\ntimestamp,latency_ms\r\n1.0,30.5\r\n\r\n2.0,abc\r\nx,31.0\r\n3.0\r\n4.0,32.5\r\n");
    const auto good = read_latency_file(dir / "good.latency.csv");
    EXPECT_TRUE(good.file_exists);
    EXPECT_FALSE(good.warning.has_value());
    ASSERT_EQ(good.samples.size(), 2u);
    EXPECT_DOUBLE_EQ(good.samples[1].timestamp, 4.0);
    EXPECT_DOUBLE_EQ(good.samples[1].latency_ms, 32.5);

    const auto missing = read_latency_file(dir / "none.latency.csv");
    EXPECT_FALSE(missing.file_exists);
    // A run without a latency file is normal, so neither a warning nor an existing file is
    // reported.
    EXPECT_FALSE(missing.warning.has_value());

    // Without the latency_ms column the file as a whole is unusable, which is worth a warning,
    // unlike a single bad row.
    testing::write_file(dir / "other.latency.csv", "timestamp,delay_ms\r\n1.0,30.0\r\n");
    const auto other = read_latency_file(dir / "other.latency.csv");
    EXPECT_TRUE(other.samples.empty());
    EXPECT_EQ(other.warning, "Warning: Failed to load latency data: latency file has no 'latency_ms' column");

    // The path exists but cannot be read as a file, so this must end in a warning and not be taken
    // for a missing file.
    fs::create_directory(dir / "folder.latency.csv");
    const auto folder = read_latency_file(dir / "folder.latency.csv");
    EXPECT_TRUE(folder.samples.empty());
    EXPECT_EQ(folder.warning, "Warning: Failed to load latency data: [Errno 21] Is a directory: '" +
                                  (dir / "folder.latency.csv").string() + "'");
}

}  // namespace
}  // namespace rts
