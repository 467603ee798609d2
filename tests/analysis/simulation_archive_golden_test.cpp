// A small run recorded through the archive's operations and saved; every file it produces is
// compared byte for byte with the copy kept in tests/fixtures/archive_golden. The files name the
// moment of the save (base name, UTC time stamp, duration), so those three are replaced by
// placeholders before comparing; everything else must match exactly: names, headers, row order,
// number forms, CR LF and the JSON layout.
#include "analysis/simulation_archive.hpp"

#include "config.hpp"
#include "core/model/target.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"
#include "utils/csv_logger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <regex>
#include <string>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using rts::testing::fly_to;
using rts::testing::read_file;
using rts::testing::StdoutCapture;
using rts::testing::TempDir;

const fs::path GOLDEN_FOLDER = fs::path(RTS_TEST_FIXTURES_DIR) / "archive_golden";

Json ownship(double timestamp, double x_ft, double y_ft, double latitude, double longitude) {
    return Json{{"timestamp", timestamp},
                {"position_xy_ft", {x_ft, y_ft}},
                {"altitude_ft", 1500.25},
                {"velocity_xy_fps", {250.0, -65.125}},
                {"heading_deg", 345.4},
                {"latitude", latitude},
                {"longitude", longitude}};
}

// The run, in the order the engine and the router would add it. The comments name what each step
// pins down.
void record_the_run(SimulationArchive& archive) {
    // A real state before any ownship sample: recorded, no geo position.
    archive.add_simulated_state(0, 100.0, 0.0, -0.0, 0.0);
    archive.add_real_state(32, 100.01, 1000.0, -250.5, 12000.0);
    archive.add_latency_sample(100.01, 35.123456789012344);

    archive.add_ownship_state(ownship(100.02, 10.5, -20.25, 44.4056, 8.9463));
    archive.add_simulated_state(32, 100.02, 0.1 + 0.2, 1e16, -1e22);
    archive.add_real_state(0, 100.5, -6076.12, 12345.678901234567, 3.141592653589793);

    // Nearest to the next real state, but without latitude and longitude: no geo position, and no
    // other sample is tried.
    Json blind = ownship(100.5, 0.0, 0.0, 0.0, 0.0);
    blind.erase("latitude");
    blind.erase("longitude");
    archive.add_ownship_state(blind);
    archive.add_real_state(0, 100.49, 1.0, 2.0, 3.0);
    archive.add_latency_sample(100.5, 1e-05);

    archive.add_ownship_state(ownship(101.0, -300.0, 400.0, -33.8688, 151.2093));
    // Equally far from the samples at 100.5 and 101.0: the earlier-recorded one wins (the blind one).
    archive.add_real_state(32, 100.75, 5.0, 6.0, 7.0);
    // Nearest to the first sample although later ones are known.
    archive.add_real_state(32, 100.2, -1234.5, 987.25, 30000.0);
    archive.add_real_state(0, 101.0, 0.0, 0.0, -50.0);
    archive.add_latency_sample(101.0, 123456789.125);

    // Next to the pole and the antimeridian; the target lies beyond the pole.
    archive.add_ownship_state(ownship(102.0, 0.0, 0.0, 89.9999, -179.9999));
    archive.add_real_state(0, 102.0, 100000.0, 0.0, 0.0);
    archive.add_real_state(32, 1e9, -0.001, 0.002, 1e-07);
    archive.add_simulated_state(32, 102.02, -1.5e-07, 9007199254740993.0, std::numeric_limits<double>::max());
    archive.add_simulated_state(0, 102.02, 42.0, -42.0, 0.5);
    archive.add_latency_sample(102.02, -2.5);
    archive.add_latency_sample(102.04, 0.0);

    // Once the recording has ended nothing more is taken.
    archive.finish_recording();
    archive.add_simulated_state(0, 103.0, 1.0, 1.0, 1.0);
    archive.add_ownship_state(ownship(103.0, 0.0, 0.0, 1.0, 1.0));
    archive.add_real_state(0, 103.0, 1.0, 1.0, 1.0);
    archive.add_latency_sample(103.0, 1.0);
}

Json performance_samples() {
    return Json::array({Json{{"timestamp", 100.03},
                             {"total_ms", 0.8125},
                             {"parse_ms", 0.1},
                             {"hub_ms", 0.25},
                             {"archive_ms", 1e-05},
                             {"listener_ms", 0.0},
                             {"clock_ms", 0.375}},
                        Json{{"timestamp", 101.03}, {"total_ms", 2}, {"parse_ms", 1.5}, {"clock_ms", -0.5}}});
}

// What depends on the moment of the save, read back from the saved archive.
struct SaveMoment {
    std::string base_name;
    std::string start_timestamp_utc;
};

std::string with_save_moment_replaced(std::string text, const SaveMoment& moment) {
    const auto replace_all = [&text](const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    replace_all(moment.base_name, "<base>");
    replace_all(moment.start_timestamp_utc, "<start_timestamp_utc>");
    return std::regex_replace(text, std::regex(R"("duration_seconds": [^,\n]+)"),
                              R"("duration_seconds": <duration>)");
}

TEST(SimulationArchiveGolden, ASmallRunSavesTheFilesItAlwaysHas) {
    DebugConfig::reset();
    const fs::path test_folder = fs::current_path();
    TempDir temp;
    fs::current_path(temp.path());

    Scenario scenario("Golden, \"run\" 1");
    scenario.add_target(Target(0, {fly_to(10, -45, 5000)}));
    scenario.add_target(Target(32, {fly_to(25.5, 170, 30000)}));
    std::string path;
    std::string printed;
    {
        SimulationArchive archive(scenario);
        record_the_run(archive);
        const Json extra{{"estimated_latency_ms", 35.12},
                         {"prediction_offset_ms", 10.0},
                         {"client_update_interval_s", 0.02},
                         {"client_update_rate_hz", 50.0},
                         {"performance_samples", performance_samples()}};
        StdoutCapture capture;
        path = archive.save(extra);
        printed = capture.finish();
    }
    flush_all_csv_buffers();
    fs::current_path(test_folder);
    ASSERT_FALSE(path.empty()) << printed;

    const fs::path saved_json = temp.path() / path;
    const Json saved = Json::parse(read_file(saved_json));
    const SaveMoment moment{saved_json.stem().string(), saved["metadata"]["start_timestamp_utc"].get<std::string>()};
    EXPECT_EQ(with_save_moment_replaced(printed, moment),
              "Performance data saved to: archive_simulations/<base>.perf.csv\n"
              "Simulation archive saved to: archive_simulations/<base>.json\n");

    const fs::path archive_folder = temp.path() / "archive_simulations";
    for (const char* extension : {".json", ".trail.csv", ".latency.csv", ".perf.csv"}) {
        SCOPED_TRACE(extension);
        const fs::path produced = archive_folder / (moment.base_name + extension);
        ASSERT_TRUE(fs::exists(produced));
        const std::string actual = with_save_moment_replaced(read_file(produced), moment);
        const fs::path golden = GOLDEN_FOLDER / (std::string("run") + extension);
        const std::string expected = fs::exists(golden) ? read_file(golden) : std::string();
        if (actual != expected) {
            // Kept beside the test's working folder, to be looked at or, after a deliberate change
            // of the file formats, copied over the fixture.
            const fs::path kept = test_folder / "archive_golden_actual" / (std::string("run") + extension);
            fs::create_directories(kept.parent_path());
            rts::testing::write_file(kept, actual);
            ADD_FAILURE() << "differs from " << golden << "; the file produced is kept as " << kept;
        }
    }
    // Nothing is left behind in the trace folder.
    EXPECT_TRUE(fs::is_empty(temp.path() / "Temp"));
}

}  // namespace
}  // namespace rts
