// `rtsim metrics`, `verify` and `compare` on runs that `rtsim run` played against radar-emulator:
// the emulator's impairments must move the metrics the way they say, and a verify must pass a clean
// run and fail, naming the checks, a run where the radar loses a target.
#include "integration/rtsim_run_fixture.hpp"
#include "support/program_path.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Also the bound of the per-target loop below, where ids 0, 1 and 2 become the keys of the metrics
// JSON.
constexpr int TARGETS = 3;
// Has to outlast the 2 s acquisition delay used below, so that a late target still leaves about 3
// s of reports to measure.
constexpr double SECONDS = 5.0;

// The names under "defaults" come back in verify's FAIL lines and as testcase names in the JUnit
// file, so the strings expected below must change together with them.
const char* const CRITERIA = R"({
    "defaults": {"min_detection_probability": 0.8, "max_first_report_delay_s": 2, "max_longest_gap_s": 2,
                 "max_rmse_3d_ft": 300, "max_false_tracks": 0, "max_mean_gospa_ft": 600},
    "regression": {"rmse_3d_ft": 50, "first_report_delay_s": 0.5}
})";

class RtsimVerifyTest : public RtsimRunTest {
protected:
    // A run against an emulator with `options`; returns the archive path, relative to the folder.
    std::string archive_of_run(const std::vector<std::string>& options) {
        // A test may call this several times. The emulator of the previous run is told to stop and
        // given up to 10 s to exit before the next one takes its place, so two never serve the
        // same run.
        if (emulator_) {
            emulator_->send_signal(SIGTERM);
            emulator_->wait(std::chrono::seconds(10));
        }
        // At 20 reports a second a 5 s run gives at most about 100 reports, enough for the ratios
        // checked below to be meaningful.
        std::vector<std::string> all = {"--rate-hz", "20"};
        all.insert(all.end(), options.begin(), options.end());
        start_emulator(all);
        write_inputs(TARGETS, SECONDS, true);
        const RunResult run = run_scenario();
        // EXPECT and not ASSERT: gtest's fatal assertions need a function returning void. After a
        // failed run the code therefore still goes on to look for the archive.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return archive_of(run);
    }

    // Standard output must hold the JSON document and nothing else: parse throws on any other
    // text, which gtest reports as a failure of the test.
    Json metrics(const std::string& archive) {
        const RunResult result = rtsim({"metrics", archive, "--format", "json"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return Json::parse(result.out);
    }

    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before rtsim reads it.
    void write_criteria() { std::ofstream(temp_.path() / "criteria.json") << CRITERIA; }
};

TEST_F(RtsimVerifyTest, ACleanRunPassesAndARunThatLosesATargetFailsNamingItsChecks) {
    write_criteria();
    const std::string clean = archive_of_run({});
    // File names are given without a folder, so they resolve only while rtsim works in the temp
    // folder, where the criteria are written and the JUnit files are looked for.
    const RunResult passed = rtsim({"verify", clean, "--criteria", "criteria.json", "--junit", "clean.xml"});
    EXPECT_EQ(passed.exit_code, 0) << passed.out << passed.err;
    EXPECT_NE(passed.out.find("checks: "), std::string::npos) << passed.out;
    EXPECT_EQ(passed.out.find("FAIL"), std::string::npos) << passed.out;

    // The option takes a target id, not a count: target 1 vanishes while target 0 stays as the
    // control.
    const std::string lossy = archive_of_run({"--hide-targets", "1"});
    const RunResult failed = rtsim({"verify", lossy, "--criteria", "criteria.json", "--junit", "lost.xml"});
    // Status 1 means that checks failed; status 2 is kept for input that cannot be used, as the
    // last test shows.
    EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
    // One cause trips four limits. The RMSE limit is among them: a hidden target must fail on
    // accuracy too, not pass for want of an error to measure.
    for (const char* check : {"FAIL target 1 min_detection_probability", "FAIL target 1 max_first_report_delay_s",
                              "FAIL target 1 max_longest_gap_s", "FAIL target 1 max_rmse_3d_ft"}) {
        EXPECT_NE(failed.out.find(check), std::string::npos) << check << "\n" << failed.out;
    }
    EXPECT_EQ(failed.out.find("FAIL target 0"), std::string::npos) << failed.out;

    // Both JUnit files are well-formed XML, and the failing one names the lost target's checks.
    const auto xmllint = testing::find_program("xmllint");
    // A missing tool fails the test here instead of skipping the XML checks.
    ASSERT_TRUE(xmllint) << "xmllint (libxml2-utils) is not installed";
    for (const char* file : {"clean.xml", "lost.xml"}) {
        auto check = testing::ChildProcess::start(*xmllint, {"--noout", (temp_.path() / file).string()});
        ASSERT_TRUE(check);
        const auto exit = check->wait(std::chrono::seconds(30));
        EXPECT_TRUE(exit.exited && exit.code == 0) << file << ": " << check->stderr_text();
    }
    const std::string junit = testing::read_file(temp_.path() / "lost.xml");
    // The pattern ends in a bare closing bracket, so it matches only an element with a body. A
    // self-closed entry for target 0 may be in the file without tripping the next expectation.
    EXPECT_NE(junit.find(R"(<testcase classname="target 1" name="max_rmse_3d_ft">)"), std::string::npos) << junit;
    EXPECT_EQ(junit.find(R"(classname="target 0" name="max_rmse_3d_ft">)"), std::string::npos) << junit;

    // Compared with the clean run, the lost target is a regression; the others are not.
    const RunResult compared = rtsim({"compare", clean, lossy, "--criteria", "criteria.json"});
    EXPECT_EQ(compared.exit_code, 1) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("REGRESSION"), std::string::npos) << compared.out;
    // An archive compared with itself has no differences, so the status 1 above comes from the
    // lossy run and not from compare or the criteria.
    EXPECT_EQ(rtsim({"compare", clean, clean, "--criteria", "criteria.json"}).exit_code, 0);
}

TEST_F(RtsimVerifyTest, ImpairmentsMoveTheMetricsTheWayTheySay) {
    // Every call plays a new run against a new emulator. Timing differs a little between the four,
    // so the expectations use margins, not exact values.
    const Json clean = metrics(archive_of_run({}));
    const Json late = metrics(archive_of_run({"--acquisition-delay-s", "2"}));
    const Json noisy = metrics(archive_of_run({"--noise-m", "60"}));
    const Json lossy = metrics(archive_of_run({"--loss", "0.5"}));
    for (int id = 0; id < TARGETS; ++id) {
        const std::string key = std::to_string(id);
        SCOPED_TRACE("target " + key);
        // Indexing a const Json with a missing key is undefined behaviour, so the key is checked
        // before the reference is taken.
        ASSERT_TRUE(clean["targets"].contains(key));
        const Json& c = clean["targets"][key];
        EXPECT_LT(c["first_report_delay_s"].get<double>(), 1.0);
        EXPECT_GE(c["detection_probability"].get<double>(), 0.8);
        // Reported only two seconds after the radar took the target up.
        EXPECT_GE(late["targets"][key]["first_report_delay_s"].get<double>(), 1.5);
        // With the first 2 s of 5 s gone, roughly 3 / 5 = 0.6 of the run can be detected at best,
        // below the 0.8 asked of the clean run.
        EXPECT_LT(late["targets"][key]["detection_probability"].get<double>(), c["detection_probability"].get<double>());
        // 60 m of noise per axis is about 340 ft in three dimensions.
        EXPECT_GT(noisy["targets"][key]["rmse_3d_ft"].get<double>(), c["rmse_3d_ft"].get<double>() + 150.0);
        // Half the reports lost.
        const double kept = lossy["targets"][key]["reports"].get<double>() / c["reports"].get<double>();
        // The loss is random, so the ratio only lands near 0.5: of 100 reports, anything between
        // 25 and 75 passes.
        EXPECT_GT(kept, 0.25);
        EXPECT_LT(kept, 0.75);
    }
    EXPECT_TRUE(clean["false_tracks"].empty());
    // The two parts of GOSPA are told apart: noise on reported targets raises the localisation
    // part, and a target reported late raises the missed part.
    EXPECT_GT(noisy["gospa"]["mean_localisation_ft"].get<double>(), clean["gospa"]["mean_localisation_ft"].get<double>());
    EXPECT_GT(late["gospa"]["mean_missed_ft"].get<double>(), clean["gospa"]["mean_missed_ft"].get<double>());
}

TEST_F(RtsimVerifyTest, BadInputIsStatusTwo) {
    // Valid JSON with an unknown limit name; the known one is max_rmse_3d_ft. If it were ignored,
    // a misspelt limit would silently never be checked.
    std::ofstream(temp_.path() / "typo.json") << R"({"defaults": {"max_rmse_ft": 3}})";
    std::ofstream(temp_.path() / "broken.json") << "{";
    // A good archive, so the cases that use it can fail only for the reason in their second
    // column.
    const std::string archive = archive_of_run({});
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"verify", archive, "--criteria", "typo.json"}, "max_rmse_ft"},
        {{"verify", archive, "--criteria", "broken.json"}, "not JSON"},
        {{"verify", archive, "--criteria", "missing.json"}, "cannot be read"},
        {{"verify", archive}, "--criteria"},
        {{"metrics", "nowhere.json"}, "Failed to load analysis"},
        {{"metrics", archive, "--gate-ft", "0"}, "--gate-ft"},
        {{"compare", archive}, "two archive files"},
    };
    for (const Case& c : cases) {
        const RunResult result = rtsim(c.arguments);
        EXPECT_EQ(result.exit_code, 2) << c.arguments.front() << " " << c.says;
        // Usage and input errors go to standard error, whereas the FAIL lines of a verify are read
        // from standard output.
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.says << ": " << result.err;
    }
}

}  // namespace
}  // namespace rts
