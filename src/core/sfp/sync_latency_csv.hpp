#pragma once

// The latency sync tool's CSV file: the window hands each matched reply over as a row, which waits
// in a bounded buffer; a thread of the file's own ("CSVWriterThread") appends the buffered rows
// once a period, so the window never waits for the disk. Stopping writes what is left and ends
// the thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rts {

inline const std::vector<std::string> SYNC_CSV_HEADERS{"elapsed_s", "timestamp",  "cookie",
                                                       "rtt_ms",    "latency_ms", "server_timetag"};

struct SyncCsvRow {
    // Seconds since saving started, by the host's monotonic clock.
    double elapsed_s = 0.0;
    std::chrono::system_clock::time_point wall_time;
    std::uint32_t cookie = 0;
    double round_trip_ms = 0.0;
    double latency_ms = 0.0;
    std::uint32_t server_timetag = 0;
};

// "sync_latency_20240131_174501.csv" for that local time.
std::string sync_csv_file_name(std::chrono::system_clock::time_point now);
// One line of the file, CR LF included: elapsed seconds and milliseconds with three decimals, the
// local time as "2024-01-31 17:45:01.042".
std::string sync_csv_line(const SyncCsvRow& row);

class SyncLatencyCsvWriter {
public:
    // Rows waiting for the thread, at most; beyond it the oldest make room for the newest.
    static constexpr std::size_t MAX_PENDING_ROWS = 10000;
    static constexpr std::chrono::milliseconds WRITE_PERIOD{1000};
    static constexpr std::chrono::milliseconds STOP_TIMEOUT{2000};

    // Creates `folder` when missing and the file named for `now` in it with its header row, and
    // starts the thread. Null, with the reason in `error`, when the file cannot be created.
    static std::unique_ptr<SyncLatencyCsvWriter> create(const std::filesystem::path& folder,
                                                        std::chrono::system_clock::time_point now, std::string& error,
                                                        std::chrono::milliseconds write_period = WRITE_PERIOD);
    // Stops as `stop` does.
    ~SyncLatencyCsvWriter();
    SyncLatencyCsvWriter(const SyncLatencyCsvWriter&) = delete;
    SyncLatencyCsvWriter& operator=(const SyncLatencyCsvWriter&) = delete;

    // Queues a row for the next write; rows added after stop are not written.
    void add_row(const SyncCsvRow& row);
    // Makes the thread write the rows still buffered and end; waits up to STOP_TIMEOUT for it.
    // True when it ended in time (a thread that did not is left to finish on its own).
    bool stop();

    const std::filesystem::path& path() const { return path_; }
    // Rows pushed out of a full buffer before they were written.
    std::uint64_t dropped_rows() const;

private:
    struct State;
    SyncLatencyCsvWriter(std::filesystem::path path, std::shared_ptr<State> state);

    std::filesystem::path path_;
    std::shared_ptr<State> state_;
    bool stopped_ = false;
};

}  // namespace rts
