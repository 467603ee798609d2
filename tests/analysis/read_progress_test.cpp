// Every reader of a run's files tells its observer each block it read, so that the bytes add up to
// the files' sizes, and gives up with READ_CANCELLED as soon as the observer says stop.

#include "analysis/read_progress.hpp"
#include "analysis/performance_analysis_file.hpp"
#include "analysis/run_analysis.hpp"
#include "analysis/run_analysis_archive_file.hpp"
#include "analysis/run_analysis_latency_file.hpp"
#include "analysis/trail_file_reader.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sums the reported bytes and counts the reports, then asks for a stop as soon as the sum reaches
// stop_after.
class CountingProgress final : public ReadProgress {
public:
    explicit CountingProgress(std::uint64_t stop_after) : stop_after_(stop_after) {}
    bool on_bytes_read(std::uint64_t bytes) override {
        total += bytes;
        ++calls;
        // The new block is added before the comparison, so with a limit of 1 the first block that
        // holds any byte already returns false.
        return total < stop_after_;
    }
    std::uint64_t total = 0;
    int calls = 0;

private:
    std::uint64_t stop_after_;
};

// The largest 64-bit value. No sum of these file sizes reaches it, so on_bytes_read keeps
// returning true.
constexpr std::uint64_t NEVER = ~std::uint64_t{0};

// A run with files of several megabytes, so that each is read in more than one block.
class ReadProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string trail = "timestamp,source,target_id,x_ft,y_ft,z_ft\n";
        std::string latency = "timestamp,latency_ms\n";
        std::string perf = "# Scenario Name: Big\ntimestamp,total_ms,parse_ms,hub_ms,archive_ms,listener_ms,clock_ms\n";
        std::string positions;
        // Each pass adds two trail rows of about 90 bytes together, so 120000 passes give more
        // than 10 million bytes. Changing the row text or the count can push a file below the
        // block size and weaken the tests.
        for (int i = 0; i < 120000; ++i) {
            const std::string t = std::to_string(100.0 + i * 0.02);
            trail += t + ",simulated,1,1000.125,2000.25,3000.5\n" + t + ",real,1,1001.125,2001.25,3001.5\n";
            latency += t + ",35.5\n";
            perf += t + ",1.25,0.25,0.25,0.25,0.25,0.25\n";
            positions += (i ? "," : "") + std::string("[") + t + ",1000.125,2000.25,3000.5]";
        }
        testing::write_file(archive_path(),
                            R"({"metadata": {"scenario_name": "Big"}, "positions": [)" + positions + "]}");
        testing::write_file(dir / "run.trail.csv", trail);
        testing::write_file(dir / "run.latency.csv", latency);
        testing::write_file(dir / "run.perf.csv", perf);
        // Guards the setup: a trail above 8 MiB fills more than two blocks of 4 MiB.
        ASSERT_GT(fs::file_size(dir / "run.trail.csv"), std::uintmax_t{8} << 20);
    }

    fs::path archive_path() const { return dir / "run.json"; }

    TempDir dir;
};

struct Reader {
    const char* name;
    // The files whose sizes must add up to the bytes this reader reports.
    std::vector<const char*> files;
    // Reads with the observer; returns the failure's text, empty on success.
    std::function<std::string(const fs::path& folder, ReadProgress* progress)> read;
};

const Reader READERS[] = {
    {"trail",
     {"run.trail.csv"},
     [](const fs::path& folder, ReadProgress* progress) {
         const auto read = read_trail_file(folder / "run.trail.csv", TrailSelection::all_targets(), progress);
         return read.ok() ? std::string() : read.error();
     }},
    {"latency",
     {"run.latency.csv"},
     [](const fs::path& folder, ReadProgress* progress) {
         const LatencyData read = read_latency_file(folder / "run.latency.csv", progress);
         // A failed latency read has no error result, only a warning in the data, so the warning
         // serves as the failure text here.
         return read.warning.value_or("");
     }},
    {"archive",
     {"run.json"},
     [](const fs::path& folder, ReadProgress* progress) {
         const auto read = read_archive_scenario_name(folder / "run.json", progress);
         return read.ok() ? std::string() : read.error();
     }},
    {"performance",
     {"run.perf.csv"},
     [](const fs::path& folder, ReadProgress* progress) {
         const auto read = read_performance_file(folder / "run.perf.csv", progress);
         return read.ok() ? std::string() : read.error();
     }},
    {"whole run",
     {"run.json", "run.trail.csv", "run.latency.csv"},
     [](const fs::path& folder, ReadProgress* progress) {
         const auto read = analyse_run(folder / "run.json", TrailSelection::all_targets(), progress);
         // A failure in the archive or the trail fails the whole analysis, while one in the
         // latency file leaves it successful with a warning. Both have to be looked at to see
         // every stop.
         if (!read.ok()) return read.error();
         return read.value().latency.warning.value_or("");
     }},
};

TEST_F(ReadProgressTest, TheBytesReportedAddUpToTheFilesRead) {
    for (const Reader& reader : READERS) {
        std::uint64_t size = 0;
        for (const char* file : reader.files) size += fs::file_size(dir / file);
        // A fresh observer for each reader, since its counts are never reset.
        CountingProgress progress(NEVER);
        EXPECT_EQ(reader.read(dir.path(), &progress), "") << reader.name;
        EXPECT_EQ(progress.total, size) << reader.name;
        // The readers read blocks of 4 MiB.
        if (size > (std::uint64_t{4} << 20)) {
            // The latency file has 120000 rows of 16 or 17 bytes, about 2 MB, so it stays under
            // the limit and its number of reports is not checked.
            EXPECT_GT(progress.calls, 1) << reader.name << " reports block by block";
        }
    }
}

TEST_F(ReadProgressTest, AStopEndsTheReadWithTheCancelledText) {
    for (const Reader& reader : READERS) {
        // With this limit the first report already answers stop.
        CountingProgress progress(1);
        const std::string error = reader.read(dir.path(), &progress);
        // Searches for the text instead of comparing the whole, because a reader may put its own
        // words around it.
        EXPECT_NE(error.find(READ_CANCELLED), std::string::npos) << reader.name << ": " << error;
        // For the whole run this also means that a stop in the archive keeps the trail and the
        // latency file from being read.
        EXPECT_EQ(progress.calls, 1) << reader.name << " reads no block after the stop";
    }
}

// A null observer is a valid argument and must not turn a good read into a failure.
TEST_F(ReadProgressTest, WithoutAnObserverNothingChanges) {
    for (const Reader& reader : READERS) EXPECT_EQ(reader.read(dir.path(), nullptr), "") << reader.name;
}

}  // namespace
}  // namespace rts
