#include "analysis/trail_file_reader.hpp"

#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/trail_block_pipeline.hpp"
#include "analysis/trail_collector.hpp"
#include "analysis/trail_columns.hpp"
#include "analysis/trail_record_scanner.hpp"
#include "analysis/trail_row.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace rts {

namespace {

using Outcome = AnalysisOutcome<TrailContents>;

// How often the record-by-record reading reports progress and looks at the cancel flag.
constexpr std::uint64_t RECORDS_PER_CHECK = 4096;

unsigned reading_threads(unsigned asked) {
    if (asked == 0) asked = std::thread::hardware_concurrency();
    return std::clamp(asked, 1u, MAX_TRAIL_READING_THREADS);
}

bool cancelled(const TrailReadOptions& options) {
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

void report(const TrailReadOptions& options, std::uint64_t bytes_read, std::uint64_t file_bytes) {
    if (options.progress) options.progress(std::min(bytes_read, file_bytes), file_bytes);
}

Outcome read_trail(const std::filesystem::path& path, const TrailSelection& selection,
                   const TrailReadOptions& options) {
    if (cancelled(options)) return Outcome::failure(TRAIL_READ_CANCELLED);
    CsvFileStream stream(path);
    CsvRecord record;
    // The header is the first line, whatever it begins with.
    stream.set_comment_lines(false);
    const bool has_header = stream.next(record);
    if (stream.failed()) return Outcome::failure(stream.error());
    const TrailColumns columns(has_header ? record.fields : std::vector<std::string_view>{});
    if (!columns.has_target_id()) return Outcome::failure(TRAIL_MISSING_TARGET_ID);

    std::error_code size_error;
    std::uint64_t file_bytes = std::filesystem::file_size(path, size_error);
    if (size_error) file_bytes = 0;

    TrailCollector collector(options.keep_points);
    std::uint64_t resume_at = stream.offset();
    bool finished = false;
    if (!options.record_by_record) {
        const TrailBlockPlan plan{path,    stream.offset(), options.block_bytes, reading_threads(options.threads),
                                  &options.progress, options.cancel};
        const auto blocks = read_trail_blocks(plan, TrailRecordScanner(columns, selection), collector);
        file_bytes = blocks.file_size;
        switch (blocks.status) {
            case TrailBlocksOutcome::Status::FINISHED:
                finished = true;
                break;
            case TrailBlocksOutcome::Status::TAKE_OVER:
                resume_at = blocks.take_over_at;
                break;
            case TrailBlocksOutcome::Status::FAILED:
                return Outcome::failure(blocks.error);
            case TrailBlocksOutcome::Status::CANCELLED:
                return Outcome::failure(TRAIL_READ_CANCELLED);
        }
        if (!finished) stream.seek(resume_at);
    }

    if (!finished) {
        stream.set_comment_lines(true);
        std::uint64_t records = 0;
        while (stream.next(record)) {
            if (!record.comment) {
                if (const auto row = trail_row_from_fields(record.fields, columns, selection)) collector.add(*row);
            }
            if (++records % RECORDS_PER_CHECK == 0) {
                if (cancelled(options)) return Outcome::failure(TRAIL_READ_CANCELLED);
                report(options, stream.offset(), file_bytes);
            }
        }
        if (stream.failed()) return Outcome::failure(stream.error());
    }
    report(options, file_bytes, file_bytes);
    // The helpers may read every block before this thread makes its first report, so the last one
    // can be the only one: a cancel that comes while it is made still counts.
    if (cancelled(options)) return Outcome::failure(TRAIL_READ_CANCELLED);
    TrailContents contents = collector.finish();
    if (!finished) contents.general_reader_from = resume_at;
    return Outcome::success(std::move(contents));
}

}  // namespace

AnalysisOutcome<TrailContents> read_trail_file(const std::filesystem::path& path, const TrailSelection& selection,
                                               const TrailReadOptions& options) {
    if (options.observer == nullptr) return read_trail(path, selection, options);
    // The observer is told of the bytes read since it was last told; its stop, or the caller's
    // cancel flag, becomes the one flag the reading looks at.
    std::atomic<bool> stop{cancelled(options)};
    std::uint64_t reported = 0;
    TrailReadOptions followed = options;
    followed.observer = nullptr;
    // Called on this thread only, so the running total needs no lock.
    followed.progress = [&](std::uint64_t bytes_read, std::uint64_t file_bytes) {
        if (options.progress) options.progress(bytes_read, file_bytes);
        if (cancelled(options)) stop.store(true, std::memory_order_relaxed);
        if (bytes_read <= reported) return;
        if (!options.observer->on_bytes_read(bytes_read - reported)) stop.store(true, std::memory_order_relaxed);
        reported = bytes_read;
    };
    followed.cancel = &stop;
    return read_trail(path, selection, followed);
}

AnalysisOutcome<TrailContents> read_trail_file(const std::filesystem::path& path, const TrailSelection& selection,
                                               ReadProgress* progress) {
    TrailReadOptions options;
    options.observer = progress;
    return read_trail_file(path, selection, options);
}

}  // namespace rts
