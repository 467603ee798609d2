#pragma once

// The record of one live run and, when the run ends, its files in the archive folder: the JSON
// archive, the trail and latency CSV files streamed meanwhile through the trace writer into staging
// files, and the packet-processing samples. The engine thread adds simulated states; the router's
// worker adds real states, ownship samples and latency samples. A live run ends its recording
// before it saves, so that the saved files hold every row recorded until then and nothing is left
// behind in the trace folder; a save without that still works while both may be adding.

#include "analysis/archive_nearest_sample.hpp"
#include "core/model/scenario.hpp"
#include "core/model/simulated_trail_recorder.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
    // it already holds, so an append on the router's worker never stalls on a reallocation.
    using StateSeries = std::deque<RecordedState>;
    struct TargetRecord {
        StateSeries simulated;
        StateSeries real;
    };
    // Latitude and longitude rounded to 7 decimal places. The states handed in always carry z, so
    // alt_ft is never null here.
    struct GeoRecord {
        double timestamp;
        double lat;
        double lon;
        double alt_ft;
    };
    using GeoSeries = std::deque<GeoRecord>;
    // Called on the saving thread with the share of the archive file written so far, 0 to 1.
    using SaveProgress = std::function<void(double)>;

    // Takes the scenario's name and mapping form now; makes sure the archive folder exists and
    // clears stale files that bear this run's staging names.
    explicit SimulationArchive(const Scenario& scenario);

    void add_simulated_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) override;
    // Also places the state on the map from the ownship sample nearest in time, when there is one.
    void add_real_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft);
    // Kept exactly as handed in; `timestamp`, `latitude`, `longitude` and `position_xy_ft` are used
    // for the real targets' geo positions.
    void add_ownship_state(const nlohmann::ordered_json& state);
    // Goes to the staging latency file only.
    void add_latency_sample(double timestamp, double latency_ms);

    // Ends the recording: every add from now on is ignored, and this returns once the rows of the
    // adds already under way are queued for the trace writer. A save after it therefore holds every
    // state recorded until now, in the archive file and in the trail and latency files alike, and
    // no late row re-creates a staging file once the save has moved it away.
    void finish_recording();
    bool is_recording() const;

    // Writes the run's files and returns "archive_simulations/<base>.json", or an empty text when
    // the archive file could not be written. `extra_metadata` (an object, or null for none) is
    // merged over the built-in metadata; its `performance_samples` list becomes the performance file.
    // `progress` hears how far the archive file has got; it may take seconds for a long run.
    std::string save(const nlohmann::ordered_json& extra_metadata = nullptr, const SaveProgress& progress = {});

    // For a run given up before it was saved: ends the recording and removes its staging files.
    void discard();

    const std::string& scenario_name() const { return _scenario_name; }
    const std::string& temp_trail_filename() const { return _temp_trail_filename; }
    const std::string& temp_latency_filename() const { return _temp_latency_filename; }

    // Copies of what has been recorded so far, targets in the order they first appeared.
    std::vector<std::pair<int, TargetRecord>> recorded_data() const;
    std::vector<std::pair<int, GeoSeries>> recorded_geopos() const;
    std::vector<nlohmann::ordered_json> ownship_trajectory() const;

private:
    struct Records {
        std::vector<int> target_order;
        std::unordered_map<int, TargetRecord> targets;
        std::vector<int> geo_order;
        std::unordered_map<int, GeoSeries> geopos;
    };
    // What the geo step needs of an ownship sample, read once when it arrives.
    struct OwnshipFix {
        bool usable = false;
        double latitude_deg = 0.0;
        double longitude_deg = 0.0;
        double x_ft = 0.0;
        double y_ft = 0.0;
    };

    TargetRecord& _record_for(int target_id);
    void _compute_and_store_geopos(int target_id, double timestamp, double x_ft, double y_ft, double z_ft);
    std::string _pick_base_name(std::chrono::system_clock::time_point now) const;
    std::string _move_staging_file(const std::filesystem::path& trace_folder, const std::string& staging_name,
                                   const std::string& final_name, const char* kind) const;
    void _write_performance_file(const std::string& base_name, const std::string& start_timestamp_utc,
                                 const nlohmann::ordered_json& samples) const;
    class ProgressSteps;
    void _write_archive_body(IndentedJsonWriter& json, const nlohmann::ordered_json& metadata, const Records& records,
                             const std::vector<std::shared_ptr<const nlohmann::ordered_json>>& ownship,
                             ProgressSteps& progress) const;
    // The end of an add whose row was counted as under way (under _lock, while recording).
    void _row_queued();
    // Puts records taken out for a save back in front of those added meanwhile.
    void _give_back(Records&& taken);

    const double _start_time_s;
    const std::string _scenario_name;
    const nlohmann::ordered_json _scenario_data;
    const std::string _safe_name;
    std::string _temp_trail_filename;
    std::string _temp_latency_filename;

    // Guards everything below; held for one append, or for taking the records out at save.
    mutable std::mutex _lock;
    bool _recording = true;
    // Adds recorded in memory whose row is still on its way to the trace writer.
    int _rows_in_flight = 0;
    std::condition_variable _rows_settled;
    Records _records;
    std::vector<std::shared_ptr<const nlohmann::ordered_json>> _ownship_trajectory;
    std::vector<OwnshipFix> _ownship_fixes;
    NearestSampleIndex _ownship_times;
    // A sample with a timestamp that is not a number makes the nearest-sample rule undefined; from
    // then on no geo position is computed.
    bool _ownship_times_unusable = false;
};

}  // namespace rts
