#pragma once

// The record of one live run and, when the run ends, its files in the archive folder: the JSON
// archive, the trail and latency CSV files streamed meanwhile through the trace writer into staging
// files, and the packet-processing samples. The engine thread adds simulated states; the router's
// worker adds real states, ownship samples and latency samples. A live run ends its recording
// before it saves, so that the saved files hold every row recorded until then and nothing is left
// behind in the trace folder; a save without that still works while both may be adding.
//
// The adds run on the engine's tick and on the packet path, so each one only appends plain values
// to two queues under a short lock: the state or sample to the archive's intake, and the CSV row to
// the trace writer, which turns it into text and writes it on its own flush thread. A thread of the
// archive's own (see _intake_loop) moves what arrived into the run's records and places the real
// states on the map; whoever reads the records (a save, the copies below) takes in what is still
// queued first.

#include "analysis/archive_geo_placer.hpp"
#include "analysis/ownship_sample.hpp"
#include "core/model/scenario.hpp"
#include "core/model/simulated_trail_recorder.hpp"
#include "utils/chunked_queue.hpp"
#include "utils/csv_logger.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rts {

class IndentedJsonWriter;

class SimulationArchive : public SimulatedTrailRecorder {
public:
    static constexpr const char* ARCHIVE_FOLDER = "archive_simulations";
    static inline const std::vector<std::string> TRAIL_HEADERS{"timestamp", "source", "target_id",
                                                               "x_ft",      "y_ft",   "z_ft"};
    static inline const std::vector<std::string> LATENCY_HEADERS{"timestamp", "latency_ms"};

    // One position: seconds of the host's monotonic clock and feet, x North, y West, z up.
    struct RecordedState {
        double timestamp;
        double x_ft;
        double y_ft;
        double z_ft;
    };
    // An hour's run holds tens of thousands of rows per target. A deque grows without moving what
    // it already holds, so taking in a batch never copies a whole series.
    using StateSeries = std::deque<RecordedState>;
    struct TargetRecord {
        StateSeries simulated;
        StateSeries real;
    };
    // Latitude and longitude rounded to 7 decimal places. The states handed in always carry z, so
    // alt_ft is never null here.
    using GeoRecord = ArchiveGeoRecord;
    using GeoSeries = std::deque<GeoRecord>;
    // Called on the saving thread with the share of the archive file written so far, 0 to 1.
    using SaveProgress = std::function<void(double)>;

    // Takes the scenario's name and mapping form now; makes sure the archive folder exists and
    // clears stale files that bear this run's staging names; starts the intake thread.
    explicit SimulationArchive(const Scenario& scenario);
    // Stops the intake thread; rows already handed to the trace writer stay queued there.
    ~SimulationArchive() override;
    SimulationArchive(const SimulationArchive&) = delete;
    SimulationArchive& operator=(const SimulationArchive&) = delete;

    void add_simulated_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) override;
    void add_simulated_states(double timestamp, std::span<const TrailPosition> positions) override;
    // The state is also placed on the map (by the intake), from the ownship sample nearest in time
    // among those added before it, when there is one.
    void add_real_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft);
    // One radar report's targets under one lock, in order: the same as adding them one by one.
    void add_real_states(double timestamp, std::span<const TrailPosition> positions);
    // Kept exactly as handed in; `timestamp`, `latitude`, `longitude` and `position_xy_ft` are used
    // for the real targets' geo positions.
    void add_ownship_state(const nlohmann::ordered_json& state);
    // The same as add_ownship_state(sample.to_json()); the record is built by the intake.
    void add_ownship_sample(const OwnshipSample& sample);
    // Goes to the staging latency file only.
    void add_latency_sample(double timestamp, double latency_ms);

    // Ends the recording: every add from now on is ignored, and once this returns the rows of every
    // earlier add are queued for the trace writer. A save after it therefore holds every state
    // recorded until now, in the archive file and in the trail and latency files alike, and no late
    // row re-creates a staging file once the save has moved it away.
    void finish_recording();
    bool is_recording() const;

    // Writes the run's files and returns "archive_simulations/<base>.json", or an empty text when
    // the archive file could not be written. `extra_metadata` (an object, or null for none) is
    // merged over the built-in metadata; its `performance_samples` list becomes the performance file.
    // `progress` hears how far the archive file has got; it may take seconds for a long run.
    std::string save(const nlohmann::ordered_json& extra_metadata = nullptr, const SaveProgress& progress = {});

    // For a run given up before it was saved: ends the recording, stops the intake thread and
    // removes the staging files.
    void discard();

    const std::string& scenario_name() const { return _scenario_name; }
    const std::string& temp_trail_filename() const { return _temp_trail_filename; }
    const std::string& temp_latency_filename() const { return _temp_latency_filename; }

    // Copies of what has been recorded so far, targets in the order they first appeared; each takes
    // in every add made before the call.
    std::vector<std::pair<int, TargetRecord>> recorded_data();
    std::vector<std::pair<int, GeoSeries>> recorded_geopos();
    std::vector<nlohmann::ordered_json> ownship_trajectory();

private:
    struct Records {
        std::vector<int> target_order;
        std::unordered_map<int, TargetRecord> targets;
        std::vector<int> geo_order;
        std::unordered_map<int, GeoSeries> geopos;
    };
    using OwnshipSamples = std::vector<std::shared_ptr<const nlohmann::ordered_json>>;
    // Where an ownship state waits in the intake: a record's encoding in the intake's byte buffer
    // (Ownship), or a sample's place among the intake's samples (OwnshipSample, size 0).
    struct OwnshipBytes {
        std::size_t offset;
        std::size_t size;
    };
    // One add as it was made, waiting in the intake.
    struct Arrival {
        enum class Kind : std::uint8_t { Simulated, Real, Ownship, OwnshipSample };
        Kind kind;
        int target_id;
        double timestamp;
        double x_ft;
        double y_ft;
        double z_ft;
        OwnshipBytes ownship;
    };
    using Arrivals = ChunkedQueue<Arrival>;

    void _intake_loop();
    void _stop_intake_thread();
    // Moves what arrived so far into _records and _ownship_trajectory, in arrival order. Under
    // _records_lock.
    void _take_in_arrivals();
    TargetRecord& _record_for(Records& records, int target_id);
    // Queues a batch of one kind; the rows go to the trace writer under the same lock.
    void _add_states(Arrival::Kind kind, double timestamp, std::span<const TrailPosition> positions);
    std::string _pick_base_name(std::chrono::system_clock::time_point now) const;
    std::string _move_staging_file(const std::filesystem::path& trace_folder, const std::string& staging_name,
                                   const std::string& final_name, const char* kind) const;
    void _write_performance_file(const std::string& base_name, const std::string& start_timestamp_utc,
                                 const nlohmann::ordered_json& samples) const;
    class ProgressSteps;
    void _write_archive_body(IndentedJsonWriter& json, const nlohmann::ordered_json& metadata, const Records& records,
                             const OwnshipSamples& ownship, ProgressSteps& progress) const;
    // Puts records taken out for a save back in front of those added meanwhile.
    void _give_back(Records&& taken);

    const double _start_time_s;
    const std::string _scenario_name;
    const nlohmann::ordered_json _scenario_data;
    const std::string _safe_name;
    std::string _temp_trail_filename;
    std::string _temp_latency_filename;
    const CsvHeaderText _trail_header = make_csv_header_text(TRAIL_HEADERS);
    const CsvHeaderText _latency_header = make_csv_header_text(LATENCY_HEADERS);

    // The intake: guards the recording flag and the arrivals. Held by an add for appending to the
    // intake and handing its row to the trace writer, and by the intake thread for taking the
    // arrivals out in one swap; the real-time threads take no other lock of the archive.
    mutable std::mutex _lock;
    bool _recording = true;
    Arrivals _arrivals;
    std::vector<std::uint8_t> _ownship_bytes;
    ChunkedQueue<OwnshipSample> _ownship_samples;

    // Guards what the arrivals have been turned into, the placer, and the buffers they are taken
    // into (whose storage goes back and forth with the intake's, so a steady run allocates nothing
    // for its intake). Held while arrivals are taken in, so batches are taken in in the order they
    // were taken out, whoever does it. Taken before _lock.
    std::mutex _records_lock;
    Records _records;
    OwnshipSamples _ownship_trajectory;
    ArchiveGeoPlacer _placer;
    Arrivals _taken_arrivals;
    std::vector<std::uint8_t> _taken_ownship_bytes;
    ChunkedQueue<OwnshipSample> _taken_ownship_samples;

    std::mutex _intake_thread_lock;
    std::condition_variable _intake_thread_wake;
    bool _intake_thread_stop = false;
    std::thread _intake_thread;
};

}  // namespace rts
