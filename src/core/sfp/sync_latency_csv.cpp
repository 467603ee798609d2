/*
 * Writes matched latency replies to a CSV file without making the caller wait for the disk.
 * `create` makes the folder, writes the header row itself and starts a thread that shares
 * ownership of `State`. `add_row` puts rows in a bounded queue under the mutex; once a period the
 * thread swaps the queue out and appends the batch with the lock released. `stop` sets the flag
 * that closes the queue and wakes the thread for a last batch.
 */
#include "core/sfp/sync_latency_csv.hpp"

#include "utils/background_thread.hpp"
#include "utils/csv_format.hpp"
#include "utils/logger.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace rts {

namespace {

logging::Logger& sync_tool_logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.sync_tool");
    return instance;
}

// Both the writer thread and the caller of `create` get here, so this uses fmt's thread-safe
// conversion rather than the shared buffer of `std::localtime`.
std::tm local_fields(std::chrono::system_clock::time_point time) {
    return fmt::localtime(std::chrono::system_clock::to_time_t(time));
}

// Milliseconds within the second, also before 1970 (to_time_t rounds toward zero there).
long millis_of(std::chrono::system_clock::time_point time) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // The remainder keeps the sign of the dividend: -250 ms gives -250, which becomes 750.
    const long millis = static_cast<long>(since_epoch % 1000);
    return millis < 0 ? millis + 1000 : millis;
}

// Appends `text` to the file; false with the reason when any step fails.
bool append_text(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved now because `fclose` may overwrite errno.
    const int write_errno = errno;
    // Closing flushes the stream's buffer, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) error = std::strerror(written ? errno : write_errno);
    return written && closed;
}

}  // namespace

std::string sync_csv_file_name(std::chrono::system_clock::time_point now) {
    return fmt::format("sync_latency_{:%Y%m%d_%H%M%S}.csv", local_fields(now));
}

// Fields follow the order of SYNC_CSV_HEADERS, so the two must change together. None can contain a
// comma, so none is quoted.
std::string sync_csv_line(const SyncCsvRow& row) {
    const std::string timestamp =
        fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03d}", local_fields(row.wall_time), millis_of(row.wall_time));
    std::string line = fmt::format("{:.3f},{},{},{:.3f},{:.3f},{}", row.elapsed_s, timestamp, row.cookie,
                                   row.round_trip_ms, row.latency_ms, row.server_timetag);
    line += CSV_ROW_END;
    return line;
}

// The mutex guards `rows`, `stop_requested` and `dropped`. `path` and `period` are set before the
// thread starts and stay unchanged, so it reads them without the lock.
struct SyncLatencyCsvWriter::State {
    std::filesystem::path path;
    std::chrono::milliseconds period{WRITE_PERIOD};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SyncCsvRow> rows;
    bool stop_requested = false;
    std::uint64_t dropped = 0;
    std::thread thread;
    std::future<void> finished;

    void run() {
        for (;;) {
            std::deque<SyncCsvRow> taken;
            bool stopping = false;
            {
                std::unique_lock lock(mutex);
                // Only the stop request ends the wait early; new rows do not. The predicate also
                // makes this return at once when stop came before the wait began.
                wake.wait_for(lock, period, [this] { return stop_requested; });
                taken.swap(rows);
                // Read under the same lock as the swap: `add_row` refuses rows once the flag is
                // set, so the batch taken with it is the last.
                stopping = stop_requested;
            }
            write(taken);
            if (stopping) return;
        }
    }

    void write(const std::deque<SyncCsvRow>& taken) const {
        if (taken.empty()) return;
        std::string text;
        for (const SyncCsvRow& row : taken) text += sync_csv_line(row);
        std::string error;
        // A row that cannot be written is lost; the next period tries again with its own rows.
        if (!append_text(path, text, error)) {
            sync_tool_logger().warning("Could not append {} rows to {}: {}", taken.size(), path.string(), error);
        }
    }
};

std::unique_ptr<SyncLatencyCsvWriter> SyncLatencyCsvWriter::create(const std::filesystem::path& folder,
                                                                   std::chrono::system_clock::time_point now,
                                                                   std::string& error,
                                                                   std::chrono::milliseconds write_period) {
    std::error_code folder_error;
    std::filesystem::create_directories(folder, folder_error);
    if (folder_error) {
        error = fmt::format("cannot create the folder {}: {}", folder.string(), folder_error.message());
        return nullptr;
    }
    const std::filesystem::path path = folder / sync_csv_file_name(now);
    // Never over an earlier file of the same second.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) {
        error = fmt::format("{}: {}", path.string(), std::strerror(errno));
        return nullptr;
    }
    const std::string header = csv_header_row(SYNC_CSV_HEADERS);
    const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // `fclose` comes first in the test so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) {
        error = fmt::format("{}: {}", path.string(), std::strerror(errno));
        return nullptr;
    }

    auto state = std::make_shared<State>();
    state->path = path;
    state->period = write_period;
    // A std::thread cannot be joined with a time limit, so `stop` waits on this promise's future
    // instead.
    std::promise<void> done;
    state->finished = done.get_future();
    // The thread co-owns the state: one left behind after the stop time-out stays safe.
    state->thread = std::thread([state, done = std::move(done)]() mutable {
        mark_this_thread_as_background("CSVWriterThread");
        state->run();
        done.set_value();
    });
    return std::unique_ptr<SyncLatencyCsvWriter>(new SyncLatencyCsvWriter(path, std::move(state)));
}

SyncLatencyCsvWriter::SyncLatencyCsvWriter(std::filesystem::path path, std::shared_ptr<State> state)
    : path_(std::move(path)), state_(std::move(state)) {}

SyncLatencyCsvWriter::~SyncLatencyCsvWriter() {
    stop();
}

void SyncLatencyCsvWriter::add_row(const SyncCsvRow& row) {
    std::lock_guard lock(state_->mutex);
    if (state_->stop_requested) return;
    // With 10000 rows waiting, the oldest goes and the count stays at 10000.
    if (state_->rows.size() >= MAX_PENDING_ROWS) {
        state_->rows.pop_front();
        ++state_->dropped;
    }
    state_->rows.push_back(row);
}

bool SyncLatencyCsvWriter::stop() {
    if (stopped_) return true;
    stopped_ = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop_requested = true;
    }
    state_->wake.notify_all();
    if (!state_->thread.joinable()) return true;
    if (state_->finished.wait_for(STOP_TIMEOUT) == std::future_status::ready) {
        state_->thread.join();
        return true;
    }
    sync_tool_logger().warning("CSV writer thread did not end within {} ms.", STOP_TIMEOUT.count());
    // Destroying a joinable std::thread would end the program, so it is let go here.
    state_->thread.detach();
    return false;
}

std::uint64_t SyncLatencyCsvWriter::dropped_rows() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

}  // namespace rts
