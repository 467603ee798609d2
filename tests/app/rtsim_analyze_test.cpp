/*
 * Drives the analyze and perf commands from their arguments to their exit status, standard output
 * and standard error. The fixture writes one small run into a temporary directory, with numbers
 * whose statistics can be worked out by hand, and some tests put broken files beside it. All tests
 * but the last call rtsim_main inside the test process through the rtsim helper; the last starts
 * the built program through the shell. A success is status 0 with the report on standard output, a
 * refusal status 2 with the message on standard error.
 */
#include "app/rtsim/rtsim.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::TempDir;

// Both streams are kept apart so that a test can require one of them to be empty.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The arguments start with the command, without a program name in front. String streams take the
// place of the real ones, so no process is started.
Result rtsim(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::rtsim_main(args, out, err);
    return {status, out.str(), err.str()};
}

// A run of 20 s: target 5 is reported 3 ft North and 4 ft up of its simulated position every
// 0.5 s, with one acquisition spike 4000 ft off 1 s after its first report; target 2 is only
// simulated; target 7 is reported once before it is simulated.
class RtsimAnalyzeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string trail = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";
        // This makes 41 simulated points and 40 real ones for target 5. Each real point lies half
        // way between two simulated ones, and the last, at 1019.75, still has the simulated point
        // at 1020 after it. For i = 2 the simulated x at 1001.25 is 250 and the real one is 250 +
        // 3 + 4000 = 4253, an error of 4003 ft.
        for (int i = 0; i <= 40; ++i) {
            const double t = 1000.0 + 0.5 * i;
            trail += fmt(t) + ",simulated,5," + fmt(100.0 * i) + ",-50.0,8000.0\r\n";
            trail += fmt(t) + ",simulated,2,0.0,0.0,0.0\r\n";
            if (i < 40) {
                const double real_t = t + 0.25;
                const double spike = i == 2 ? 4000.0 : 0.0;
                trail += fmt(real_t) + ",real,5," + fmt(100.0 * i + 50.0 + 3.0 + spike) + ",-50.0,8004.0\r\n";
            }
        }
        // The report at 999 precedes the one simulated point of target 7, so they cannot be
        // paired, but the target still has to be listed.
        trail += "999.0,real,7,0.0,0.0,0.0\r\n1000.0,simulated,7,0.0,0.0,0.0\r\n";
        testing::write_file(dir / "run.trail.csv", trail);
        testing::write_file(dir / "run.json", R"({"metadata": {"scenario_name": "Alpha\u001b[2J"}})");
        // The companion files are found by the archive's name: run.json leads to run.trail.csv and
        // run.latency.csv.
        testing::write_file(dir / "run.latency.csv", "timestamp,latency_ms\r\n1.0,30.0\r\n2.0,40.0\r\n3.0,35.0\r\n");
        // The totals are not in ascending order, so the median and the percentiles come out right
        // only if the samples are sorted first: 10, 20, 40, 130.
        testing::write_file(dir / "run.perf.csv",
                            "# Scenario Name: Alpha\r\n# Start Timestamp (UTC): 2024-06-11T10:15:00\r\n"
                            "# Source File: run.json\r\n"
                            "timestamp,total_ms,parse_ms,hub_ms,archive_ms,listener_ms,clock_ms\r\n"
                            "1.0,10.0,1.0,5.0,1.0,1.0,1.0\r\n"
                            "2.0,20.0,2.0,3.0,10.0,1.0,1.0\r\n"
                            "3.0,130.0,2.0,100.0,20.0,1.0,1.0\r\n"
                            "4.0,40.0,2.0,30.0,3.0,1.0,1.0\r\n");
    }
    // With 17 significant digits a double reads back as the same value, so writing the file adds
    // no rounding error to the figures.
    static std::string fmt(double value) {
        std::ostringstream text;
        text.precision(17);
        text << value;
        return text.str();
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    TempDir dir;
};

TEST_F(RtsimAnalyzeTest, JsonHoldsEveryTargetsFiguresAndTheLatency) {
    const auto result = rtsim({"analyze", path("run.json"), "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    const auto document = Json::parse(result.out);
    // The JSON output returns the name unaltered, control character included. It has to be escaped
    // inside the JSON text, or the parse above would refuse it.
    EXPECT_EQ(document["scenario_name"], "Alpha\u001b[2J");
    EXPECT_EQ(document["target_ids"], Json({2, 5, 7}));
    ASSERT_EQ(document["targets"].size(), 3u);

    const auto& five = document["targets"]["5"];
    // The spike counts as paired but is kept out of the statistics per axis. With it the mean of x
    // would be (39 * 3 + 4003) / 40 = 103 instead of 3.
    EXPECT_EQ(five["paired"], 40);
    EXPECT_EQ(five["kept"], 39);
    EXPECT_EQ(five["spikes"], 1);
    // The size of a spike is its distance in three dimensions: 4003 ft along x, nothing along y
    // and 4 ft along z.
    EXPECT_DOUBLE_EQ(five["max_spike_ft"].get<double>(), std::sqrt(4003.0 * 4003.0 + 4.0 * 4.0));
    // The spike is at 1001.25 and the first pair at 1000.25.
    EXPECT_DOUBLE_EQ(five["max_spike_time_s"].get<double>(), 1.0);  // since the first paired sample
    EXPECT_NEAR(five["x"]["mean"].get<double>(), 3.0, 1e-9);
    EXPECT_NEAR(five["x"]["std"].get<double>(), 0.0, 1e-9);
    EXPECT_NEAR(five["x"]["rmse"].get<double>(), 3.0, 1e-9);
    EXPECT_EQ(five["y"]["rmse"], 0.0);
    EXPECT_DOUBLE_EQ(five["z"]["mean"].get<double>(), 4.0);

    // Without pairs the counts are 0, the largest spike is null and the axis blocks are left out,
    // so a reader of this output has to look for "x" before using it.
    for (const char* id : {"2", "7"}) {
        const auto& target = document["targets"][id];
        EXPECT_EQ(target["paired"], 0) << id;
        EXPECT_EQ(target["kept"], 0) << id;
        EXPECT_TRUE(target["max_spike_ft"].is_null()) << id;
        EXPECT_FALSE(target.contains("x")) << id;
    }
    // The standard deviation divides by n - 1: the deviations -5, 5 and 0 give sqrt(50 / 2) = 5,
    // where dividing by 3 would give about 4.08.
    EXPECT_EQ(document["latency_ms"], Json({{"count", 3}, {"mean", 35.0}, {"std", 5.0}, {"min", 30.0}, {"max", 40.0}}));
}

TEST_F(RtsimAnalyzeTest, OneTargetAndNoLatency) {
    std::filesystem::remove(dir / "run.latency.csv");
    // The --target option narrows "targets" while target_ids still lists the whole run. Options
    // may come before the archive, and --format=json means the same as the form in two words.
    const auto result = rtsim({"analyze", "--format=json", "--target", "2", path("run.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto document = Json::parse(result.out);
    EXPECT_EQ(document["target_ids"], Json({2, 5, 7}));
    EXPECT_EQ(document["targets"].size(), 1u);
    EXPECT_TRUE(document["targets"].contains("2"));
    // A run without a latency file is still analysed; the block then holds a count of 0 and no
    // other figure.
    EXPECT_EQ(document["latency_ms"], Json({{"count", 0}}));
}

TEST_F(RtsimAnalyzeTest, TextIsTheTablesAPersonReads) {
    const auto result = rtsim({"analyze", path("run.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The scenario name's escape sequence cannot reach the terminal.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_NE(result.out.find("Analysis - Alpha\\x1b[2J"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Target IDs: 2, 5, 7"), std::string::npos);
    // The distance is about 4003.002 ft and is printed without decimals.
    EXPECT_NE(result.out.find("1 acquisition spike(s) filtered (max error: 4003 ft at t=1.0s)"), std::string::npos);
    const auto row = result.out.find("Error X");
    // This has to be asserted, since substr throws when it is given npos as its start.
    ASSERT_NE(row, std::string::npos);
    const std::string line = result.out.substr(row, result.out.find('\n', row) - row);
    EXPECT_NE(line.find("3.000"), std::string::npos) << line;
    EXPECT_NE(result.out.find("30.00 - 40.00"), std::string::npos);
}

TEST_F(RtsimAnalyzeTest, UnreadableRunsGiveTheAnalysisWindowsMessage) {
    testing::write_file(dir / "lonely.json", "{}");
    testing::write_file(dir / "noid.json", "{}");
    testing::write_file(dir / "noid.trail.csv", "timestamp,source,x_ft\r\n");
    testing::write_file(dir / "bad.json", "{\"metadata\": ");
    // The brackets balance, so the text is well-formed JSON and its depth is the one reason to
    // refuse it.
    testing::write_file(dir / "deep.json", "{\"metadata\": {\"scenario_name\": \"A\"}, \"x\": " +
                                               std::string(100000, '[') + std::string(100000, ']') + "}");
    struct Case {
        const char* archive;
        std::string err;
    };
    // The archives missing, bad and deep have no trail file either, yet their messages are about
    // the archive: it is read before the trail file is looked for.
    const Case cases[] = {
        {"missing.json",
         "Failed to load analysis:\nCould not load archive file: [Errno 2] No such file or directory: '" +
             path("missing.json") + "'\n"},
        {"lonely.json", "Failed to load analysis:\nRequired trail file not found: " + path("lonely.trail.csv") + "\n"},
        {"noid.json", "Failed to load analysis:\nTrail file missing 'target_id' column.\n"},
        {"bad.json", "Failed to load analysis:\nCould not load archive file: [json.exception.parse_error.101]"},
        {"deep.json", "Failed to load analysis:\nCould not load archive file: nested deeper than 256 levels\n"},
    };
    for (const auto& c : cases) {
        const auto result = rtsim({"analyze", path(c.archive), "--format", "json"});
        EXPECT_EQ(result.status, 2) << c.archive;
        EXPECT_TRUE(result.out.empty()) << c.archive;
        // The comparison covers the start of the message, because the JSON library adds its own
        // details after the code of the parse error.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    }
}

TEST_F(RtsimAnalyzeTest, PerfJsonAndText) {
    const auto json = rtsim({"perf", path("run.perf.csv"), "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto document = Json::parse(json.out);
    EXPECT_EQ(document["scenario_name"], "Alpha");
    EXPECT_EQ(document["count"], 4);
    EXPECT_DOUBLE_EQ(document["total_ms"]["mean"].get<double>(), 50.0);
    EXPECT_DOUBLE_EQ(document["total_ms"]["median"].get<double>(), 30.0);
    EXPECT_DOUBLE_EQ(document["total_ms"]["min"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(document["total_ms"]["max"].get<double>(), 130.0);
    // Percentiles interpolate between the sorted samples. For p95 the position is 0.95 * 3 = 2.85,
    // which gives 40 + 0.85 * (130 - 40) = 116.5; for p99 it is 2.97, which gives 127.3.
    EXPECT_NEAR(document["total_ms"]["p95"].get<double>(), 116.5, 1e-9);
    EXPECT_NEAR(document["total_ms"]["p99"].get<double>(), 127.3, 1e-9);
    // The archive column holds 1, 10, 20 and 3, a sum of 34 over 4 rows.
    EXPECT_EQ(document["components"]["archive"], Json({{"mean", 8.5}, {"max", 20.0}}));
    // The 130 ms sample is the spike, one of four and so 25 %.
    EXPECT_EQ(document["spikes"], 1);
    EXPECT_DOUBLE_EQ(document["spike_pct"].get<double>(), 25.0);
    // The hub column has both the largest mean (34.5) and the largest maximum (100), so this data
    // does not tell which of the two decides.
    EXPECT_EQ(document["bottleneck"], "hub");
    std::vector<std::string> keys;
    // An ordered_json keeps its keys as they were read, so this fixes the order in which the
    // command prints them.
    for (const auto& item : document.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"scenario_name", "count", "total_ms", "components", "spikes", "spike_pct",
                                              "bottleneck"}));

    const auto text = rtsim({"perf", path("run.perf.csv")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Performance Analysis - Alpha"), std::string::npos);
    EXPECT_NE(text.out.find("25.00% of packets"), std::string::npos);
    EXPECT_NE(text.out.find("Max: 100.0 ms \u26a0 BOTTLENECK"), std::string::npos) << text.out;
}

TEST_F(RtsimAnalyzeTest, PerfFailuresGiveThePerformanceWindowsMessage) {
    testing::write_file(dir / "comments.perf.csv", "# Scenario Name: A\r\n");
    const auto only_comments = rtsim({"perf", path("comments.perf.csv"), "--format", "json"});
    EXPECT_EQ(only_comments.status, 2);
    EXPECT_TRUE(only_comments.out.empty());
    EXPECT_EQ(only_comments.err,
              "An error occurred:\nFailed to read or parse performance CSV file:\nCSV file contains no data rows.\n");

    // Every sample is held for the statistics: a file beyond what fits is refused before it is read.
    testing::write_file(dir / "sparse.perf.csv", "# Scenario Name: A\r\n");
    // Growing the file with resize_file writes no data, so the test stays quick. The wide type is
    // needed because 2 << 30 is one more than a 32-bit int can hold.
    std::filesystem::resize_file(dir / "sparse.perf.csv", std::uintmax_t{2} << 30);
    const auto too_large = rtsim({"perf", path("sparse.perf.csv")});
    EXPECT_EQ(too_large.status, 2);
    EXPECT_EQ(too_large.err, "An error occurred:\nFailed to read or parse performance CSV file:\n'" +
                                 path("sparse.perf.csv") +
                                 "' holds 2.0 GiB, more than the 256.0 MiB such a file may hold\n");

    // A line that never ends is not a row of a run: the reader stops instead of holding it all.
    testing::write_file(dir / "endless.perf.csv", "timestamp,total_ms\r\n1.0,");
    // The added bytes are zeros without a line end. At 100 MiB the file is below the 256 MiB limit
    // on size, so the 64 MiB limit on a record is what stops it.
    std::filesystem::resize_file(dir / "endless.perf.csv", std::uintmax_t{100} << 20);
    const auto endless = rtsim({"perf", path("endless.perf.csv")});
    EXPECT_EQ(endless.status, 2);
    EXPECT_NE(endless.err.find("has a record longer than 64.0 MiB; it is not a file of a run"), std::string::npos)
        << endless.err;

    const auto missing = rtsim({"perf", path("none.perf.csv")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err,
              "An error occurred:\nFailed to read or parse performance CSV file:\n[Errno 2] No such file "
              "or directory: '" +
                  path("none.perf.csv") + "'\n");
}

TEST_F(RtsimAnalyzeTest, BadArgumentsAreOneLineAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Target 9 is refused after the run has been read, as the message lists the ids it holds. The
    // last case shows that an option of analyze is unknown to perf.
    const Case cases[] = {
        {{"analyze"}, "ARCHIVE.json"},
        {{"analyze", "--format", "json"}, "ARCHIVE.json"},
        {{"analyze", path("run.json"), "--format", "xml"}, "--format must be text or json, not 'xml'"},
        {{"analyze", path("run.json"), "--target", "one"}, "--target"},
        {{"analyze", path("run.json"), "--target", "9"}, "no target 9 (targets: 2, 5, 7)"},
        {{"analyze", path("run.json"), path("run.json")}, "unexpected argument"},
        {{"perf"}, "FILE.perf.csv"},
        {{"perf", path("run.perf.csv"), "--target", "1"}, "unknown option '--target'"},
    };
    for (const auto& c : cases) {
        const auto result = rtsim(c.args);
        EXPECT_EQ(result.status, 2) << c.mentions;
        EXPECT_TRUE(result.out.empty()) << c.mentions;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        // Exactly one line end means that neither a usage text nor a second message follows.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(RtsimAnalyzeTest, TheInstalledBinaryAnswersThroughItsStatusAndStreams) {
    const auto out = dir / "out.txt";
    const auto err = dir / "err.txt";
    // The shell truncates both files on each call, so a test has to read them before the next run.
    // WEXITSTATUS takes the exit status out of the wait status that std::system returns.
    const auto run = [&](const std::string& args) {
        const std::string command =
            std::string(RTSIM_BINARY) + " " + args + " > " + out.string() + " 2> " + err.string();
        return WEXITSTATUS(std::system(command.c_str()));
    };
    // The paths are in single quotes because the command line goes through the shell.
    ASSERT_EQ(run("analyze '" + path("run.json") + "' --format json"), 0);
    EXPECT_EQ(Json::parse(testing::read_file(out))["targets"]["5"]["kept"], 39);
    ASSERT_EQ(run("perf '" + path("run.perf.csv") + "' --format json"), 0);
    EXPECT_EQ(Json::parse(testing::read_file(out))["bottleneck"], "hub");
    EXPECT_EQ(run("analyze '" + path("nothing.json") + "'"), 2);
    // Calling rfind with position 0 looks at the start of the text alone, so a result of 0 means
    // that it begins with this message.
    EXPECT_EQ(testing::read_file(err).rfind("Failed to load analysis:\n", 0), 0u);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(testing::read_file(out).find("analyze   ARCHIVE.json"), std::string::npos);
}

}  // namespace
}  // namespace rts
