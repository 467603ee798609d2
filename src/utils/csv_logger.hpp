#pragma once

// The buffered CSV trace writer: rows are queued per file under one lock and written to the trace
// folder by a background thread, so the engine's tick and the router's packet path never wait for
// the disk. One process-wide writer serves the position traces and the run archive's staging files;
// tests build their own on a temporary folder.
//
// The lock only covers putting rows into the queues and taking them out: a flush takes a file's
// whole queue in one swap and then turns the rows into text and writes them outside it, so an
// append never waits for the disk or for another thread's formatting. Flushes are kept in order
// by a lock of their own that appends never take.

#include "utils/csv_format.hpp"
#include "utils/chunked_queue.hpp"
#include "utils/csv_record.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rts {

inline const std::vector<std::string> SENT_POSITIONS_HEADERS{"timestamp", "target_id", "x_ft",
                                                             "y_ft",      "z_ft",      "command"};
inline const std::vector<std::string> RECEIVED_POSITIONS_HEADERS{"timestamp", "target_id", "x_ft", "y_ft", "z_ft"};

// A file's header row as text (CR LF included), made once and shared by every row queued with it.
using CsvHeaderText = std::shared_ptr<const std::string>;
CsvHeaderText make_csv_header_text(const std::vector<std::string>& names);

// The trace folder for a `temp_folder_name` value, under `base_folder` (empty: the working folder).
// The value comes from the operator's settings file, so only a relative path that stays below the
// base is taken; anything else (empty, absolute, climbing out with "..") gives the default "Temp".
std::filesystem::path resolve_trace_folder(const std::filesystem::path& base_folder, std::string_view folder_name);

// Whether `filename` names a file directly inside the trace folder: not empty, no '/', not "." or
// "..". Anything else could write outside the folder and is refused by append_row.
bool is_plain_trace_file_name(std::string_view filename);

class CsvTraceWriter {
public:
    static constexpr double CSV_FLUSH_INTERVAL_S = 2.0;
    static constexpr std::size_t CSV_MAX_BUFFER_SIZE = 1000;

    struct Options {
        // Folder that the trace folder name is taken relative to; empty means the working folder of
        // the moment of each flush.
        std::filesystem::path base_folder;
        // Without it rows reach the disk only through flush_all_csv_buffers, the destructor and
        // the immediate flush of a full queue (tests that need to see exactly when rows land).
        bool periodic_flush = true;
        double flush_interval_s = CSV_FLUSH_INTERVAL_S;
    };

    CsvTraceWriter();
    explicit CsvTraceWriter(Options options);
    // Stops the flush thread, waits for it and for immediate flushes however long they take (they
    // use this object), then writes what is still queued.
    ~CsvTraceWriter();
    CsvTraceWriter(const CsvTraceWriter&) = delete;
    CsvTraceWriter& operator=(const CsvTraceWriter&) = delete;

    // Queues one row (and the header names for a new file) for `filename` in the trace folder.
    // False, with nothing queued and no thread started, when `enable_io_trace` is off or the name is
    // not a plain file name. Never touches the disk.
    // The row is turned into text here, on the caller's thread; append_record is the form for
    // real-time callers.
    bool append_row(const std::string& filename, const std::vector<CsvField>& row,
                    const std::vector<std::string>& headers = {});
    // Queues the row as plain values (and `header`, which may be null, for a new file): the text
    // is made by the flush that writes it. The same answers and rules as append_row.
    bool append_record(const std::string& filename, CsvRecord record, const CsvHeaderText& header);
    // Several rows of one file under one lock, in order; the records are moved from.
    bool append_records(const std::string& filename, std::span<CsvRecord> records, const CsvHeaderText& header);
    bool append_sent_position(double timestamp, int target_id, double x, double y, double z,
                              const std::string& command);
    bool append_received_position(double timestamp, int target_id, double x, double y, double z);

    // Writes every queued row; on return every row appended before the call is on disk, or was
    // dropped by a failed write, or is still queued because its folder or file cannot be opened.
    // Appends made meanwhile wait only for the moment the queues are taken, not for the writing.
    void flush_all_csv_buffers();

    // The exit shutdown: stops the flush thread (waiting up to CSV_FLUSH_INTERVAL_S), waits for
    // immediate flushes and flushes once more. No thread is started afterwards; rows appended
    // later stay queued until someone calls flush_all_csv_buffers.
    void _shutdown_csv_logger();

    // Where the next flush would write, from the current `temp_folder_name`.
    std::filesystem::path trace_folder() const;
    bool is_flush_thread_running() const;

private:
    struct Entry {
        CsvRecord row;
        // One of its queue's header texts, or null.
        const std::string* header_text;
    };
    using Entries = ChunkedQueue<Entry>;
    struct FileQueue {
        std::string filename;
        Entries entries;
        // The storage of the last batch written, handed back so that a steady stream of rows
        // reuses it instead of allocating.
        Entries spare;
        // Every header text the queued entries point to; the last one is the newest.
        std::vector<CsvHeaderText> header_texts;
    };
    // A queue's entries taken by a flush, written outside the buffer lock.
    struct Batch {
        FileQueue* queue;
        Entries entries;
        bool written;
    };
    struct ImmediateFlush {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    friend CsvTraceWriter& csv_trace_writer();
    CsvTraceWriter(Options options, bool register_exit_shutdown);

    // Whether a row for `filename` is taken at all; starts the flush thread when it is.
    bool _accepts(const std::string& filename);
    // `header_of(queue)` gives the entry's header text, called under the buffer lock.
    template <typename HeaderOf>
    void _queue(const std::string& filename, std::span<CsvRecord> records, HeaderOf header_of);
    static const std::string* _intern_header(FileQueue& queue, const CsvHeaderText& header);
    static const std::string* _intern_header(FileQueue& queue, std::string header);
    void _ensure_flush_thread();
    void _flush_loop();
    void _start_immediate_flush();
    void _flush_all(bool immediate);
    void _take_and_write_all(bool immediate);
    // bounded: give the flush thread CSV_FLUSH_INTERVAL_S to end, then leave it running.
    void _stop_threads(bool bounded);
    // False when the folder or the file cannot be opened: the rows go back to their queue.
    bool _write_batch(const Batch& batch, const std::filesystem::path& folder);

    const Options _options;
    const bool _register_exit_shutdown;
    const CsvHeaderText _sent_header = make_csv_header_text(SENT_POSITIONS_HEADERS);
    const CsvHeaderText _received_header = make_csv_header_text(RECEIVED_POSITIONS_HEADERS);

    // Guards the queues and the pending immediate flush; held only to put rows in or take them
    // out, and nothing else is locked while it is held.
    std::mutex _csv_buffer_lock;
    std::deque<FileQueue> _buffers;  // in the order the files were first appended to; never moved
    std::unordered_map<std::string, FileQueue*> _buffer_index;
    bool _immediate_flush_pending = false;

    // Held by a flush from taking the queues to the end of writing them, so that flushes write in
    // the order they took their rows; guards the text buffer below. Taken before _csv_buffer_lock.
    std::mutex _flush_lock;
    std::string _row_text;

    // Guards the threads' lifecycle; never held together with _csv_buffer_lock.
    mutable std::mutex _thread_lock;
    std::condition_variable _thread_cv;
    std::thread _flush_thread;
    bool _flush_thread_running = false;
    bool _stop_requested = false;
    // Set while the flush thread runs its loop: a full queue then only needs to raise
    // _full_queue_seen and wake it.
    std::atomic<bool> _flush_thread_looks{false};
    std::atomic<bool> _full_queue_seen{false};
    bool _closed = false;
    bool _exit_shutdown_registered = false;
    std::vector<ImmediateFlush> _immediate_flushes;
    // Lets append_row skip _thread_lock once the flush thread is up (or will never start again).
    std::atomic<bool> _thread_settled{false};
};

// The process-wide writer. It is never destroyed, so a flush thread that outlives the exit
// shutdown's wait cannot touch freed memory; its exit shutdown is registered with std::atexit when
// its flush thread first starts.
CsvTraceWriter& csv_trace_writer();

// The operations of the process-wide writer.
bool append_row(const std::string& filename, const std::vector<CsvField>& row,
                const std::vector<std::string>& headers = {});
bool append_sent_position(double timestamp, int target_id, double x, double y, double z, const std::string& command);
bool append_received_position(double timestamp, int target_id, double x, double y, double z);
void flush_all_csv_buffers();

}  // namespace rts
