#include "analysis/simulation_archive.hpp"

#include "config.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/csv_logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using rts::testing::read_file;
using rts::testing::TempDir;

class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() {
        flush_all_csv_buffers();
        fs::current_path(saved_);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path saved_;
};

// Each target's states in a saved archive must be a gap-free prefix of what was added: state k of
// target id carries timestamp k and x = id.
void expect_prefixes(const Json& results, const char* kind) {
    for (const auto& [id, record] : results.items()) {
        const auto& states = record[kind];
        for (std::size_t k = 0; k < states.size(); ++k) {
            ASSERT_EQ(states[k][0].get<double>(), static_cast<double>(k)) << kind << " " << id;
            ASSERT_EQ(states[k][1].get<double>(), std::stod(id)) << kind << " " << id;
        }
    }
}

// The engine (8 simulated targets a tick) and the router (ownship, 4 real targets and a latency
// sample a packet) adding to one archive on threads of their own until stopped. State k of target
// id carries timestamp k and x = id.
class BusyProducers {
public:
    explicit BusyProducers(SimulationArchive& archive)
        : engine_([this, &archive] {
              for (int tick = 0; !stopping_.load(); ++tick) {
                  for (int id = 0; id < 8; ++id) archive.add_simulated_state(id, tick, id, 2.0, 3.0);
                  engine_ticks.store(tick + 1);
              }
          }),
          router_([this, &archive] {
              for (int packet = 0; !stopping_.load(); ++packet) {
                  if (packet % 2 == 0) {
                      archive.add_ownship_state(Json{
                          {"timestamp", packet}, {"position_xy_ft", {0.0, 0.0}}, {"latitude", 44.0}, {"longitude", 9.0}});
                  } else {
                      // As the radar feed hands it over.
                      OwnshipSample sample;
                      sample.timestamp = packet;
                      sample.latitude = 44.0;
                      sample.longitude = 9.0;
                      archive.add_ownship_sample(sample);
                  }
                  for (int id = 0; id < 4; ++id) archive.add_real_state(id, packet, id, 500.0, 100.0);
                  archive.add_latency_sample(packet, 10.0);
                  router_packets.store(packet + 1);
              }
          }) {}
    ~BusyProducers() { stop(); }
    BusyProducers(const BusyProducers&) = delete;
    BusyProducers& operator=(const BusyProducers&) = delete;

    // Until both have added at least this many ticks and packets.
    void wait_for(int ticks, int packets) const {
        while (engine_ticks.load() < ticks || router_packets.load() < packets) std::this_thread::yield();
    }
    void stop() {
        stopping_ = true;
        if (engine_.joinable()) engine_.join();
        if (router_.joinable()) router_.join();
    }

    std::atomic<int> engine_ticks{0};
    std::atomic<int> router_packets{0};

private:
    std::atomic<bool> stopping_{false};
    std::thread engine_;
    std::thread router_;
};

TEST(SimulationArchiveConcurrency, SaveWhileTheEngineAndTheRouterKeepAdding) {
    DebugConfig::reset();
    TempDir temp;
    WorkingFolder in_temp(temp.path());
    Scenario scenario("Busy run");
    SimulationArchive archive(scenario);

    BusyProducers producers(archive);
    std::atomic<int>& engine_ticks = producers.engine_ticks;
    std::atomic<int>& router_packets = producers.router_packets;
    producers.wait_for(200, 200);
    std::string first_path;
    {
        rts::testing::StdoutCapture quiet;
        first_path = archive.save(nullptr);
    }
    // Keep both producers going past the save, then save a second time with everything.
    const int ticks_at_save = engine_ticks.load();
    while (engine_ticks.load() < ticks_at_save + 200) std::this_thread::yield();
    producers.stop();

    ASSERT_FALSE(first_path.empty());
    const Json first = Json::parse(read_file(first_path));
    expect_prefixes(first["simulation_results"], "simulated");
    expect_prefixes(first["simulation_results"], "real");
    EXPECT_GE(first["ownship_trajectory"].size(), 200u);
    EXPECT_TRUE(fs::exists(fs::path("archive_simulations") / first["metadata"]["trail_file"].get<std::string>()));

    std::string second_path;
    {
        rts::testing::StdoutCapture quiet;
        second_path = archive.save(nullptr);
    }
    const Json second = Json::parse(read_file(second_path));
    expect_prefixes(second["simulation_results"], "simulated");
    expect_prefixes(second["simulation_results"], "real");
    EXPECT_EQ(second["simulation_results"]["0"]["simulated"].size(), static_cast<std::size_t>(engine_ticks.load()));
    EXPECT_EQ(second["simulation_results"]["3"]["real"].size(), static_cast<std::size_t>(router_packets.load()));
    EXPECT_EQ(second["ownship_trajectory"].size(), static_cast<std::size_t>(router_packets.load()));
    EXPECT_EQ(second["simulation_geopos"]["3"].size(), static_cast<std::size_t>(router_packets.load()));
    EXPECT_GE(second["simulation_results"]["0"]["simulated"].size(),
              first["simulation_results"]["0"]["simulated"].size() + 200);
}

std::size_t rows_of(const fs::path& csv, const std::string& source) {
    std::ifstream in(csv);
    std::size_t rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("," + source + ",") != std::string::npos) ++rows;
    }
    return rows;
}

// The rows of a CSV file after its header, each split at the commas; every row must end in CR LF.
std::vector<std::vector<std::string>> rows_after_header(const fs::path& csv, const std::string& header) {
    const std::string text = read_file(csv);
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << csv << ": row without CR LF at byte " << start;
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        if (first) {
            EXPECT_EQ(line, header) << csv;
            first = false;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// The timestamps of one producer's rows must run 0, 1, 2, ... in the file's order: each row once,
// none missing, none out of order. Returns how many there are.
std::size_t expect_counted_from_zero(const std::vector<double>& timestamps, const std::string& what) {
    for (std::size_t k = 0; k < timestamps.size(); ++k) {
        if (timestamps[k] != static_cast<double>(k)) {
            ADD_FAILURE() << what << ": row " << k << " has timestamp " << timestamps[k];
            break;
        }
    }
    return timestamps.size();
}

// The end of a live run: the recording ends while both producers are still adding, then the
// archive is saved. Every state recorded until the end is in the archive file and in the moved
// trail file alike, nothing after it, and no row comes back later to re-create a staging file.
TEST(SimulationArchiveConcurrency, FinishingTheRecordingWhileBothAddKeepsEveryRowAndLeavesNothingBehind) {
    DebugConfig::reset();
    TempDir temp;
    WorkingFolder in_temp(temp.path());
    Scenario scenario("Ending run");
    SimulationArchive archive(scenario);

    BusyProducers producers(archive);
    std::atomic<int>& engine_ticks = producers.engine_ticks;
    std::atomic<int>& router_packets = producers.router_packets;
    producers.wait_for(200, 200);
    // Ticks and packets done before the end are recorded whole; the one under way at the end may
    // be recorded in part.
    const int ticks_before_end = engine_ticks.load();
    const int packets_before_end = router_packets.load();
    archive.finish_recording();
    const int ticks_begun_by_end = engine_ticks.load() + 1;
    const int packets_begun_by_end = router_packets.load() + 1;
    EXPECT_FALSE(archive.is_recording());
    const auto recorded = archive.recorded_data();
    const std::size_t ownship_samples = archive.ownship_trajectory().size();
    // Both go on adding for a while: the archive takes none of it.
    const int ticks_at_end = engine_ticks.load();
    const int packets_at_end = router_packets.load();
    while (engine_ticks.load() < ticks_at_end + 200 || router_packets.load() < packets_at_end + 200) {
        std::this_thread::yield();
    }
    std::string path;
    {
        rts::testing::StdoutCapture quiet;
        path = archive.save(nullptr);
    }
    producers.stop();
    flush_all_csv_buffers();

    ASSERT_FALSE(path.empty());
    const Json saved = Json::parse(read_file(path));
    expect_prefixes(saved["simulation_results"], "simulated");
    expect_prefixes(saved["simulation_results"], "real");
    std::size_t simulated = 0;
    std::size_t real = 0;
    for (const auto& [id, record] : recorded) {
        simulated += record.simulated.size();
        real += record.real.size();
        EXPECT_EQ(saved["simulation_results"][std::to_string(id)]["simulated"].size(), record.simulated.size()) << id;
        EXPECT_EQ(saved["simulation_results"][std::to_string(id)]["real"].size(), record.real.size()) << id;
    }
    EXPECT_EQ(saved["ownship_trajectory"].size(), ownship_samples);
    EXPECT_EQ(archive.ownship_trajectory().size(), ownship_samples);

    const fs::path archive_folder("archive_simulations");
    const fs::path trail = archive_folder / saved["metadata"]["trail_file"].get<std::string>();
    EXPECT_EQ(rows_of(trail, "simulated"), simulated);
    EXPECT_EQ(rows_of(trail, "real"), real);
    EXPECT_TRUE(fs::exists(archive_folder / saved["metadata"]["latency_file"].get<std::string>()));
    for (const auto& entry : fs::directory_iterator("Temp")) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".trail.csv") || name.ends_with(".latency.csv")) << name;
    }

    // Row by row: each producer's rows in the trail file are the states of the archive file, in the
    // order they were added, each once; the same for the latency samples.
    std::map<std::pair<std::string, std::string>, std::vector<double>> trail_times;
    for (const auto& row : rows_after_header(trail, "timestamp,source,target_id,x_ft,y_ft,z_ft")) {
        ASSERT_EQ(row.size(), 6u);
        trail_times[{row[1], row[2]}].push_back(std::stod(row[0]));
    }
    for (const auto& [id, record] : saved["simulation_results"].items()) {
        for (const std::string source : {"simulated", "real"}) {
            const std::string what = source + " " + id;
            const std::size_t rows = expect_counted_from_zero(trail_times[{source, id}], what);
            EXPECT_EQ(rows, record[source].size()) << what;
        }
        const std::size_t ticks_recorded = record["simulated"].size();
        EXPECT_GE(ticks_recorded, static_cast<std::size_t>(ticks_before_end)) << id;
        EXPECT_LE(ticks_recorded, static_cast<std::size_t>(ticks_begun_by_end)) << id;
        // Every real state came after its packet's ownship sample, so each has its geo position,
        // in the same order.
        if (record["real"].empty()) {
            EXPECT_FALSE(saved["simulation_geopos"].contains(id)) << id;
            continue;
        }
        const Json& geo = saved["simulation_geopos"].at(id);
        ASSERT_EQ(geo.size(), record["real"].size()) << id;
        for (std::size_t k = 0; k < geo.size(); ++k) {
            ASSERT_EQ(geo[k]["timestamp"], record["real"][k][0]) << id << " " << k;
        }
    }
    EXPECT_EQ(trail_times.size(), 2 * saved["simulation_results"].size()) << "rows of a target not in the archive";

    std::vector<double> latency_times;
    for (const auto& row : rows_after_header(archive_folder / saved["metadata"]["latency_file"].get<std::string>(),
                                             "timestamp,latency_ms")) {
        ASSERT_EQ(row.size(), 2u);
        latency_times.push_back(std::stod(row[0]));
    }
    const std::size_t latency_rows = expect_counted_from_zero(latency_times, "latency");
    EXPECT_GE(latency_rows, static_cast<std::size_t>(packets_before_end));
    EXPECT_LE(latency_rows, static_cast<std::size_t>(packets_begun_by_end));
    EXPECT_GE(ownship_samples, static_cast<std::size_t>(packets_before_end));
    EXPECT_LE(ownship_samples, static_cast<std::size_t>(packets_begun_by_end));
}

// An archive given up without a save while both were adding: destroying it stops its own thread
// at whatever point of its work, and every row recorded until the end still reaches the staging
// files, in order.
TEST(SimulationArchiveConcurrency, DestroyedUnsavedTheRecordedRowsStillReachTheStagingFiles) {
    DebugConfig::reset();
    TempDir temp;
    WorkingFolder in_temp(temp.path());
    Scenario scenario("Unsaved run");
    std::string trail_name;
    std::string latency_name;
    int ticks = 0;
    int packets = 0;
    {
        SimulationArchive archive(scenario);
        trail_name = archive.temp_trail_filename();
        latency_name = archive.temp_latency_filename();
        BusyProducers producers(archive);
        producers.wait_for(300, 300);
        producers.stop();
        ticks = producers.engine_ticks.load();
        packets = producers.router_packets.load();
    }
    flush_all_csv_buffers();

    std::map<std::pair<std::string, std::string>, std::vector<double>> trail_times;
    for (const auto& row :
         rows_after_header(fs::path("Temp") / trail_name, "timestamp,source,target_id,x_ft,y_ft,z_ft")) {
        ASSERT_EQ(row.size(), 6u);
        trail_times[{row[1], row[2]}].push_back(std::stod(row[0]));
    }
    ASSERT_EQ(trail_times.size(), 12u);
    for (auto& [key, times] : trail_times) {
        const std::string what = key.first + " " + key.second;
        const std::size_t rows = expect_counted_from_zero(times, what);
        EXPECT_EQ(rows, static_cast<std::size_t>(key.first == "simulated" ? ticks : packets)) << what;
    }
    std::vector<double> latency_times;
    for (const auto& row : rows_after_header(fs::path("Temp") / latency_name, "timestamp,latency_ms")) {
        latency_times.push_back(std::stod(row[0]));
    }
    EXPECT_EQ(expect_counted_from_zero(latency_times, "latency"), static_cast<std::size_t>(packets));
}

}  // namespace
}  // namespace rts
