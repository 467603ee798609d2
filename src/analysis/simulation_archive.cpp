#include "analysis/simulation_archive.hpp"

#include "analysis/archive_json_writer.hpp"
#include "analysis/archive_names.hpp"
#include "analysis/archive_performance_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/background_thread.hpp"
#include "utils/monotonic_clock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <system_error>


namespace rts {

namespace {

constexpr std::chrono::milliseconds INTAKE_PERIOD{200};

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
    try {
        _intake_thread = std::thread(&SimulationArchive::_intake_loop, this);
    } catch (const std::system_error&) {
        // No thread to be had: everything is then taken in when it is read.
    }
}

SimulationArchive::~SimulationArchive() {
    _stop_intake_thread();
}

// Each add hands its row to the trace writer while it still holds the lock: that only queues the
// values (no text, no disk), and it means that once finish_recording has taken the lock, every
// earlier add has queued its row and its arrival.
void SimulationArchive::add_simulated_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) {
    const TrailPosition position{target_id, x_ft, y_ft, z_ft};
    _add_states(Arrival::Kind::Simulated, timestamp, {&position, 1});
}

void SimulationArchive::add_simulated_states(double timestamp, std::span<const TrailPosition> positions) {
    _add_states(Arrival::Kind::Simulated, timestamp, positions);
}

void SimulationArchive::add_real_state(int target_id, double timestamp, double x_ft, double y_ft, double z_ft) {
    const TrailPosition position{target_id, x_ft, y_ft, z_ft};
    _add_states(Arrival::Kind::Real, timestamp, {&position, 1});
}

void SimulationArchive::add_real_states(double timestamp, std::span<const TrailPosition> positions) {
    _add_states(Arrival::Kind::Real, timestamp, positions);
}

void SimulationArchive::_add_states(Arrival::Kind kind, double timestamp,
                                    std::span<const TrailPosition> positions) {
    if (positions.empty()) return;
    // The rows are made before the lock, in storage of this thread's that a steady stream reuses.
    thread_local std::vector<CsvRecord> rows;
    rows.clear();
    rows.resize(positions.size());
    for (std::size_t index = 0; index < positions.size(); ++index) {
        const TrailPosition& position = positions[index];
        CsvRecord& row = rows[index].real(timestamp);
        if (kind == Arrival::Kind::Simulated) {
            row.literal("simulated");
        } else {
            row.literal("real");
        }
        row.integer(position.target_id).real(position.x_ft).real(position.y_ft).real(position.z_ft);
    }
    std::lock_guard lock(_lock);
    if (!_recording) return;
    for (const TrailPosition& position : positions) {
        _arrivals.push_back({kind, position.target_id, timestamp, position.x_ft, position.y_ft, position.z_ft, {}});
    }
    csv_trace_writer().append_records(_temp_trail_filename, rows, _trail_header);
}

// The sample is kept exactly as handed in, but a copy of it as a JSON value would cost the packet
// path a dozen allocations, and with them the heap's growth. It is encoded instead (CBOR, which
// gives back the same values, in the same member order) into a buffer of this thread's that keeps
// its storage, appended to the intake's byte buffer, and decoded by the intake.
void SimulationArchive::add_ownship_state(const nlohmann::ordered_json& state) {
    thread_local std::vector<std::uint8_t> encoded;
    encoded.clear();
    nlohmann::ordered_json::to_cbor(state, encoded);
    std::lock_guard lock(_lock);
    if (!_recording) return;
    const OwnshipBytes bytes{_ownship_bytes.size(), encoded.size()};
    _ownship_bytes.insert(_ownship_bytes.end(), encoded.begin(), encoded.end());
    _arrivals.push_back({Arrival::Kind::Ownship, 0, 0.0, 0.0, 0.0, 0.0, bytes});
}

void SimulationArchive::add_ownship_sample(const OwnshipSample& sample) {
    std::lock_guard lock(_lock);
    if (!_recording) return;
    const OwnshipBytes place{_ownship_samples.size(), 0};
    _ownship_samples.push_back(sample);
    _arrivals.push_back({Arrival::Kind::OwnshipSample, 0, 0.0, 0.0, 0.0, 0.0, place});
}

void SimulationArchive::add_latency_sample(double timestamp, double latency_ms) {
    CsvRecord row;
    row.real(timestamp).real(latency_ms);
    std::lock_guard lock(_lock);
    if (!_recording) return;
    csv_trace_writer().append_record(_temp_latency_filename, std::move(row), _latency_header);
}

void SimulationArchive::finish_recording() {
    std::lock_guard lock(_lock);
    _recording = false;
}

bool SimulationArchive::is_recording() const {
    std::lock_guard lock(_lock);
    return _recording;
}

void SimulationArchive::discard() {
    finish_recording();
    _stop_intake_thread();
    // The rows still queued would re-create the files after their removal.
    CsvTraceWriter& trace_writer = csv_trace_writer();
    trace_writer.flush_all_csv_buffers();
    const auto trace_folder = trace_writer.trace_folder();
    for (const auto& name : {_temp_trail_filename, _temp_latency_filename}) {
        std::error_code ignored;
        std::filesystem::remove(trace_folder / name, ignored);
    }
}

// The intake runs on a thread of the archive's own rather than on the trace writer's flush thread:
// it fills the archive's records and needs its ownship samples, while the trace writer serves
// every CSV file of the process and knows nothing of either. Every INTAKE_PERIOD it takes in what
// arrived meanwhile: appends that may allocate, and a few hundred geodesics, all away from the
// real-time threads, which only ever wait for the swap that hands the arrivals over.
void SimulationArchive::_intake_loop() {
    mark_this_thread_as_background("ArchiveIntake");
    std::unique_lock lock(_intake_thread_lock);
    while (!_intake_thread_wake.wait_for(lock, INTAKE_PERIOD, [this] { return _intake_thread_stop; })) {
        lock.unlock();
        try {
            std::lock_guard records_lock(_records_lock);
            _take_in_arrivals();
        } catch (...) {
            // Out of memory: what this batch had not stored yet is lost, and the next batch may
            // fare better.
        }
        lock.lock();
    }
}

void SimulationArchive::_stop_intake_thread() {
    {
        std::lock_guard lock(_intake_thread_lock);
        _intake_thread_stop = true;
    }
    _intake_thread_wake.notify_all();
    if (_intake_thread.joinable()) _intake_thread.join();
}

SimulationArchive::TargetRecord& SimulationArchive::_record_for(Records& records, int target_id) {
    const auto [found, created] = records.targets.try_emplace(target_id);
    if (created) records.target_order.push_back(target_id);
    return found->second;
}

void SimulationArchive::_take_in_arrivals() {
    {
        std::lock_guard lock(_lock);
        _taken_arrivals.swap(_arrivals);
        _taken_ownship_bytes.swap(_ownship_bytes);
        _taken_ownship_samples.swap(_ownship_samples);
    }
    // Emptied but not freed whatever happens here: swapped in again at the next intake, they take
    // the arrivals without growing, and nothing is taken in twice.
    const OnExit empty_the_taken([this] {
        _taken_arrivals.clear();
        _taken_ownship_bytes.clear();
        _taken_ownship_samples.clear();
    });
    _taken_arrivals.for_each([this](const Arrival& arrival) {
        switch (arrival.kind) {
            case Arrival::Kind::Simulated:
                _record_for(_records, arrival.target_id)
                    .simulated.push_back({arrival.timestamp, arrival.x_ft, arrival.y_ft, arrival.z_ft});
                break;
            case Arrival::Kind::Real: {
                _record_for(_records, arrival.target_id)
                    .real.push_back({arrival.timestamp, arrival.x_ft, arrival.y_ft, arrival.z_ft});
                const auto geo = _placer.place(arrival.timestamp, arrival.x_ft, arrival.y_ft, arrival.z_ft);
                if (geo) {
                    const auto [found, created] = _records.geopos.try_emplace(arrival.target_id);
                    if (created) _records.geo_order.push_back(arrival.target_id);
                    found->second.push_back(*geo);
                }
                break;
            }
            case Arrival::Kind::Ownship:
            case Arrival::Kind::OwnshipSample: {
                std::shared_ptr<const nlohmann::ordered_json> sample;
                try {
                    if (arrival.kind == Arrival::Kind::OwnshipSample) {
                        sample = std::make_shared<const nlohmann::ordered_json>(
                            _taken_ownship_samples[arrival.ownship.offset].to_json());
                    } else {
                        const auto begin =
                            _taken_ownship_bytes.begin() + static_cast<std::ptrdiff_t>(arrival.ownship.offset);
                        sample = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::from_cbor(
                            begin, begin + static_cast<std::ptrdiff_t>(arrival.ownship.size)));
                    }
                } catch (...) {
                    // Out of memory at worst (the bytes are this archive's own encoding): the
                    // sample is lost to the trajectory and to the placer alike.
                    break;
                }
                _placer.add_ownship(*sample);
                _ownship_trajectory.push_back(std::move(sample));
                break;
            }
        }
    });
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
    // intake keeps filling fresh lists while the file is written. They are put back afterwards, so
    // the archive never loses what it recorded.
    Records records;
    OwnshipSamples ownship;
    {
        std::lock_guard records_lock(_records_lock);
        _take_in_arrivals();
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
                                            const Records& records, const OwnshipSamples& ownship,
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
    std::lock_guard records_lock(_records_lock);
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

std::vector<std::pair<int, SimulationArchive::TargetRecord>> SimulationArchive::recorded_data() {
    std::lock_guard records_lock(_records_lock);
    _take_in_arrivals();
    std::vector<std::pair<int, TargetRecord>> copy;
    for (const int target_id : _records.target_order) copy.emplace_back(target_id, _records.targets.at(target_id));
    return copy;
}

std::vector<std::pair<int, SimulationArchive::GeoSeries>> SimulationArchive::recorded_geopos() {
    std::lock_guard records_lock(_records_lock);
    _take_in_arrivals();
    std::vector<std::pair<int, GeoSeries>> copy;
    for (const int target_id : _records.geo_order) copy.emplace_back(target_id, _records.geopos.at(target_id));
    return copy;
}

std::vector<nlohmann::ordered_json> SimulationArchive::ownship_trajectory() {
    std::lock_guard records_lock(_records_lock);
    _take_in_arrivals();
    std::vector<nlohmann::ordered_json> copy;
    copy.reserve(_ownship_trajectory.size());
    for (const auto& sample : _ownship_trajectory) copy.push_back(*sample);
    return copy;
}

}  // namespace rts
