/*
 * Drives SimulationArchive through its recording calls and checks the result twice: in memory,
 * through recorded_data, recorded_geopos and ownship_trajectory, and on disk, in the files that
 * save leaves under archive_simulations. Trail and latency rows travel through the CSV logger's
 * buffers into staging files under Temp, and save moves those beside the JSON archive. A test that
 * looks at staging files before a save therefore has to call flush_all_csv_buffers first. The
 * working folder, standard output and DebugConfig are shared by the whole process, so the fixture
 * and its helpers set them up and put them back around the tests.
 */
#include "analysis/simulation_archive.hpp"

#include "analysis/archive_names.hpp"
#include "config.hpp"
#include "core/model/target.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"
#include "utils/csv_logger.hpp"
#include "utils/json_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using rts::testing::fly_to;
using rts::testing::read_file;
using rts::testing::StdoutCapture;
using rts::testing::TempDir;

// Eight digits, an underscore, six digits, an underscore: 16 characters that stand before the
// cleaned scenario name in a base name. Matched on its own against a whole base, it accepts a name
// part that is empty and nothing else.
constexpr const char* B_PATTERN = R"(\d{8}_\d{6}_)";

// x_ft counts toward North and y_ft toward West: a target whose y_ft is 1000 lower than the
// ownship's lies 1000 ft East of it. Altitude, velocity and heading are the same in each sample,
// since the geo positions checked here follow from time, position, latitude and longitude.
Json ownship_sample(double timestamp, double x_ft, double y_ft, double latitude, double longitude) {
    return Json{{"timestamp", timestamp}, {"position_xy_ft", {x_ft, y_ft}},
                {"altitude_ft", 1000.0},  {"velocity_xy_fps", {10.0, -5.0}},
                {"heading_deg", 90.0},    {"latitude", latitude},
                {"longitude", longitude}};
}

// Each inner list becomes one row as the saved file holds it: timestamp, x, y, z. The numbers stay
// floating point, so 1000.0 is written as 1000.0 and not as 1000, which matters where the file is
// compared as text.
Json state_array(std::initializer_list<std::initializer_list<double>> states) {
    Json array = Json::array();
    for (const auto& state : states) array.push_back(Json(state));
    return array;
}

// 304.8 m east at `latitude_deg`, in degrees of longitude: the prime vertical's radius of curvature
// at that latitude, which is what the ellipsoid gives over so short a distance.
double thousand_feet_east_deg(double latitude_deg) {
    // The WGS 84 semi-major axis in metres, followed by the flattening; the squared eccentricity
    // e2 comes to about 0.00669438.
    const double a = 6378137.0;
    const double f = 1 / 298.257223563;
    const double e2 = f * (2 - f);
    const double phi = latitude_deg * std::numbers::pi / 180.0;
    const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    // A parallel's radius is n * cos(phi), not n. At 44 degrees n is about 6388463 m and the
    // parallel about 4595476 m, so 304.8 m is 6.6326e-5 radians, or 0.0038002 degrees of
    // longitude.
    return 304.8 / (n * std::cos(phi)) * 180.0 / std::numbers::pi;
}

// A geodesic that leaves due East bends toward the equator: after s metres it lies s² tan(lat) / 2N
// south of the parallel, 0.007 m (6.3e-8 degrees) for 304.8 m at 44 degrees.
double thousand_feet_east_latitude_drop_deg(double latitude_deg) {
    const double a = 6378137.0;
    const double f = 1 / 298.257223563;
    const double e2 = f * (2 - f);
    const double phi = latitude_deg * std::numbers::pi / 180.0;
    const double w2 = 1 - e2 * std::sin(phi) * std::sin(phi);
    const double n = a / std::sqrt(w2);
    // North-south metres are turned into latitude with the meridian's radius of curvature, about
    // 6366263 m at 44 degrees, while the bend itself depends on n.
    const double m = a * (1 - e2) / (w2 * std::sqrt(w2));
    const double drop_m = 304.8 * 304.8 * std::tan(phi) / (2 * n);
    return drop_m / m * 180.0 / std::numbers::pi;
}

bool has_7_decimals_at_most(double value) {
    return std::abs(value * 1e7 - std::round(value * 1e7)) < 1e-6;
}

// Each test runs in a folder of its own: the archive and trace folders are relative to the working
// folder, as in the program.
class SimulationArchiveTest : public ::testing::Test {
protected:
    // The reset keeps settings left by earlier code in the process from reaching this test, and
    // the old working folder has to be read before it is changed. An archive must be constructed
    // after this point, because its constructor already creates a folder.
    void SetUp() override {
        DebugConfig::reset();
        saved_cwd_ = fs::current_path();
        fs::current_path(temp_.path());
    }
    void TearDown() override {
        // Rows of an archive that was not saved must land here, not in the next working folder.
        flush_all_csv_buffers();
        // Runs while temp_ still exists, since the fixture's members are destroyed after TearDown;
        // the process is thus out of the temporary folder before its owner goes away.
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    // The scenario defines targets 1 and 3, but the archive also takes states for other ids: tests
    // below record 2, 4, 5 and 7 and find them in the results.
    static Scenario scenario_named(const std::string& name) {
        Scenario scenario(name);
        scenario.add_target(Target(1, {fly_to(10, 0, 5000)}));
        scenario.add_target(Target(3, {fly_to(20, 45, 20000)}));
        return scenario;
    }
    // Saves with standard output captured; returns what was printed.
    static std::string save_printing(SimulationArchive& archive, const Json& extra, std::string& path) {
        // `path` receives what save returned, which is empty when the archive file could not be
        // written, so callers check it where that matters. The capture spans the save alone, which
        // lets the printed text be compared as a whole.
        StdoutCapture capture;
        path = archive.save(extra);
        return capture.finish();
    }
    // A folder that does not exist gives the same empty list as an empty one. The names are sorted
    // because directory iteration has no fixed order.
    static std::vector<std::string> files_in(const fs::path& folder) {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Busy_3.json gives Busy_3. An empty path gives an empty base: 0 minus 5 wraps round to a huge
    // count, which substr cuts at the end of the string.
    static std::string base_of(const std::string& path) {
        const std::string name = fs::path(path).filename().string();
        return name.substr(0, name.size() - std::string(".json").size());
    }

    // Must stay declared above the two folders below: members are initialised in declaration
    // order, and both are built from temp_.path().
    TempDir temp_;
    const fs::path archive_dir_ = temp_.path() / "archive_simulations";
    const fs::path trace_dir_ = temp_.path() / "Temp";

private:
    fs::path saved_cwd_;
};

// One run whose expected files are written out by hand. What depends on the clock, namely base
// name, UTC stamp and duration, is read back from the output, checked for form or range, and then
// put into the expected text.
TEST_F(SimulationArchiveTest, SmallRunWritesEveryFileByteForByte) {
    const Scenario scenario = scenario_named("Run \"A\", north-1 ");
    SimulationArchive archive(scenario);
    EXPECT_TRUE(fs::is_directory(archive_dir_));

    const Json first_ownship = ownship_sample(100.0, 0.0, 0.0, 0.0, 0.0);
    const Json second_ownship = ownship_sample(101.0, 100.0, 50.0, 44.0, 9.0);
    archive.add_ownship_state(first_ownship);
    // Target 3 is recorded before target 1, and simulation_results keeps that order of first
    // appearance rather than sorting by id.
    archive.add_simulated_state(3, 100.5, 1000.0, -0.1, 1e-05);
    archive.add_simulated_state(1, 100.5, 6076.12, 0.0, 5000.0);
    archive.add_real_state(1, 100.52, 1000.0, 0.0, 5000.0);  // 1000 ft north of the ownship
    archive.add_latency_sample(100.52, 12.5);
    archive.add_ownship_state(second_ownship);
    archive.add_simulated_state(3, 101.0, 1010.0, -0.2, 0.0);
    // y_ft is 50 - (-950) = 1000 ft lower than the ownship's and x_ft is equal, so the bearing is
    // due East. The sample at 101.0 is 0.1 s away, the one at 100.0 is 1.1 s away, so the second
    // places this state.
    archive.add_real_state(3, 101.1, 100.0, -950.0, 20000.0);  // 1000 ft east of the second sample
    archive.add_latency_sample(101.1, 0.1);
    // With no offset from the ownship the sample's latitude and longitude come back unchanged,
    // which is why 44.0 and 9.0 can be compared exactly below.
    archive.add_real_state(1, 200.0, 100.0, 50.0, 5000.0);  // on the second sample

    // The second sample has no hub_ms. Its CSV row keeps the column and leaves it empty, giving
    // 2.0,1.0,,1e-05, so the later values stay under their headings.
    const Json samples = Json::array({Json{{"timestamp", 100.6},
                                           {"total_ms", 1.25},
                                           {"parse_ms", 0.5},
                                           {"hub_ms", 0.25},
                                           {"archive_ms", 0.125},
                                           {"listener_ms", 0.0},
                                           {"clock_ms", 0.375}},
                                      Json{{"timestamp", 101.6},
                                           {"total_ms", 2.0},
                                           {"parse_ms", 1.0},
                                           {"archive_ms", 1e-05},
                                           {"listener_ms", 0.5},
                                           {"clock_ms", 0.5}}});
    const Json extra{
        {"estimated_latency_ms", 12.5}, {"client_update_interval_s", 0.02}, {"performance_samples", samples}};
    std::string path;
    const std::string printed = save_printing(archive, extra, path);

    const std::string base = base_of(path);
    // The quotes, the comma, the hyphen and the trailing space are gone from the name, while the
    // inner spaces stay. It is an ASSERT because the checks that follow build their file names
    // from this base.
    ASSERT_TRUE(std::regex_match(base, std::regex(std::string(B_PATTERN) + "Run A north1"))) << base;
    EXPECT_EQ(path, "archive_simulations/" + base + ".json");
    EXPECT_EQ(printed, "Performance data saved to: archive_simulations/" + base +
                           ".perf.csv\nSimulation archive saved to: archive_simulations/" + base + ".json\n");
    EXPECT_EQ(files_in(archive_dir_), (std::vector<std::string>{base + ".json", base + ".latency.csv",
                                                                base + ".perf.csv", base + ".trail.csv"}));
    EXPECT_EQ(files_in(trace_dir_), std::vector<std::string>{});  // staging files moved, not copied

    // Simulated and real states share one file, in the order of the calls. Ownship and latency
    // samples add no rows here. Whole numbers keep their .0, and 1e-05 stays in exponent form.
    EXPECT_EQ(read_file(archive_dir_ / (base + ".trail.csv")),
              "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n"
              "100.5,simulated,3,1000.0,-0.1,1e-05\r\n"
              "100.5,simulated,1,6076.12,0.0,5000.0\r\n"
              "100.52,real,1,1000.0,0.0,5000.0\r\n"
              "101.0,simulated,3,1010.0,-0.2,0.0\r\n"
              "101.1,real,3,100.0,-950.0,20000.0\r\n"
              "200.0,real,1,100.0,50.0,5000.0\r\n");
    EXPECT_EQ(read_file(archive_dir_ / (base + ".latency.csv")),
              "timestamp,latency_ms\r\n100.52,12.5\r\n101.1,0.1\r\n");

    const std::string json_text = read_file(archive_dir_ / (base + ".json"));
    const Json saved = Json::parse(json_text);
    const std::string utc = saved["metadata"]["start_timestamp_utc"].get<std::string>();
    // The fraction is optional in the pattern, so a moment that falls on a whole second matches as
    // well.
    EXPECT_TRUE(std::regex_match(utc, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)"))) << utc;
    const double duration = saved["metadata"]["duration_seconds"].get<double>();
    EXPECT_GE(duration, 0.0);
    EXPECT_LT(duration, 60.0);

    // The scenario name holds quotes and a comma, so the CSV rules wrap that entire heading line
    // in quotes and double the inner ones. The other heading lines need no quoting.
    EXPECT_EQ(read_file(archive_dir_ / (base + ".perf.csv")),
              "\"# Scenario Name: Run \"\"A\"\", north-1 \"\r\n"
              "# Start Timestamp (UTC): " +
                  utc +
                  "\r\n"
                  "# Source File: " +
                  base +
                  ".json\r\n"
                  "timestamp,total_ms,parse_ms,hub_ms,archive_ms,listener_ms,clock_ms\r\n"
                  "100.6,1.25,0.5,0.25,0.125,0.0,0.375\r\n"
                  "101.6,2.0,1.0,,1e-05,0.5,0.5\r\n");

    // The geo positions, checked against the ellipsoid on their own; the layout check below takes
    // them from the file.
    const Json& geopos = saved["simulation_geopos"];
    ASSERT_EQ(geopos.size(), 2u);
    const Json& north = geopos["1"][0];
    // 1000 ft is 304.8 m; divided by the meridian radius of about 6335439 m that is 4.811e-5
    // radians, or 0.0027565 degrees. Going due North leaves the longitude at exactly 0.
    EXPECT_NEAR(north["lat"].get<double>(), 0.0027565182, 1e-7);  // meridian radius a(1 - e^2) at the equator
    EXPECT_EQ(north["lon"].get<double>(), 0.0);
    const Json& east = geopos["3"][0];
    // The southward bend has to be counted here. The expected latitude is 44 - 6.3e-8; with seven
    // decimals 43.9999999 lies 3.7e-8 from it and passes, while a plain 44.0 would be 6.3e-8 off
    // and fail.
    EXPECT_NEAR(east["lat"].get<double>(), 44.0 - thousand_feet_east_latitude_drop_deg(44.0), 5e-8);
    EXPECT_NEAR(east["lon"].get<double>(), 9.0 + thousand_feet_east_deg(44.0), 1e-7);
    EXPECT_EQ(geopos["1"][1]["lat"].get<double>(), 44.0);
    EXPECT_EQ(geopos["1"][1]["lon"].get<double>(), 9.0);
    for (const Json* record : {&north, &east}) {
        EXPECT_TRUE(has_7_decimals_at_most((*record)["lat"].get<double>()));
        EXPECT_TRUE(has_7_decimals_at_most((*record)["lon"].get<double>()));
    }

    // ordered_json keeps members in the order of insertion, so the order of the assignments below
    // is part of the check. The extra metadata follows the built-in members, and
    // performance_samples is left out because it goes to the CSV file.
    Json expected = Json::object();
    expected["metadata"] = Json{{"scenario_name", "Run \"A\", north-1 "}, {"start_timestamp_utc", utc},
                                {"duration_seconds", duration},           {"trail_file", base + ".trail.csv"},
                                {"latency_file", base + ".latency.csv"},  {"estimated_latency_ms", 12.5},
                                {"client_update_interval_s", 0.02}};
    expected["scenario_definition"] = scenario.to_dict();
    expected["ownship_trajectory"] = Json::array({first_ownship, second_ownship});
    expected["simulation_results"] =
        Json{{"3",
              {{"simulated", state_array({{100.5, 1000.0, -0.1, 1e-05}, {101.0, 1010.0, -0.2, 0.0}})},
               {"real", state_array({{101.1, 100.0, -950.0, 20000.0}})}}},
             {"1",
              {{"simulated", state_array({{100.5, 6076.12, 0.0, 5000.0}})},
               {"real", state_array({{100.52, 1000.0, 0.0, 5000.0}, {200.0, 100.0, 50.0, 5000.0}})}}}};
    // Latitude and longitude come from the parsed file, having been checked above; the altitude is
    // the state's own z_ft, carried over unchanged.
    const auto geo = [](double timestamp, const Json& from, double alt_ft) {
        return Json{{"timestamp", timestamp}, {"lat", from["lat"]}, {"lon", from["lon"]}, {"alt_ft", alt_ft}};
    };
    expected["simulation_geopos"] =
        Json{{"1", Json::array({geo(100.52, north, 5000.0), geo(200.0, geopos["1"][1], 5000.0)})},
             {"3", Json::array({geo(101.1, east, 20000.0)})}};
    // Comparing text rather than parsed values also covers indentation, member order and number
    // forms, which a parsed comparison would let through.
    EXPECT_EQ(json_text, dump_indented(expected));
}

// The radar feed hands its ownship states over as samples: the archive keeps the records they stand
// for, in their place among records handed in as such, and places the real targets from them alike.
TEST_F(SimulationArchiveTest, OwnshipSamplesAreKeptAsTheRecordsTheyStandFor) {
    // The last two values are empty here, so the position is kept as given: 120.5, -40.25. The
    // second sample fills them with a latitude and longitude, and its position then depends on
    // them.
    const OwnshipSample first{5.0, 44.5, 8.9, 3000.0, 250.0, -12.5, 271.5, {120.5, -40.25, std::nullopt, std::nullopt}};
    const Json between = ownship_sample(6.0, 300.0, 0.0, 44.6, 8.8);
    // Placed by the intake, from an origin a little South-West of it.
    const OwnshipSample second{7.0, 45.25, 9.125, 0.0, 0.0, 0.0, 0.0, {-9.0, 1e6, 45.2, 9.1}};

    SimulationArchive records(scenario_named("Records"));
    SimulationArchive samples(scenario_named("Samples"));
    // Both archives go through the same calls and differ only in how the first and last ownship
    // states are handed over. The middle one is a JSON record in both, so samples and records are
    // mixed within one trajectory.
    for (SimulationArchive* archive : {&records, &samples}) {
        if (archive == &samples) {
            archive->add_ownship_sample(first);
        } else {
            archive->add_ownship_state(first.to_json());
        }
        archive->add_real_state(1, 5.5, 6076.12, 0.0, 1000.0);
        archive->add_ownship_state(between);
        if (archive == &samples) {
            archive->add_ownship_sample(second);
        } else {
            archive->add_ownship_state(second.to_json());
        }
        archive->add_real_state(1, 7.5, 0.0, -6076.12, 2000.0);
        archive->finish_recording();
        archive->add_ownship_sample(first);  // after the recording: ignored
    }

    const auto kept = samples.ownship_trajectory();
    const auto expected = records.ownship_trajectory();
    ASSERT_EQ(kept.size(), 3u);
    ASSERT_EQ(expected.size(), 3u);
    // The dumps are compared as text so that member order and number form have to agree too: 1 and
    // 1.0 are equal as JSON values but are written differently.
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].dump(), expected[i].dump()) << i;
    EXPECT_EQ(kept[1], between);
    EXPECT_EQ(kept[0]["position_xy_ft"], Json::array({120.5, -40.25}));
    // From 45.2 to 45.25 degrees is 0.05 degrees of latitude, roughly 5.56 km. The northward
    // position must therefore lie more than 5000 m, or 16404 ft, beyond the -9.0 handed in.
    EXPECT_GT(kept[2]["position_xy_ft"][0].get<double>(), -9.0 + 5000.0 * 3.28084);

    const auto placed = samples.recorded_geopos();
    const auto expected_geo = records.recorded_geopos();
    ASSERT_EQ(placed.size(), 1u);
    ASSERT_EQ(expected_geo.size(), 1u);
    ASSERT_EQ(placed[0].second.size(), 2u);
    ASSERT_EQ(expected_geo[0].second.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(placed[0].second[i].lat, expected_geo[0].second[i].lat) << i;
        EXPECT_EQ(placed[0].second[i].lon, expected_geo[0].second[i].lon) << i;
    }
    // Placed from the sample before each state: the second one from 45.25 N, not from 44.5 N.
    EXPECT_GT(placed[0].second[1].lat, 45.0);
}

// The engine hands a tick's targets and the radar feed a report's targets as one batch; the files
// and records must be those of the same states added one by one.
TEST_F(SimulationArchiveTest, BatchesRecordExactlyWhatSingleAddsRecord) {
    // The values are hard to write: 0.1 + 0.2 needs 17 significant digits, 1e16 is very large and
    // -0.0 carries a sign. Targets 7 and 2 are not part of the scenario.
    const std::vector<TrailPosition> tick{{1, 10.5, -20.25, 3000.0}, {3, 0.1 + 0.2, 1e16, -0.0}, {7, -1.0, 2.0, 3.0}};
    const std::vector<TrailPosition> report{{2, 100.0, 200.0, 300.0}, {1, -6076.12, 12345.678901234567, 0.0}};
    const Json own = ownship_sample(5.0, 0.0, 0.0, 44.5, 8.9);

    SimulationArchive singles(scenario_named("Singles"));
    SimulationArchive batches(scenario_named("Batches"));
    singles.add_ownship_state(own);
    batches.add_ownship_state(own);
    for (const auto& p : tick) singles.add_simulated_state(p.target_id, 5.0, p.x_ft, p.y_ft, p.z_ft);
    for (const auto& p : report) singles.add_real_state(p.target_id, 5.02, p.x_ft, p.y_ft, p.z_ft);
    // Adds 1 to x_ft just as the `moved` batch below does, so both archives receive identical
    // doubles and the rows can match byte for byte.
    for (const auto& p : tick) singles.add_simulated_state(p.target_id, 5.04, p.x_ft + 1, p.y_ft, p.z_ft);
    batches.add_simulated_states(5.0, tick);
    batches.add_real_states(5.02, report);
    std::vector<TrailPosition> moved = tick;
    for (auto& p : moved) p.x_ft += 1;
    batches.add_simulated_states(5.04, moved);
    batches.add_real_states(5.06, {});  // an empty report records nothing

    // Nothing has been saved yet, so the rows are still in the staging files or in the logger's
    // buffers; without the flush the two reads could miss some of them.
    flush_all_csv_buffers();
    const std::string single_rows = read_file(trace_dir_ / singles.temp_trail_filename());
    EXPECT_EQ(read_file(trace_dir_ / batches.temp_trail_filename()), single_rows);
    EXPECT_NE(single_rows.find("5.02,real,1,-6076.12,12345.678901234567,0.0\r\n"), std::string::npos) << single_rows;

    const auto single_data = singles.recorded_data();
    const auto batch_data = batches.recorded_data();
    ASSERT_EQ(batch_data.size(), single_data.size());
    for (std::size_t i = 0; i < single_data.size(); ++i) {
        EXPECT_EQ(batch_data[i].first, single_data[i].first);
        // Compares with ==, for which -0.0 equals 0.0; the sign is covered by the comparison of
        // the trail rows above. The form of std::equal with both ends also fails when the lengths
        // differ.
        const auto same = [](const SimulationArchive::StateSeries& a, const SimulationArchive::StateSeries& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
                return x.timestamp == y.timestamp && x.x_ft == y.x_ft && x.y_ft == y.y_ft && x.z_ft == y.z_ft;
            });
        };
        EXPECT_TRUE(same(batch_data[i].second.simulated, single_data[i].second.simulated)) << single_data[i].first;
        EXPECT_TRUE(same(batch_data[i].second.real, single_data[i].second.real)) << single_data[i].first;
    }
    const auto single_geo = singles.recorded_geopos();
    const auto batch_geo = batches.recorded_geopos();
    // Targets 2 and 1, the ones in the report. Simulated states get no geo position, so 3 and 7
    // are absent although an ownship sample was known.
    ASSERT_EQ(batch_geo.size(), 2u);
    ASSERT_EQ(batch_geo.size(), single_geo.size());
    for (std::size_t i = 0; i < single_geo.size(); ++i) {
        EXPECT_EQ(batch_geo[i].first, single_geo[i].first);
        ASSERT_EQ(batch_geo[i].second.size(), single_geo[i].second.size());
        EXPECT_EQ(batch_geo[i].second.front().lat, single_geo[i].second.front().lat);
        EXPECT_EQ(batch_geo[i].second.front().lon, single_geo[i].second.front().lon);
    }

    // Once the recording has ended a batch is ignored like a single add.
    batches.finish_recording();
    batches.add_real_states(6.0, report);
    EXPECT_EQ(batches.recorded_data().size(), batch_data.size());
    // Targets are kept in order of first appearance, 1, 3, 7, 2, so index 3 is target 2. Its
    // single real state comes from the first report; had the late batch been taken there would be
    // two.
    EXPECT_EQ(batches.recorded_data()[3].second.real.size(), 1u);
}

// With tracing off no staging files exist, so save warns once for the trail and once for the
// latency and leaves both file names out of the metadata. The states still reach the JSON because
// the archive also holds them in memory.
TEST_F(SimulationArchiveTest, TracingOffStillSavesTheArchiveWithTwoWarnings) {
    DebugConfig::apply_overrides(Json{{"enable_io_trace", false}});
    SimulationArchive archive(scenario_named("Quiet"));
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
    archive.add_real_state(1, 1.5, 2.0, 3.0, 4.0);
    archive.add_latency_sample(1.5, 20.0);

    std::string path;
    const std::string printed = save_printing(archive, nullptr, path);
    ASSERT_FALSE(path.empty());
    const std::string base = base_of(path);
    EXPECT_EQ(printed, "Warning: Temporary trail file not found at Temp/" + archive.temp_trail_filename() +
                           ". No trail file will be saved.\n"
                           "Warning: Temporary latency file not found at Temp/" +
                           archive.temp_latency_filename() +
                           ". No latency file will be saved.\n"
                           "Simulation archive saved to: archive_simulations/" +
                           base + ".json\n");
    EXPECT_EQ(files_in(archive_dir_), std::vector<std::string>{base + ".json"});

    const Json saved = Json::parse(read_file(path));
    std::vector<std::string> keys;
    for (const auto& item : saved["metadata"].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"scenario_name", "start_timestamp_utc", "duration_seconds"}));
    EXPECT_EQ(saved["simulation_results"]["1"]["real"], state_array({{1.5, 2.0, 3.0, 4.0}}));
}

// Tracing is on, but no latency sample is added and so no latency staging file ever appears. Save
// gives the same warning as with tracing off, while the trail is saved as usual.
TEST_F(SimulationArchiveTest, RunWithoutRadarHasOnlySimulatedStates) {
    SimulationArchive archive(scenario_named("Silent radar"));
    for (int tick = 0; tick < 3; ++tick) {
        archive.add_simulated_state(1, tick * 0.02, 100.0 * tick, 0.0, 5000.0);
        archive.add_simulated_state(3, tick * 0.02, 0.0, 100.0 * tick, 20000.0);
    }
    std::string path;
    const std::string printed = save_printing(archive, nullptr, path);
    const std::string base = base_of(path);
    EXPECT_EQ(printed, "Warning: Temporary latency file not found at Temp/" + archive.temp_latency_filename() +
                           ". No latency file will be saved.\n"
                           "Simulation archive saved to: archive_simulations/" +
                           base + ".json\n");
    EXPECT_EQ(files_in(archive_dir_), (std::vector<std::string>{base + ".json", base + ".trail.csv"}));

    const Json saved = Json::parse(read_file(path));
    EXPECT_EQ(saved["metadata"]["trail_file"], base + ".trail.csv");
    EXPECT_FALSE(saved["metadata"].contains("latency_file"));
    EXPECT_EQ(saved["ownship_trajectory"], Json::array());
    EXPECT_EQ(saved["simulation_geopos"], Json::object());
    ASSERT_EQ(saved["simulation_results"].size(), 2u);
    // A target with no real states still has a "real" member holding an empty list, so readers of
    // the file can rely on both series being there.
    for (const auto& [id, record] : saved["simulation_results"].items()) {
        EXPECT_EQ(record["simulated"].size(), 3u) << id;
        EXPECT_EQ(record["real"], Json::array()) << id;
    }
    // The empty containers as the layout writes them.
    EXPECT_NE(read_file(path).find("\"ownship_trajectory\": [],\n    \"simulation_results\""), std::string::npos);
    EXPECT_NE(read_file(path).find("\"real\": []\n"), std::string::npos);
}

// Most targets stand exactly at the ownship's position, so the resulting latitude tells which
// sample was used: 10 for the first, 30 for the second. At 11.0 both samples are 1.0 s away; at
// 11.9 the distances are 1.9 s and 0.1 s.
TEST_F(SimulationArchiveTest, GeoPositionComesFromTheNearestOwnshipSample) {
    SimulationArchive archive(scenario_named("Geo"));
    archive.add_real_state(1, 5.0, 1000.0, 0.0, 100.0);  // before any ownship sample: none
    archive.add_ownship_state(ownship_sample(10.0, 0.0, 0.0, 10.0, 20.0));
    archive.add_ownship_state(ownship_sample(12.0, 0.0, 0.0, 30.0, 40.0));
    archive.add_real_state(1, 11.0, 0.0, 0.0, 100.0);   // tie: the earlier-recorded sample
    archive.add_real_state(1, 11.9, 0.0, 0.0, 200.0);   // nearer the second
    archive.add_real_state(1, 500.0, 0.0, 0.0, 300.0);  // far beyond the last

    Json no_latitude = ownship_sample(20.0, 0.0, 0.0, 0.0, 0.0);
    no_latitude.erase("latitude");
    archive.add_ownship_state(no_latitude);
    archive.add_real_state(2, 20.1, 0.0, 0.0, 100.0);  // nearest lacks a latitude: none, no other tried

    // Beyond the pole the geodesic has no answer and the flat earth steps in: 1000 ft North is
    // 304.8 m / 6378137 m in radians.
    archive.add_ownship_state(ownship_sample(30.0, 0.0, 0.0, 91.0, 5.0));
    archive.add_real_state(4, 30.0, 1000.0, 0.0, 100.0);

    const auto geopos = archive.recorded_geopos();
    // Targets 1 and 4. Target 2 has a single real state whose nearest sample lacks a latitude, so
    // it has no entry at all rather than an empty one.
    ASSERT_EQ(geopos.size(), 2u);
    EXPECT_EQ(geopos[0].first, 1);
    ASSERT_EQ(geopos[0].second.size(), 3u);
    // The state at 5.0 came before any ownship sample and was not placed later, once samples were
    // known; the list therefore begins with the state at 11.0.
    EXPECT_EQ(geopos[0].second[0].timestamp, 11.0);
    EXPECT_EQ(geopos[0].second[0].lat, 10.0);
    EXPECT_EQ(geopos[0].second[0].lon, 20.0);
    EXPECT_EQ(geopos[0].second[0].alt_ft, 100.0);
    EXPECT_EQ(geopos[0].second[1].lat, 30.0);
    EXPECT_EQ(geopos[0].second[2].lat, 30.0);
    EXPECT_EQ(geopos[1].first, 4);
    ASSERT_EQ(geopos[1].second.size(), 1u);
    // 304.8 / 6378137 is 4.7788e-5 radians, or 0.0027381 degrees after rounding to seven decimals.
    // That rounding is what allows an exact comparison.
    EXPECT_EQ(geopos[1].second[0].lat, 91.0027381);
    EXPECT_EQ(geopos[1].second[0].lon, 5.0);

    // Every real state is recorded, with or without a geo position.
    const auto records = archive.recorded_data();
    ASSERT_EQ(records.size(), 3u);
    // Four real states for target 1 against three geo positions: the one at 5.0 is kept here
    // although it could not be placed.
    EXPECT_EQ(records[0].second.real.size(), 4u);
}

// The samples are kept as handed in: every kind of value, number forms and member order alike,
// in the copies and in the saved file.
TEST_F(SimulationArchiveTest, OwnshipSamplesComeBackAsHandedIn) {
    // Each value fails under some shortcut in storage. The largest uint64 fits neither an int64
    // nor, exactly, a double; 0.1 kept in single precision would come back as 0.10000000149. The
    // last two samples are not objects and must be kept all the same.
    const Json samples[] = {
        ownship_sample(1.5, -12.25, 1e-05, 44.4056, 8.9463),
        Json{{"zeta", 1},
             {"alpha", -2},
             {"big", std::numeric_limits<std::uint64_t>::max()},
             {"most negative", std::numeric_limits<std::int64_t>::min()},
             {"exact in single precision", 1500.25},
             {"not exact in single precision", 0.1},
             {"negative zero", -0.0},
             {"huge", 1.7976931348623157e308},
             {"flag", true},
             {"nothing", nullptr},
             {"text", "caf\xc3\xa9 \"quoted\""},
             {"nested", {{"b", Json::array({1, 2.5, "x", Json::object()})}, {"a", Json::array()}}}},
        Json::array({3, 2, 1}),
        Json("not an object"),
    };
    SimulationArchive archive(scenario_named("Kept"));
    for (const Json& sample : samples) archive.add_ownship_state(sample);
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);

    const auto copies = archive.ownship_trajectory();
    ASSERT_EQ(copies.size(), std::size(samples));
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i], samples[i]) << i;
        // Equality alone would accept 0.0 for -0.0 and 1 for 1.0; the text shows the difference,
        // and the order of members as well.
        EXPECT_EQ(copies[i].dump(), samples[i].dump()) << i;
    }
    std::string path;
    save_printing(archive, nullptr, path);
    const Json saved = Json::parse(read_file(path));
    ASSERT_EQ(saved["ownship_trajectory"].size(), std::size(samples));
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_EQ(saved["ownship_trajectory"][i].dump(), samples[i].dump()) << i;
    }
}

// A text timestamp makes the search for the nearest sample give no result from then on. The second
// state of the first archive, at 10.0, falls exactly on a good sample and still gets no position,
// while the one placed earlier keeps its own.
TEST_F(SimulationArchiveTest, OwnshipTimestampThatIsNotANumberStopsGeoPositions) {
    SimulationArchive archive(scenario_named("Geo"));
    archive.add_ownship_state(ownship_sample(10.0, 0.0, 0.0, 10.0, 20.0));
    archive.add_real_state(1, 10.0, 0.0, 0.0, 100.0);
    Json odd = ownship_sample(11.0, 0.0, 0.0, 10.0, 20.0);
    odd["timestamp"] = "late";
    archive.add_ownship_state(odd);
    archive.add_real_state(1, 10.0, 0.0, 0.0, 100.0);

    Json untimed = ownship_sample(0.0, 0.0, 0.0, 10.0, 20.0);
    untimed.erase("timestamp");  // a missing one counts as 0.0 and is fine
    SimulationArchive other(scenario_named("Geo"));
    other.add_ownship_state(untimed);
    // The sample without a timestamp counts as taken at 0.0, so it is 3.0 s away, and as the sole
    // sample it is still the nearest.
    other.add_real_state(1, 3.0, 0.0, 0.0, 100.0);

    ASSERT_EQ(archive.recorded_geopos().size(), 1u);
    EXPECT_EQ(archive.recorded_geopos()[0].second.size(), 1u);
    EXPECT_EQ(archive.recorded_data()[0].second.real.size(), 2u);
    ASSERT_EQ(other.recorded_geopos().size(), 1u);
}

TEST_F(SimulationArchiveTest, ExtraMetadataMergesAndPerformanceSamplesNeverStayInIt) {
    // One run per kind of extra metadata: `keys` is the full list of metadata members in file
    // order, `perf_file` tells whether a .perf.csv must exist, and `error_line` is what save
    // prints in place of the success line, or empty when it prints neither.
    struct Case {
        const char* label;
        Json extra;
        std::vector<std::string> keys;
        bool perf_file;
        const char* error_line;
    };
    const Json valid_samples = Json::array({Json{{"timestamp", 1.0}, {"total_ms", 2}}});
    // An overriding scenario_name keeps the first place in the metadata, while `custom`, though
    // given before it, goes behind the built-in members. An empty list and a value that is not a
    // list are dropped without a message; a sample that is not an object gives an error line, yet
    // the archive is still saved.
    const Case cases[] = {
        {"empty list",
         Json{{"performance_samples", Json::array()}, {"prediction_offset_ms", 5.0}},
         {"scenario_name", "start_timestamp_utc", "duration_seconds", "trail_file", "prediction_offset_ms"},
         false,
         ""},
        {"not a list",
         Json{{"performance_samples", "none"}},
         {"scenario_name", "start_timestamp_utc", "duration_seconds", "trail_file"},
         false,
         ""},
        {"built-in keys replaced in place",
         Json{{"custom", Json::array({1, 2})}, {"scenario_name", "override"}, {"performance_samples", valid_samples}},
         {"scenario_name", "start_timestamp_utc", "duration_seconds", "trail_file", "custom"},
         true,
         ""},
        {"sample not an object",
         Json{{"performance_samples", Json::array({1, 2})}},
         {"scenario_name", "start_timestamp_utc", "duration_seconds", "trail_file"},
         false,
         "Error saving performance data CSV: performance sample is not an object\n"},
    };
    for (const auto& c : cases) {
        SimulationArchive archive(scenario_named("Meta"));
        archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
        std::string path;
        const std::string printed = save_printing(archive, c.extra, path);
        ASSERT_FALSE(path.empty()) << c.label;
        // Taken from the returned path, not worked out from the clock: the cases share the name
        // "Meta", and those saved within one second get a number at the end.
        const std::string base = base_of(path);

        const Json saved = Json::parse(read_file(path));
        std::vector<std::string> keys;
        for (const auto& item : saved["metadata"].items()) keys.push_back(item.key());
        EXPECT_EQ(keys, c.keys) << c.label;
        EXPECT_EQ(fs::exists(archive_dir_ / (base + ".perf.csv")), c.perf_file) << c.label;
        const std::string perf_line =
            c.perf_file ? "Performance data saved to: archive_simulations/" + base + ".perf.csv\n" : c.error_line;
        EXPECT_EQ(printed, "Warning: Temporary latency file not found at Temp/" + archive.temp_latency_filename() +
                               ". No latency file will be saved.\n" + perf_line +
                               "Simulation archive saved to: " + path + "\n")
            << c.label;
        if (c.extra.contains("scenario_name")) {
            EXPECT_EQ(saved["metadata"]["scenario_name"], "override");
        }
        if (c.perf_file) {
            // The integer 2 is written as 2 and the double 1.0 as 1.0; the columns are just the
            // members the sample has.
            EXPECT_NE(read_file(archive_dir_ / (base + ".perf.csv")).find("timestamp,total_ms\r\n1.0,2\r\n"),
                      std::string::npos);
        }
    }
}

TEST_F(SimulationArchiveTest, NameOfDroppedCharactersOnlyEndsTheBaseInAnUnderscore) {
    // None of these characters survives in a file name. The staging names have one more group of
    // six digits than the saved base, so the two need separate patterns; the metadata keeps the
    // scenario name as it was given.
    SimulationArchive archive(scenario_named("-/?*"));
    EXPECT_TRUE(std::regex_match(archive.temp_trail_filename(), std::regex(R"(\d{8}_\d{6}_\d{6}_\.trail\.csv)")))
        << archive.temp_trail_filename();
    EXPECT_TRUE(std::regex_match(archive.temp_latency_filename(), std::regex(R"(\d{8}_\d{6}_\d{6}_\.latency\.csv)")));
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
    std::string path;
    save_printing(archive, nullptr, path);
    EXPECT_TRUE(std::regex_match(base_of(path), std::regex(B_PATTERN))) << path;
    EXPECT_TRUE(fs::exists(archive_dir_ / (base_of(path) + ".trail.csv")));
    EXPECT_EQ(Json::parse(read_file(path))["metadata"]["scenario_name"], "-/?*");
}

TEST_F(SimulationArchiveTest, SavesWithinOneSecondNeverReplaceAnotherRun) {
    // Names taken, whichever second the save lands in: the plain name by an archive file, the
    // second by a latency file only. The save must step past both.
    const auto now = std::chrono::system_clock::now();
    std::vector<fs::path> taken;
    // Covers the present second and the four after it, so the save meets taken names even if the
    // clock moves on before it runs. As the plain name and number 2 are occupied in each of them,
    // the save has to arrive at Busy_3.
    for (int second = 0; second < 5; ++second) {
        const auto when = now + std::chrono::seconds(second);
        taken.push_back(archive_dir_ / (archive_base_name(when, "Busy") + ".json"));
        taken.push_back(archive_dir_ / (archive_base_name(when, "Busy", 2) + ".latency.csv"));
    }
    SimulationArchive archive(scenario_named("Busy"));
    for (const auto& path : taken) rts::testing::write_file(path, "earlier run");
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
    std::string path;
    save_printing(archive, nullptr, path);
    EXPECT_TRUE(std::regex_match(base_of(path), std::regex(std::string(B_PATTERN) + "Busy_3"))) << path;
    for (const auto& file : taken) EXPECT_EQ(read_file(file), "earlier run") << file;

    // Two real runs back to back: when they share a second, the later one carries the suffix.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SimulationArchive first(scenario_named("Twice"));
        SimulationArchive second(scenario_named("Twice"));
        first.add_simulated_state(1, 1.0, 1.0, 1.0, 1.0);
        second.add_simulated_state(1, 2.0, 2.0, 2.0, 2.0);
        std::string first_path;
        std::string second_path;
        save_printing(first, nullptr, first_path);
        save_printing(second, nullptr, second_path);
        ASSERT_NE(first_path, second_path);
        // The timestamps 1.0 and 2.0 mark which run a file belongs to, so a file overwritten by
        // the other run would show here.
        EXPECT_EQ(Json::parse(read_file(first_path))["simulation_results"]["1"]["simulated"][0][0], 1.0);
        EXPECT_EQ(Json::parse(read_file(second_path))["simulation_results"]["1"]["simulated"][0][0], 2.0);
        const std::string first_base = base_of(first_path);
        // The first 15 characters are the date and time without the closing underscore; equal ones
        // mean both saves fell in the same second.
        if (base_of(second_path).substr(0, 15) == first_base.substr(0, 15)) {
            // The first may itself carry a suffix when an earlier attempt took its second.
            std::smatch suffix;
            // A base without a number counts as 1, so Twice is followed by Twice_2. If an earlier
            // attempt's second run already took this second, the first run here is Twice_2 and the
            // other must be Twice_3.
            const int first_number =
                std::regex_search(first_base, suffix, std::regex(R"(_Twice_(\d+)$)")) ? std::stoi(suffix[1]) : 1;
            const std::string expected = first_base.substr(0, 16) + "Twice_" + std::to_string(first_number + 1);
            EXPECT_EQ(base_of(second_path), expected);
            EXPECT_TRUE(fs::exists(archive_dir_ / (first_base + ".trail.csv")));
            EXPECT_TRUE(fs::exists(archive_dir_ / (expected + ".trail.csv")));
            break;
        }
    }
}

// Save neither ends the recording nor empties the memory, so the second archive holds the states
// from before and after the first save. The real state at 2.0 is placed from the ownship sample
// recorded before that save, which shows the samples are kept too.
TEST_F(SimulationArchiveTest, SavingAgainKeepsWhatWasRecordedBefore) {
    SimulationArchive archive(scenario_named("Again"));
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
    archive.add_ownship_state(ownship_sample(1.0, 0.0, 0.0, 10.0, 20.0));
    archive.add_real_state(3, 1.0, 0.0, 0.0, 5.0);
    std::string first_path;
    save_printing(archive, nullptr, first_path);
    archive.add_simulated_state(1, 2.0, 2.0, 3.0, 4.0);
    archive.add_real_state(3, 2.0, 0.0, 0.0, 5.0);
    archive.add_simulated_state(5, 2.0, 2.0, 3.0, 4.0);
    std::string second_path;
    save_printing(archive, nullptr, second_path);

    const Json saved = Json::parse(read_file(second_path));
    EXPECT_EQ(saved["simulation_results"]["1"]["simulated"], state_array({{1.0, 2.0, 3.0, 4.0}, {2.0, 2.0, 3.0, 4.0}}));
    EXPECT_EQ(saved["simulation_results"]["3"]["real"].size(), 2u);
    EXPECT_EQ(saved["simulation_geopos"]["3"].size(), 2u);
    std::vector<std::string> ids;
    for (const auto& item : saved["simulation_results"].items()) ids.push_back(item.key());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "5"}));
}

TEST_F(SimulationArchiveTest, FailedMovesAndArchiveWriteAreReported) {
    SimulationArchive archive(scenario_named("Lost folder"));
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
    archive.add_latency_sample(1.0, 5.0);
    // The constructor made this folder, and save does not make it again, so both moves and the
    // JSON write fail. Each failure is reported and the next step is still tried; the empty path
    // tells the caller that no archive was written.
    fs::remove_all(archive_dir_);

    std::string path;
    const std::string printed = save_printing(archive, nullptr, path);
    EXPECT_EQ(path, "");
    const std::regex expected(
        "Warning: could not rename trail file: .+\n"
        "Warning: could not rename latency file: .+\n"
        "Error saving simulation archive: .+\n");
    // The system's error text varies, so the pattern accepts any. A dot does not match a line
    // break, which holds each message to a single line and fixes their order.
    EXPECT_TRUE(std::regex_match(printed, expected)) << printed;
    // The rows stay where they were streamed.
    EXPECT_TRUE(fs::exists(trace_dir_ / archive.temp_trail_filename()));
    EXPECT_TRUE(fs::exists(trace_dir_ / archive.temp_latency_filename()));
}

TEST_F(SimulationArchiveTest, ADiscardedRunLeavesNothingInTheTraceFolder) {
    SimulationArchive archive(scenario_named("Given up"));
    archive.add_simulated_state(1, 1.0, 2.0, 3.0, 4.0);
    archive.add_latency_sample(1.0, 5.0);
    // Puts the first rows on disk, so that discard has real files to remove as well as the row
    // still waiting in the buffers.
    flush_all_csv_buffers();
    ASSERT_TRUE(fs::exists(trace_dir_ / archive.temp_trail_filename()));
    archive.add_real_state(3, 2.0, 0.0, 0.0, 5.0);  // still queued when the run is given up

    archive.discard();
    archive.add_simulated_state(1, 3.0, 2.0, 3.0, 4.0);
    archive.add_latency_sample(3.0, 5.0);
    flush_all_csv_buffers();
    // The last flush would create a trail file again if discard had left the queued row behind or
    // if later adds were still taken.
    EXPECT_EQ(files_in(trace_dir_), std::vector<std::string>{});
    EXPECT_FALSE(archive.is_recording());
    // Discarding clears the staging files, not the memory: targets 1 and 3 are still there. Target
    // 1 has one simulated state because the one at 3.0 came after the discard.
    ASSERT_EQ(archive.recorded_data().size(), 2u);
    EXPECT_EQ(archive.recorded_data()[0].second.simulated.size(), 1u);
}

TEST_F(SimulationArchiveTest, SaveReportsItsProgressUpToTheWholeFile) {
    SimulationArchive archive(scenario_named("Progress"));
    for (int tick = 0; tick < 500; ++tick) archive.add_simulated_state(1, tick, 2.0, 3.0, 4.0);
    archive.add_ownship_state(ownship_sample(1.0, 0.0, 0.0, 10.0, 20.0));
    archive.add_real_state(3, 1.0, 0.0, 0.0, 5.0);
    archive.finish_recording();
    std::vector<double> reported;
    std::string path;
    {
        // Keeps save's messages out of the test output; the block ends the capture before the
        // checks run.
        StdoutCapture quiet;
        path = archive.save(nullptr, [&](double fraction) { reported.push_back(fraction); });
    }
    ASSERT_FALSE(path.empty());
    ASSERT_GE(reported.size(), 3u);
    // Both ends are compared exactly: the first report is 0.0, before any progress, and the last
    // is a full 1.0, not a sum of steps that comes close to it.
    EXPECT_EQ(reported.front(), 0.0);
    EXPECT_EQ(reported.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    // Steps of about a hundredth, not one report per record.
    EXPECT_LE(reported.size(), 105u);
}

TEST_F(SimulationArchiveTest, ArchiveFolderThatCannotBeCreatedIsReportedAtConstruction) {
    // An ordinary file already has the folder's name, so the folder cannot be created. The
    // constructor prints the problem and returns normally instead of throwing.
    rts::testing::write_file(archive_dir_, "a file in the way");
    StdoutCapture capture;
    SimulationArchive archive(scenario_named("Blocked"));
    const std::string printed = capture.finish();
    // rfind with position 0 looks at the start of the text alone, so this is a test for a prefix.
    // The text after it comes from the system, and the count of line breaks holds the message to
    // one line.
    EXPECT_EQ(printed.rfind("Error creating archive directory: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

}  // namespace
}  // namespace rts
