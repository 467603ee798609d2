#include "utils/csv_logger.hpp"

#include "config.hpp"
#include "utils/background_thread.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>


namespace rts {

namespace {

const char* const DEFAULT_TRACE_FOLDER = "Temp";

void shutdown_process_writer() {
    csv_trace_writer()._shutdown_csv_logger();
}

}  // namespace

std::filesystem::path resolve_trace_folder(const std::filesystem::path& base_folder, std::string_view folder_name) {
    const std::filesystem::path requested(folder_name);
    std::filesystem::path relative = requested.lexically_normal();
    const bool stays_below = !folder_name.empty() && !requested.has_root_name() && !requested.has_root_directory() &&
                             (relative.empty() || *relative.begin() != "..");
    if (!stays_below) relative = DEFAULT_TRACE_FOLDER;
    return base_folder.empty() ? relative : base_folder / relative;
}

bool is_plain_trace_file_name(std::string_view filename) {
    // Two single-character searches rather than find_first_of, which searches the set once per
    // character of the name: this runs for every row queued.
    return !filename.empty() && filename != "." && filename != ".." && filename.find('/') == std::string_view::npos &&
           filename.find('\0') == std::string_view::npos;
}

CsvTraceWriter::CsvTraceWriter() : CsvTraceWriter(Options{}) {}

CsvTraceWriter::CsvTraceWriter(Options options) : CsvTraceWriter(std::move(options), false) {}

CsvHeaderText make_csv_header_text(const std::vector<std::string>& names) {
    return std::make_shared<const std::string>(csv_header_row(names));
}

CsvTraceWriter::CsvTraceWriter(Options options, bool register_exit_shutdown)
    : _options(std::move(options)), _register_exit_shutdown(register_exit_shutdown) {}

CsvTraceWriter::~CsvTraceWriter() {
    _stop_threads(false);
    flush_all_csv_buffers();
}

bool CsvTraceWriter::_accepts(const std::string& filename) {
    if (!DebugConfig::flag("enable_io_trace", true)) return false;
    if (!is_plain_trace_file_name(filename)) return false;
    _ensure_flush_thread();
    return true;
}

template <typename HeaderOf>
void CsvTraceWriter::_queue(const std::string& filename, std::span<CsvRecord> records, HeaderOf header_of) {
    bool trigger_flush = false;
    {
        std::lock_guard lock(_csv_buffer_lock);
        auto found = _buffer_index.find(filename);
        if (found == _buffer_index.end()) {
            _buffers.push_back(FileQueue{filename, {}, {}, {}});
            found = _buffer_index.emplace(filename, &_buffers.back()).first;
        }
        FileQueue& queue = *found->second;
        const std::string* header_text = header_of(queue);
        const std::size_t queued_before = queue.entries.size();
        for (CsvRecord& record : records) queue.entries.push_back(Entry{std::move(record), header_text});

        // Only on crossing a full multiple: a queue that a flush could not write (folder or file
        // not there) stays full, and triggering on every later append would ask for a flush per
        // row. A trigger while another is pending is merged into it, as that one has not written yet.
        if (queue.entries.size() / CSV_MAX_BUFFER_SIZE != queued_before / CSV_MAX_BUFFER_SIZE &&
            !_immediate_flush_pending) {
            _immediate_flush_pending = true;
            trigger_flush = true;
        }
    }
    if (trigger_flush) _start_immediate_flush();
}

const std::string* CsvTraceWriter::_intern_header(FileQueue& queue, const CsvHeaderText& header) {
    if (!header) return nullptr;
    for (auto known = queue.header_texts.rbegin(); known != queue.header_texts.rend(); ++known) {
        if (*known == header || **known == *header) return known->get();
    }
    queue.header_texts.push_back(header);
    return header.get();
}

const std::string* CsvTraceWriter::_intern_header(FileQueue& queue, std::string header) {
    if (header.empty()) return nullptr;
    for (auto known = queue.header_texts.rbegin(); known != queue.header_texts.rend(); ++known) {
        if (**known == header) return known->get();
    }
    queue.header_texts.push_back(std::make_shared<const std::string>(std::move(header)));
    return queue.header_texts.back().get();
}

bool CsvTraceWriter::append_row(const std::string& filename, const std::vector<CsvField>& row,
                                const std::vector<std::string>& headers) {
    if (!_accepts(filename)) return false;
    // Text is made here, outside the lock, so the lock only covers moving it into the queue.
    CsvRecord record = CsvRecord::formatted_row(csv_row(row));
    std::string header_text = headers.empty() ? std::string() : csv_header_row(headers);
    _queue(filename, std::span<CsvRecord>(&record, 1),
           [&header_text](FileQueue& queue) { return _intern_header(queue, std::move(header_text)); });
    return true;
}

bool CsvTraceWriter::append_record(const std::string& filename, CsvRecord record, const CsvHeaderText& header) {
    return append_records(filename, std::span<CsvRecord>(&record, 1), header);
}

bool CsvTraceWriter::append_records(const std::string& filename, std::span<CsvRecord> records,
                                    const CsvHeaderText& header) {
    if (!_accepts(filename)) return false;
    if (records.empty()) return true;
    _queue(filename, records, [&header](FileQueue& queue) { return _intern_header(queue, header); });
    return true;
}

bool CsvTraceWriter::append_sent_position(double timestamp, int target_id, double x, double y, double z,
                                          const std::string& command) {
    CsvRecord record;
    record.real(timestamp).integer(target_id).real(x).real(y).real(z).text(command);
    return append_record(DebugConfig::text("io_trace_sent_filename", "sent_positions.csv"), std::move(record),
                         _sent_header);
}

bool CsvTraceWriter::append_received_position(double timestamp, int target_id, double x, double y, double z) {
    CsvRecord record;
    record.real(timestamp).integer(target_id).real(x).real(y).real(z);
    return append_record(DebugConfig::text("io_trace_received_filename", "received_positions.csv"), std::move(record),
                         _received_header);
}

void CsvTraceWriter::flush_all_csv_buffers() {
    _flush_all(false);
}

void CsvTraceWriter::_shutdown_csv_logger() {
    _stop_threads(true);
    flush_all_csv_buffers();
}

std::filesystem::path CsvTraceWriter::trace_folder() const {
    return resolve_trace_folder(_options.base_folder, DebugConfig::text("temp_folder_name", DEFAULT_TRACE_FOLDER));
}

bool CsvTraceWriter::is_flush_thread_running() const {
    std::lock_guard lock(_thread_lock);
    return _flush_thread_running;
}

void CsvTraceWriter::_ensure_flush_thread() {
    if (_thread_settled.load(std::memory_order_acquire)) return;
    bool register_exit = false;
    {
        std::lock_guard lock(_thread_lock);
        if (_closed || !_options.periodic_flush) {
            _thread_settled.store(true, std::memory_order_release);
            return;
        }
        if (_flush_thread_running) return;
        _stop_requested = false;
        try {
            _flush_thread = std::thread(&CsvTraceWriter::_flush_loop, this);
        } catch (...) {
            return;  // no thread to be had now; the next append tries again
        }
        _flush_thread_running = true;
        _flush_thread_looks.store(true, std::memory_order_release);
        _thread_settled.store(true, std::memory_order_release);
        if (_register_exit_shutdown && !_exit_shutdown_registered) {
            _exit_shutdown_registered = true;
            register_exit = true;
        }
    }
    // Registered only now, after the configuration table was first used by this append: exit
    // handlers and statics are torn down in reverse order, so the table outlives the final flush.
    if (register_exit) std::atexit(shutdown_process_writer);
}

void CsvTraceWriter::_flush_loop() {
    mark_this_thread_as_background("CSVFlushThread");
    using Clock = std::chrono::steady_clock;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_options.flush_interval_s));
    auto next_periodic = Clock::now() + interval;
    std::unique_lock lock(_thread_lock);
    for (;;) {
        _thread_cv.wait_until(lock, next_periodic, [this] {
            return _stop_requested || _full_queue_seen.load(std::memory_order_acquire);
        });
        if (_stop_requested) break;
        const bool queue_full = _full_queue_seen.exchange(false, std::memory_order_acq_rel);
        const bool period_over = Clock::now() >= next_periodic;
        if (!queue_full && !period_over) continue;
        if (period_over) next_periodic = Clock::now() + interval;
        lock.unlock();
        _flush_all(queue_full);
        lock.lock();
    }
    _flush_thread_looks.store(false, std::memory_order_release);
    lock.unlock();
    flush_all_csv_buffers();
    lock.lock();
    _flush_thread_running = false;
    _thread_cv.notify_all();
}

void CsvTraceWriter::_start_immediate_flush() {
    // The flush thread is there: the appender (on the packet path, perhaps) raises a flag and wakes
    // it, rather than starting a thread. The lock is taken, empty, between the two, so that the flag
    // is either seen by the thread's next look or its wake-up reaches the thread waiting: never set
    // between the look and the wait, and then missed until the periodic flush. A full queue comes
    // once in a thousand rows; a thread that polled for it instead would wake ten times a second
    // for nothing. A thread that is stopping writes everything once more anyway.
    if (_flush_thread_looks.load(std::memory_order_acquire)) {
        _full_queue_seen.store(true, std::memory_order_release);
        { const std::lock_guard look_or_wait(_thread_lock); }
        _thread_cv.notify_all();
        return;
    }
    bool started = false;
    {
        std::lock_guard lock(_thread_lock);
        // Finished flushes are joined here, so the list never grows beyond the few still running.
        std::erase_if(_immediate_flushes, [](ImmediateFlush& flush) {
            if (!flush.done->load(std::memory_order_acquire)) return false;
            flush.thread.join();
            return true;
        });
        if (!_closed) {
            try {
                _immediate_flushes.reserve(_immediate_flushes.size() + 1);
                auto done = std::make_shared<std::atomic<bool>>(false);
                std::thread thread([this, done] {
                    mark_this_thread_as_background("CSVFlushNow");
                    _flush_all(true);
                    done->store(true, std::memory_order_release);
                });
                _immediate_flushes.push_back(ImmediateFlush{std::move(thread), std::move(done)});
                started = true;
            } catch (...) {
                // The flush thread or the next full queue will write the rows.
            }
        }
    }
    if (!started) {
        std::lock_guard lock(_csv_buffer_lock);
        _immediate_flush_pending = false;
    }
}

void CsvTraceWriter::_stop_threads(bool bounded) {
    std::unique_lock lock(_thread_lock);
    _closed = true;
    _thread_settled.store(true, std::memory_order_release);
    _stop_requested = true;
    _thread_cv.notify_all();

    const auto ended = [this] { return !_flush_thread_running; };
    if (bounded) {
        _thread_cv.wait_for(lock, std::chrono::duration<double>(CSV_FLUSH_INTERVAL_S), ended);
    } else {
        _thread_cv.wait(lock, ended);
    }
    // A thread that did not end in time stays joinable in this object rather than detached: the
    // process-wide writer is never destroyed, and any other writer's destructor waits for it.
    std::thread flush_thread;
    if (!_flush_thread_running && _flush_thread.joinable()) flush_thread = std::move(_flush_thread);
    std::vector<ImmediateFlush> immediate_flushes = std::move(_immediate_flushes);
    _immediate_flushes.clear();
    lock.unlock();

    if (flush_thread.joinable()) flush_thread.join();
    for (auto& flush : immediate_flushes) flush.thread.join();
}

void CsvTraceWriter::_flush_all(bool immediate) {
    try {
        _take_and_write_all(immediate);
    } catch (...) {
        // Out of memory at worst: the writer reports nothing, and its threads go on.
    }
}

void CsvTraceWriter::_take_and_write_all(bool immediate) {
    // The folder name is read before taking the locks: no other lock is taken under them.
    std::filesystem::path folder;
    try {
        folder = trace_folder();
    } catch (...) {
        folder.clear();
    }
    std::lock_guard flush_lock(_flush_lock);
    std::vector<Batch> batches;
    {
        std::lock_guard lock(_csv_buffer_lock);
        if (immediate) _immediate_flush_pending = false;
        if (folder.empty()) return;
        // Reserved first, so that no row is taken out of its queue unless it can be held.
        batches.reserve(_buffers.size());
        for (auto& queue : _buffers) {
            if (queue.entries.empty()) continue;
            batches.push_back(Batch{&queue, std::move(queue.spare), false});
            Batch& batch = batches.back();
            batch.entries.clear();
            batch.entries.swap(queue.entries);
        }
    }

    for (Batch& batch : batches) {
        batch.written = _write_batch(batch, folder);
        // Emptied here rather than under the lock below, which appenders wait for.
        if (batch.written) batch.entries.clear();
    }

    std::lock_guard lock(_csv_buffer_lock);
    for (Batch& batch : batches) {
        FileQueue& queue = *batch.queue;
        Entries& taken = batch.entries;
        if (!batch.written) {
            // Rows that could not be written go back in front of those appended meanwhile.
            taken.append_moved_from(queue.entries);
            queue.entries.swap(taken);
        }
        if (taken.capacity() > queue.spare.capacity()) queue.spare = std::move(taken);
        // No queued row points to the older header texts any more (this flush holds the only
        // rows taken out).
        if (queue.entries.empty() && queue.header_texts.size() > 1) {
            queue.header_texts.erase(queue.header_texts.begin(), queue.header_texts.end() - 1);
        }
    }
}

bool CsvTraceWriter::_write_batch(const Batch& batch, const std::filesystem::path& folder) {
    std::FILE* file = nullptr;
    try {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return false;  // rows stay queued for a later flush
        // "e": the descriptor is not inherited by processes started meanwhile.
        file = std::fopen((folder / batch.queue->filename).c_str(), "abe");
    } catch (...) {
        return false;
    }
    if (file == nullptr) return false;

    // Asked of the open file rather than before opening, so the answer is about the file written.
    struct stat status {};
    const bool header_due = ::fstat(fileno(file), &status) != 0 || status.st_size == 0;

    // From here on the rows belong to this write: a failure drops them instead of writing them
    // twice later. The text is made and written in pieces, so a long queue needs no text of its
    // whole size.
    constexpr std::size_t WRITE_PIECE_BYTES = std::size_t{1} << 16;
    bool ok = true;
    const auto write_text = [&] {
        if (ok && !_row_text.empty()) ok = std::fwrite(_row_text.data(), 1, _row_text.size(), file) == _row_text.size();
        _row_text.clear();
    };
    try {
        _row_text.clear();
        const Entry& first = batch.entries.front();
        if (header_due && first.header_text != nullptr) _row_text += *first.header_text;
        batch.entries.for_each([&](const Entry& entry) {
            entry.row.append_to(_row_text);
            if (_row_text.size() >= WRITE_PIECE_BYTES) write_text();
        });
        write_text();
    } catch (...) {
        _row_text.clear();
    }
    std::fclose(file);
    return true;
}

CsvTraceWriter& csv_trace_writer() {
    static CsvTraceWriter* const writer = new CsvTraceWriter(CsvTraceWriter::Options{}, true);
    return *writer;
}

bool append_row(const std::string& filename, const std::vector<CsvField>& row,
                const std::vector<std::string>& headers) {
    return csv_trace_writer().append_row(filename, row, headers);
}

bool append_sent_position(double timestamp, int target_id, double x, double y, double z, const std::string& command) {
    return csv_trace_writer().append_sent_position(timestamp, target_id, x, y, z, command);
}

bool append_received_position(double timestamp, int target_id, double x, double y, double z) {
    return csv_trace_writer().append_received_position(timestamp, target_id, x, y, z);
}

void flush_all_csv_buffers() {
    csv_trace_writer().flush_all_csv_buffers();
}

}  // namespace rts
