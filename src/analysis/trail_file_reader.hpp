#pragma once

// Reading a run's trail file (timestamp, source, target_id, x_ft, y_ft, z_ft) in one pass: the
// distinct target ids, and for the targets asked for, their real positions paired with their
// simulated ones. The first line is the header; later lines beginning with '#' and empty lines are
// skipped, as are rows whose target id is not a whole number; a row is used for pairing only when
// its source is "simulated" or "real" and its timestamp and three coordinates read as numbers.
//
// The file is read in blocks on several threads (see trail_block_pipeline), falling back to the
// general CSV reader, record by record, from the first quoted field on; either way the results are
// the same to the last bit.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"
#include "analysis/trail_contents.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace rts {

inline constexpr const char* TRAIL_MISSING_TARGET_ID = "Trail file missing 'target_id' column.";
// A cancelled trail reading fails as every other cancelled read of a run's files does.
inline constexpr const char* TRAIL_READ_CANCELLED = READ_CANCELLED;

inline constexpr std::size_t DEFAULT_TRAIL_BLOCK_BYTES = std::size_t{1} << 20;
inline constexpr unsigned MAX_TRAIL_READING_THREADS = 4;

struct TrailReadOptions {
    // Called on the thread that reads, every block or so, with the bytes of the file read so far
    // and its size; last with the two equal when the reading succeeds.
    std::function<void(std::uint64_t bytes_read, std::uint64_t file_bytes)> progress;
    // When it becomes true (set from any thread), the reading stops within a block and fails with
    // TRAIL_READ_CANCELLED.
    const std::atomic<bool>* cancel = nullptr;

    // How the file is cut up for reading; the results never depend on these.
    std::size_t block_bytes = DEFAULT_TRAIL_BLOCK_BYTES;
    unsigned threads = 0;  // the calling one included; 0: one per core, at most MAX_TRAIL_READING_THREADS
    // Every record through the general CSV reader, one after the other, on the calling thread: the
    // way the block reading is checked against.
    bool record_by_record = false;
    // Also keep every selected target's positions (TrailContents::points), for whoever needs the
    // rows themselves, not only their pairs.
    bool keep_points = false;
    // Told of the bytes read, on the calling thread, as the other readers of a run's files tell it;
    // answering false cancels the reading like `cancel`. Used along with `progress`, if both are set.
    ReadProgress* observer = nullptr;
};

// Fails with TRAIL_MISSING_TARGET_ID when the header has no target_id column, with the text of an
// open or read error, or with TRAIL_READ_CANCELLED.
AnalysisOutcome<TrailContents> read_trail_file(const std::filesystem::path& path, const TrailSelection& selection,
                                               const TrailReadOptions& options = {});

// The same, followed by the observer that the other readers of a run's files report to: it is told
// of the bytes read as the reading goes and stops it by answering false.
AnalysisOutcome<TrailContents> read_trail_file(const std::filesystem::path& path, const TrailSelection& selection,
                                               ReadProgress* progress);

}  // namespace rts
