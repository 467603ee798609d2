#pragma once

// Reading a trail file's records block by block on several threads, the calling one included, and
// handing the blocks' rows to the collector in file order: each thread applies the blocks it read,
// when the ones before them have been. Each thread holds one block at a time, so the memory used
// does not grow with the file. Progress is reported on the calling thread, after the blocks it
// applies.

#include "analysis/trail_collector.hpp"
#include "analysis/trail_record_scanner.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace rts {

struct TrailBlockPlan {
    std::filesystem::path path;
    std::uint64_t data_begin = 0;  // where the first record after the header starts
    std::size_t block_bytes = 0;
    unsigned threads = 1;  // the calling thread included
    const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

struct TrailBlocksOutcome {
    enum class Status {
        FINISHED,   // every record was read
        TAKE_OVER,  // the records before `take_over_at` were read; the general reader goes on there
        FAILED,     // `error` says why
        CANCELLED,
    };
    Status status = Status::FINISHED;
    std::uint64_t take_over_at = 0;
    std::uint64_t file_size = 0;
    std::string error;
};

TrailBlocksOutcome read_trail_blocks(const TrailBlockPlan& plan, const TrailRecordScanner& scanner,
                                     TrailCollector& collector);

}  // namespace rts
