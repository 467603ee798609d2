#include "analysis/simulation_archive.hpp"

#include "analysis/archive_json_writer.hpp"
#include "analysis/archive_names.hpp"
#include "analysis/archive_performance_file.hpp"
#include "analysis/geo_position.hpp"
#include "utils/atomic_file.hpp"
#include "utils/csv_logger.hpp"
#include "utils/monotonic_clock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iostream>
#include <system_error>

namespace rts {

namespace {

// The archive's results and warnings are for the operator's console, not the log.
void print_line(const std::string& text) {
    std::cout << text << '\n' << std::flush;
}

std::filesystem::path archive_folder() {
    return std::filesystem::path(SimulationArchive::ARCHIVE_FOLDER);
}

// A name that cannot even be looked up is not taken by a run; writing to it fails later and says so.
bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A JSON number as a double, the way arithmetic on it would see it (true counts as 1).
bool numeric_value(const nlohmann::ordered_json& value, double& number) {
    if (value.is_number()) {
        number = value.get<double>();
        return true;
    }
    if (value.is_boolean()) {
        number = value.get<bool>() ? 1.0 : 0.0;
        return true;
    }
    return false;
}

// Runs its function when the scope ends, however it ends.
template <typename Fn>
class OnExit {
public:
    explicit OnExit(Fn fn) : fn_(std::move(fn)) {}
    ~OnExit() { fn_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Fn fn_;
};

template <typename Item>
void append_all(std::deque<Item>& to, std::deque<Item>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

SimulationArchive::SimulationArchive(const Scenario& scenario)
    : _start_time_s(monotonic_seconds()),
      _scenario_name(scenario.name),
      _scenario_data(scenario.to_dict()),
      _safe_name(safe_scenario_name(scenario.name)) {
    std::error_code error;
    std::filesystem::create_directories(archive_folder(), error);
    if (error) {
        print_line(
            fmt::format("Error creating archive directory: cannot create '{}': {}", ARCHIVE_FOLDER, error.message()));
    }

    const std::string stem = staging_base_name(std::chrono::system_clock::now(), _safe_name);
    _temp_trail_filename = stem + ".trail.csv";
    _temp_latency_filename = stem + ".latency.csv";
    const auto trace_folder = csv_trace_writer().trace_folder();
    for (const auto& name : {_temp_trail_filename, _temp_latency_filename}) {
        std::filesystem::remove(trace_folder / name, error);
    }
}

SimulationArchive::TargetRecord& SimulationArchive::_record_for(int target_id) {
    const auto [found, created] = _records.targets.try_emplace(target_id);
    if (created) _records.target_order.push_back(target_id);
    return found->second;
}

// Each add that streams a row counts it as under way from the moment the state is recorded until
// the row is queued, so that finish_recording can wait for it: the row is formatted and queued
// outside the lock, which the engine's tick and the router's packet path share.
void SimulationArchive::add_simulated_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) {
    {
        std::lock_guard lock(_lock);
        if (!_recording) return;
        _record_for(target_id).simulated.push_back({timestamp, x_ft, y_ft, z_ft});
        ++_rows_in_flight;
    }
    const OnExit queued([this] { _row_queued(); });
    append_row(_temp_trail_filename, {timestamp, "simulated", target_id, x_ft, y_ft, z_ft}, TRAIL_HEADERS);
}

void SimulationArchive::add_real_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) {
    {
        std::lock_guard lock(_lock);
        if (!_recording) return;
        _record_for(target_id).real.push_back({timestamp, x_ft, y_ft, z_ft});
        ++_rows_in_flight;
        try {
            _compute_and_store_geopos(target_id, timestamp, x_ft, y_ft, z_ft);
        } catch (...) {
            // The state is recorded; a missing map position is all that is lost.
        }
    }
    const OnExit queued([this] { _row_queued(); });
    append_row(_temp_trail_filename, {timestamp, "real", target_id, x_ft, y_ft, z_ft}, TRAIL_HEADERS);
}

void SimulationArchive::add_ownship_state(const nlohmann::ordered_json& state) {
    auto sample = std::make_shared<const nlohmann::ordered_json>(state);

    double timestamp = 0.0;
    bool timestamp_usable = true;
    OwnshipFix fix;
    if (state.is_object()) {
        const auto found = state.find("timestamp");
        if (found != state.end()) timestamp_usable = numeric_value(*found, timestamp);
        const auto latitude = state.find("latitude");
        const auto longitude = state.find("longitude");
        const auto position = state.find("position_xy_ft");
        fix.usable = latitude != state.end() && longitude != state.end() && position != state.end() &&
                     numeric_value(*latitude, fix.latitude_deg) && numeric_value(*longitude, fix.longitude_deg) &&
                     position->is_array() && position->size() >= 2 && numeric_value((*position)[0], fix.x_ft) &&
                     numeric_value((*position)[1], fix.y_ft);
    } else {
        timestamp_usable = false;
    }

    std::lock_guard lock(_lock);
    if (!_recording) return;
    _ownship_trajectory.push_back(std::move(sample));
    _ownship_fixes.push_back(fix);
    _ownship_times.add(timestamp);
    if (!timestamp_usable) _ownship_times_unusable = true;
}

void SimulationArchive::add_latency_sample(double timestamp, double latency_ms) {
    {
        std::lock_guard lock(_lock);
        if (!_recording) return;
        ++_rows_in_flight;
    }
    const OnExit queued([this] { _row_queued(); });
    append_row(_temp_latency_filename, {timestamp, latency_ms}, LATENCY_HEADERS);
}

void SimulationArchive::_row_queued() {
    std::lock_guard lock(_lock);
    if (--_rows_in_flight == 0 && !_recording) _rows_settled.notify_all();
}

void SimulationArchive::finish_recording() {
    std::unique_lock lock(_lock);
    _recording = false;
    _rows_settled.wait(lock, [this] { return _rows_in_flight == 0; });
}

bool SimulationArchive::is_recording() const {
    std::lock_guard lock(_lock);
    return _recording;
}

void SimulationArchive::discard() {
    finish_recording();
    // The rows still queued would re-create the files after their removal.
    CsvTraceWriter& trace_writer = csv_trace_writer();
    trace_writer.flush_all_csv_buffers();
    const auto trace_folder = trace_writer.trace_folder();
    for (const auto& name : {_temp_trail_filename, _temp_latency_filename}) {
        std::error_code ignored;
        std::filesystem::remove(trace_folder / name, ignored);
    }
}

void SimulationArchive::_compute_and_store_geopos(int target_id, double timestamp, double x_ft, double y_ft,
                                                  double z_ft) {
    if (_ownship_times_unusable) return;
    const auto nearest = _ownship_times.nearest(timestamp);
    if (!nearest) return;
    const OwnshipFix& ownship = _ownship_fixes[*nearest];
    if (!ownship.usable) return;

    const double north_m = (x_ft - ownship.x_ft) * FEET_TO_M;
    const double east_m = -(y_ft - ownship.y_ft) * FEET_TO_M;
    const GeoPoint point = offset_position(ownship.latitude_deg, ownship.longitude_deg, north_m, east_m);

    const auto [found, created] = _records.geopos.try_emplace(target_id);
    if (created) _records.geo_order.push_back(target_id);
    found->second.push_back(
        {timestamp, round_to_7_decimals(point.latitude_deg), round_to_7_decimals(point.longitude_deg), z_ft});
}

std::string SimulationArchive::_pick_base_name(std::chrono::system_clock::time_point now) const {
    // Every file of a saved run must be new: moving or writing over a name that is taken would
    // replace another run saved within the same second.
    for (int attempt = 1;; ++attempt) {
        std::string base = archive_base_name(now, _safe_name, attempt);
        const auto folder = archive_folder();
        bool taken = false;
        for (const char* extension : {".json", ".trail.csv", ".latency.csv", ".perf.csv"}) {
            const auto path = folder / (base + extension);
            if (file_exists(path) || file_exists(temporary_path_for(path))) {
                taken = true;
                break;
            }
        }
        if (!taken) return base;
    }
}

std::string SimulationArchive::_move_staging_file(const std::filesystem::path& trace_folder,
                                                  const std::string& staging_name, const std::string& final_name,
                                                  const char* kind) const {
    const auto staging_path = trace_folder / staging_name;
    std::error_code missing;
    if (!std::filesystem::exists(staging_path, missing)) {
        print_line(fmt::format("Warning: Temporary {} file not found at {}. No {} file will be saved.", kind,
                               staging_path.string(), kind));
        return {};
    }
    try {
        std::filesystem::rename(staging_path, archive_folder() / final_name);
        return final_name;
    } catch (const std::exception& failure) {
        print_line(fmt::format("Warning: could not rename {} file: {}", kind, failure.what()));
        return staging_name;
    }
}

void SimulationArchive::_write_performance_file(const std::string& base_name, const std::string& start_timestamp_utc,
                                                const nlohmann::ordered_json& samples) const {
    const auto path = archive_folder() / (base_name + ".perf.csv");
    try {
        const std::string text =
            performance_csv_text(_scenario_name, start_timestamp_utc, base_name + ".json", samples);
        std::string error;
        if (!write_file_atomically(path, text, error)) {
            print_line(fmt::format("Error saving performance data CSV: {}", error));
            return;
        }
        print_line(fmt::format("Performance data saved to: {}", path.string()));
    } catch (const std::exception& failure) {
        print_line(fmt::format("Error saving performance data CSV: {}", failure.what()));
    }
}

// Reports the share of the records written, in steps of about a hundredth.
class SimulationArchive::ProgressSteps {
public:
    ProgressSteps(const SaveProgress& report, std::size_t total)
        : report_(report),
          total_(std::max<std::size_t>(total, 1)),
          step_(std::max<std::size_t>(total / 100, 1)),
          next_(step_) {}

    void advance() {
        ++done_;
        if (done_ < next_) return;
        next_ = done_ + step_;
        report(static_cast<double>(std::min(done_, total_)) / static_cast<double>(total_));
    }
    void report(double fraction) const {
        if (report_) report_(fraction);
    }

private:
    const SaveProgress& report_;
    const std::size_t total_;
    const std::size_t step_;
    std::size_t next_;
    std::size_t done_ = 0;
};

std::string SimulationArchive::save(const nlohmann::ordered_json& extra_metadata, const SaveProgress& progress) {
    const double end_time_s = monotonic_seconds();
    CsvTraceWriter& trace_writer = csv_trace_writer();
    trace_writer.flush_all_csv_buffers();

    const auto now = std::chrono::system_clock::now();
    const std::string base_name = _pick_base_name(now);
    const auto trace_folder = trace_writer.trace_folder();

    const std::string trail_file =
        _move_staging_file(trace_folder, _temp_trail_filename, base_name + ".trail.csv", "trail");
    const std::string latency_file =
        _move_staging_file(trace_folder, _temp_latency_filename, base_name + ".latency.csv", "latency");

    const std::string start_timestamp_utc = utc_iso_timestamp(now);
    nlohmann::ordered_json metadata = {{"scenario_name", _scenario_name},
                                       {"start_timestamp_utc", start_timestamp_utc},
                                       {"duration_seconds", end_time_s - _start_time_s}};
    if (!trail_file.empty()) metadata["trail_file"] = trail_file;
    if (!latency_file.empty()) metadata["latency_file"] = latency_file;
    if (extra_metadata.is_object()) {
        for (const auto& item : extra_metadata.items()) metadata[item.key()] = item.value();
    }

    const auto samples = metadata.find("performance_samples");
    if (samples != metadata.end()) {
        const nlohmann::ordered_json performance_samples = std::move(*samples);
        metadata.erase("performance_samples");
        if (performance_samples.is_array() && !performance_samples.empty()) {
            _write_performance_file(base_name, start_timestamp_utc, performance_samples);
        }
    }

    // The records are taken out rather than copied: a long run holds millions of states, and the
    // engine and the router keep adding to fresh lists while the file is written. They are put
    // back afterwards, so the archive never loses what it recorded.
    Records records;
    std::vector<std::shared_ptr<const nlohmann::ordered_json>> ownship;
    {
        std::lock_guard lock(_lock);
        records = std::exchange(_records, Records{});
        ownship = _ownship_trajectory;
    }

    std::size_t total_records = ownship.size();
    for (const auto& [target_id, record] : records.targets) {
        total_records += record.simulated.size() + record.real.size();
    }
    for (const auto& [target_id, series] : records.geopos) total_records += series.size();
    ProgressSteps steps(progress, total_records);
    steps.report(0.0);

    const auto path = archive_folder() / (base_name + ".json");
    std::string error;
    bool written = false;
    try {
        written = write_file_streamed(
            path,
            [&](BlockFileWriter& out) {
                IndentedJsonWriter json(out);
                _write_archive_body(json, metadata, records, ownship, steps);
            },
            error);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    _give_back(std::move(records));
    steps.report(1.0);

    if (!written) {
        print_line(fmt::format("Error saving simulation archive: {}", error));
        return {};
    }
    print_line(fmt::format("Simulation archive saved to: {}", path.string()));
    return path.string();
}

void SimulationArchive::_write_archive_body(IndentedJsonWriter& json, const nlohmann::ordered_json& metadata,
                                            const Records& records,
                                            const std::vector<std::shared_ptr<const nlohmann::ordered_json>>& ownship,
                                            ProgressSteps& progress) const {
    json.begin_object();
    json.key("metadata");
    json.value(metadata);
    json.key("scenario_definition");
    json.value(_scenario_data);

    json.key("ownship_trajectory");
    json.begin_array();
    for (const auto& sample : ownship) {
        json.value(*sample);
        progress.advance();
    }
    json.end_array();

    json.key("simulation_results");
    json.begin_object();
    for (const int target_id : records.target_order) {
        const TargetRecord& record = records.targets.at(target_id);
        json.key(std::to_string(target_id));
        json.begin_object();
        for (const auto& [name, states] :
             {std::pair{"simulated", &record.simulated}, std::pair{"real", &record.real}}) {
            json.key(name);
            json.begin_array();
            for (const auto& state : *states) {
                const std::array<double, 4> values{state.timestamp, state.x_ft, state.y_ft, state.z_ft};
                json.number_array(values.data(), values.size());
                progress.advance();
            }
            json.end_array();
        }
        json.end_object();
    }
    json.end_object();

    json.key("simulation_geopos");
    json.begin_object();
    for (const int target_id : records.geo_order) {
        json.key(std::to_string(target_id));
        json.begin_array();
        for (const GeoRecord& geo : records.geopos.at(target_id)) {
            json.begin_object();
            json.key("timestamp");
            json.number(geo.timestamp);
            json.key("lat");
            json.number(geo.lat);
            json.key("lon");
            json.number(geo.lon);
            json.key("alt_ft");
            json.number(geo.alt_ft);
            json.end_object();
            progress.advance();
        }
        json.end_array();
    }
    json.end_object();
    json.end_object();
}

void SimulationArchive::_give_back(Records&& taken) {
    std::lock_guard lock(_lock);
    for (const int target_id : _records.target_order) {
        TargetRecord& added = _records.targets[target_id];
        const auto [found, created] = taken.targets.try_emplace(target_id);
        if (created) taken.target_order.push_back(target_id);
        append_all(found->second.simulated, added.simulated);
        append_all(found->second.real, added.real);
    }
    for (const int target_id : _records.geo_order) {
        const auto [found, created] = taken.geopos.try_emplace(target_id);
        if (created) taken.geo_order.push_back(target_id);
        append_all(found->second, _records.geopos[target_id]);
    }
    _records = std::move(taken);
}

std::vector<std::pair<int, SimulationArchive::TargetRecord>> SimulationArchive::recorded_data() const {
    std::lock_guard lock(_lock);
    std::vector<std::pair<int, TargetRecord>> copy;
    for (const int target_id : _records.target_order) copy.emplace_back(target_id, _records.targets.at(target_id));
    return copy;
}

std::vector<std::pair<int, SimulationArchive::GeoSeries>> SimulationArchive::recorded_geopos() const {
    std::lock_guard lock(_lock);
    std::vector<std::pair<int, GeoSeries>> copy;
    for (const int target_id : _records.geo_order) copy.emplace_back(target_id, _records.geopos.at(target_id));
    return copy;
}

std::vector<nlohmann::ordered_json> SimulationArchive::ownship_trajectory() const {
    std::lock_guard lock(_lock);
    std::vector<nlohmann::ordered_json> copy;
    copy.reserve(_ownship_trajectory.size());
    for (const auto& sample : _ownship_trajectory) copy.push_back(*sample);
    return copy;
}

}  // namespace rts
