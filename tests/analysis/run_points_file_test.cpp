// Every target's positions of an archived run, read for the track metrics: which rows count, by the
// same rules as the run analysis, and the run analysis's failure texts.

#include "analysis/run_points_file.hpp"

#include "analysis/read_progress.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;

// Holds just a scenario name: the points come from the trail file alone.
constexpr const char* ARCHIVE = R"({"metadata": {"scenario_name": "Points"}})";

using Point = std::tuple<double, double, double, double>;

// Tuples compare by value, so one EXPECT_EQ checks the number of points, their order and all four
// fields exactly.
std::vector<Point> as_tuples(const std::vector<TrailPoint>& points) {
    std::vector<Point> out;
    for (const TrailPoint& p : points) out.emplace_back(p.timestamp, p.x_ft, p.y_ft, p.z_ft);
    return out;
}

class RunPointsFileTest : public ::testing::Test {
protected:
    // Both files share the stem "run" in one folder, and the loader is handed just the JSON path,
    // from which it must find the trail. A second call in the same test replaces the trail of the
    // first.
    fs::path write_run(const std::string& trail) {
        testing::write_file(folder / "run.json", ARCHIVE);
        testing::write_file(folder / "run.trail.csv", trail);
        return folder / "run.json";
    }

    testing::TempDir folder;
};

TEST_F(RunPointsFileTest, KeepsTheUsableSimulatedAndRealRowsOfEveryTargetInFileOrder) {
    // Columns found by name in any order, an extra one ignored.
    const fs::path archive = write_run(
        "note,z_ft,target_id,source,timestamp,x_ft,y_ft\r\n"
        "a,30,1,simulated,1.5,10,20\r\n"
        "# a comment line\r\n"
        "\r\n"
        "b,31,1,real,1.6,11,21\r\n"
        "c,32,1,predicted,1.7,12,22\r\n"  // neither simulated nor real
        "d,33,1.5,real,1.8,13,23\r\n"     // id not a whole number
        "e,34,2,real,1.9,x,24\r\n"        // coordinate not a number
        "f,35,2,simulated,2.0,15\r\n"     // too short to hold y_ft
        "g,36,2,simulated,0.5,16,26\r\n"
        "h,37,1,simulated,1.0,17,27\r\n"  // earlier than the row before: file order is kept
        "i,38,-4,real,2.2,18,28\r\n");
    const auto loaded = load_run_points(archive);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value().scenario_name, "Points");
    const RunPoints& points = loaded.value().points;
    // Targets 1, 2 and -4. Rejected rows create no entry: the id 1.5 is dropped, not rounded to 1,
    // and target 2 is here because of row g alone.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(as_tuples(points.at(1).simulated), (std::vector<Point>{{1.5, 10, 20, 30}, {1.0, 17, 27, 37}}));
    EXPECT_EQ(as_tuples(points.at(1).real), (std::vector<Point>{{1.6, 11, 21, 31}}));
    EXPECT_EQ(as_tuples(points.at(2).simulated), (std::vector<Point>{{0.5, 16, 26, 36}}));
    EXPECT_TRUE(points.at(2).real.empty());
    // A target seen from one source still has an entry, with the other list empty; at() would
    // throw if the id were absent.
    EXPECT_TRUE(points.at(-4).simulated.empty());
    EXPECT_EQ(as_tuples(points.at(-4).real), (std::vector<Point>{{2.2, 18, 28, 38}}));
}

TEST_F(RunPointsFileTest, AHeaderWithoutAPositionColumnGivesNoPointsAndOneWithoutTheIdFails) {
    // Without z_ft no row can give a full position, yet the loading succeeds with an empty map. A
    // missing target_id, below, is an error instead.
    const auto no_z = load_run_points(write_run("timestamp,source,target_id,x_ft,y_ft\r\n1,real,1,2,3\r\n"));
    ASSERT_TRUE(no_z.ok()) << no_z.error();
    EXPECT_TRUE(no_z.value().points.empty());

    const auto no_id = load_run_points(write_run("timestamp,source,x_ft,y_ft,z_ft\r\n1,real,2,3,4\r\n"));
    ASSERT_FALSE(no_id.ok());
    EXPECT_EQ(no_id.error(), "Trail file missing 'target_id' column.");

    // The archive from the calls above stays in place, so the trail is the one thing missing, and
    // the error must name its full path.
    fs::remove(folder / "run.trail.csv");
    const auto no_trail = load_run_points(folder / "run.json");
    ASSERT_FALSE(no_trail.ok());
    EXPECT_EQ(no_trail.error(), "Required trail file not found: " + (folder / "run.trail.csv").string());
}

// Returning false asks the reader to stop, so this observer ends the reading at its first report.
class StopAtOnce : public ReadProgress {
public:
    bool on_bytes_read(std::uint64_t bytes) override {
        // Counted before the refusal, so the test can tell that the observer was really called.
        seen += bytes;
        return false;
    }
    std::uint64_t seen = 0;
};

TEST_F(RunPointsFileTest, AReadingStoppedByItsObserverFailsAsCancelled) {
    const fs::path archive = write_run("timestamp,source,target_id,x_ft,y_ft,z_ft\r\n1,real,1,2,3,4\r\n");
    StopAtOnce progress;
    // The observer is optional; the other tests leave it out and read to the end.
    const auto stopped = load_run_points(archive, &progress);
    ASSERT_FALSE(stopped.ok());
    // Compared with the shared constant, which sets a cancelled reading apart from a failed one.
    EXPECT_EQ(stopped.error(), READ_CANCELLED);
    EXPECT_GT(progress.seen, 0u);
}

}  // namespace
}  // namespace rts
