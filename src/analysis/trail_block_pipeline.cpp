#include "analysis/trail_block_pipeline.hpp"

#include "analysis/run_analysis_file_error.hpp"
#include "analysis/trail_block_reader.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rts {

namespace {

class FileHandle {
public:
    explicit FileHandle(const std::filesystem::path& path) : _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileHandle() {
        if (_fd >= 0) ::close(_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

// The blocks between the readers and the one who applies them in order.
class BlockExchange {
public:
    BlockExchange(std::uint64_t count, std::size_t window) : _count(count), _slots(window) {}

    // For a helper: the next block to read, or none when all are taken or reading stops. Waits
    // while the blocks read ahead fill the window.
    std::optional<std::uint64_t> claim_waiting() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _stop || _next_claim >= _count || _claimable(); });
        if (_stop || _next_claim >= _count) return std::nullopt;
        return _next_claim++;
    }

    void deliver(std::uint64_t index, TrailBlock block) {
        {
            std::lock_guard lock(_mutex);
            _slots[index % _slots.size()] = std::move(block);
        }
        _changed.notify_all();
    }

    // For the one who applies: the next block in order, reading one meanwhile when it is not
    // ready and one can be taken; none when every block has been handed out.
    template <typename ReadBlock>
    std::optional<TrailBlock> next_in_order(ReadBlock read_block) {
        std::unique_lock lock(_mutex);
        while (_next_apply < _count) {
            auto& slot = _slots[_next_apply % _slots.size()];
            if (slot) {
                TrailBlock block = std::move(*slot);
                slot.reset();
                ++_next_apply;
                lock.unlock();
                _changed.notify_all();
                return block;
            }
            if (_claimable()) {
                const std::uint64_t index = _next_claim++;
                lock.unlock();
                TrailBlock block = read_block(index);
                lock.lock();
                _slots[index % _slots.size()] = std::move(block);
                continue;
            }
            _changed.wait(lock);
        }
        return std::nullopt;
    }

    // Row storage of applied blocks, kept for the blocks still to be read: a block's rows are
    // about a megabyte, and fresh memory for each would cost more than reading them.
    std::vector<TrailRow> spare_rows() {
        std::lock_guard lock(_mutex);
        if (_spare_rows.empty()) return {};
        std::vector<TrailRow> rows = std::move(_spare_rows.back());
        _spare_rows.pop_back();
        return rows;
    }
    void recycle(std::vector<TrailRow> rows) {
        rows.clear();
        std::lock_guard lock(_mutex);
        _spare_rows.push_back(std::move(rows));
    }

    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
    }

private:
    bool _claimable() const { return _next_claim < _count && _next_claim < _next_apply + _slots.size(); }

    std::mutex _mutex;
    std::condition_variable _changed;
    const std::uint64_t _count;
    std::vector<std::optional<TrailBlock>> _slots;
    std::uint64_t _next_claim = 0;
    std::uint64_t _next_apply = 0;
    bool _stop = false;
    std::vector<std::vector<TrailRow>> _spare_rows;
};

// The helpers stop and are joined however the reading ends.
class Helpers {
public:
    explicit Helpers(BlockExchange& exchange) : _exchange(exchange) {}
    ~Helpers() {
        _exchange.stop();
        for (auto& thread : _threads) thread.join();
    }
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    template <typename Work>
    void start(unsigned count, Work work) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                _threads.emplace_back(work);
            } catch (const std::system_error&) {
                return;  // fewer threads, same result
            }
        }
    }

private:
    BlockExchange& _exchange;
    std::vector<std::thread> _threads;
};

TrailBlock read_block_safely(TrailBlockReader& reader, BlockExchange& exchange, const TrailBlockPlan& plan,
                             std::uint64_t file_size, std::uint64_t index) {
    TrailBlock block;
    block.rows = exchange.spare_rows();
    const std::uint64_t begin = plan.data_begin + index * plan.block_bytes;
    const std::uint64_t end = std::min<std::uint64_t>(begin + plan.block_bytes, file_size);
    try {
        reader.read(begin, end, block);
    } catch (const std::exception& failure) {
        block.status = TrailBlock::Status::FAILED;
        block.error = failure.what();
    }
    return block;
}

}  // namespace

TrailBlocksOutcome read_trail_blocks(const TrailBlockPlan& plan, const TrailRecordScanner& scanner,
                                     TrailCollector& collector) {
    TrailBlocksOutcome outcome;
    const FileHandle file(plan.path);
    struct stat status {};
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0) {
        outcome.status = TrailBlocksOutcome::Status::FAILED;
        outcome.error = analysis_file_error(errno, plan.path);
        return outcome;
    }
    const auto file_size = static_cast<std::uint64_t>(status.st_size);
    outcome.file_size = file_size;
    const std::uint64_t data_bytes = file_size > plan.data_begin ? file_size - plan.data_begin : 0;
    const std::uint64_t block_bytes = std::max<std::uint64_t>(plan.block_bytes, 1);
    TrailBlockPlan blocks = plan;
    blocks.block_bytes = static_cast<std::size_t>(block_bytes);
    const std::uint64_t count = (data_bytes + block_bytes - 1) / block_bytes;
    const unsigned threads = static_cast<unsigned>(std::clamp<std::uint64_t>(plan.threads, 1, std::max<std::uint64_t>(count, 1)));

    // Blocks read ahead of the one applied: enough that no reader waits on a slow block.
    BlockExchange exchange(count, 4 * threads + 4);
    Helpers helpers(exchange);
    helpers.start(threads - 1, [&] {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "TrailReader");
#endif
        TrailBlockReader reader(plan.path, file.fd(), plan.data_begin, file_size, scanner);
        while (const auto index = exchange.claim_waiting()) {
            exchange.deliver(*index, read_block_safely(reader, exchange, blocks, file_size, *index));
        }
    });

    TrailBlockReader reader(plan.path, file.fd(), plan.data_begin, file_size, scanner);
    const auto read_here = [&](std::uint64_t index) {
        return read_block_safely(reader, exchange, blocks, file_size, index);
    };
    // The targets' pairs are sized for the whole file once a 32nd of it has been read.
    const std::uint64_t sizing_point = plan.data_begin + data_bytes / 32;
    // Where the next record starts, as the blocks applied so far tell; every block must agree.
    std::uint64_t expected = plan.data_begin;
    std::uint64_t block_begin = plan.data_begin;
    const auto take_over = [&] {
        outcome.status = TrailBlocksOutcome::Status::TAKE_OVER;
        outcome.take_over_at = expected;
        return outcome;
    };
    while (auto block = exchange.next_in_order(read_here)) {
        const std::uint64_t block_end = std::min(block_begin + block_bytes, file_size);
        const bool expects_record_here = expected >= block_begin && expected < block_end;
        if (block->first_record != TrailBlock::NO_RECORD ? block->first_record != expected : expects_record_here) {
            return take_over();
        }
        if (block->status == TrailBlock::Status::QUOTED) return take_over();
        if (block->status == TrailBlock::Status::FAILED) {
            outcome.status = TrailBlocksOutcome::Status::FAILED;
            outcome.error = block->error;
            return outcome;
        }
        for (const TrailRow& row : block->rows) collector.add(row);
        exchange.recycle(std::move(block->rows));
        if (block->next_record != TrailBlock::NO_RECORD) expected = block->next_record;
        if (block_begin < sizing_point && block_end >= sizing_point) collector.expect_rest(block_end, file_size);
        block_begin = block_end;
        if (plan.progress && *plan.progress) (*plan.progress)(std::min(std::max(block_end, expected), file_size), file_size);
        if (plan.cancel && plan.cancel->load(std::memory_order_relaxed)) {
            outcome.status = TrailBlocksOutcome::Status::CANCELLED;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace rts
