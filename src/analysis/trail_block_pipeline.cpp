#include "analysis/trail_block_pipeline.hpp"

#include "analysis/run_analysis_file_error.hpp"
#include "analysis/trail_block_reader.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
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

// Whose turn it is to apply a block. Blocks are claimed in file order by whichever thread is free,
// read there and applied there too, each once the blocks before it have been: a block's rows stay
// in the cache of the core that read them, rather than a megabyte of them crossing to another core
// per block, and a thread hands over to the next with one store, waking it only when it sleeps.
class BlockTurns {
public:
    explicit BlockTurns(std::uint64_t count) : _count(count) {}

    // The next block to read, or none when all are taken or reading stops. A claimed block must
    // have its turn (`wait_turn` then `end_turn`) whatever happens, or the blocks after it wait.
    std::optional<std::uint64_t> claim() {
        if (_stopped.load(std::memory_order_acquire)) return std::nullopt;
        const std::uint64_t index = _next_claim.fetch_add(1, std::memory_order_relaxed);
        if (index >= _count) return std::nullopt;
        return index;
    }

    // Returns once every block before `index` has had its turn; what their turns wrote is visible.
    // `on_wake` runs each time a sleeping wait is woken by another block's turn.
    template <typename OnWake>
    void wait_turn(std::uint64_t index, const OnWake& on_wake) {
        std::uint64_t done = _applied.load(std::memory_order_acquire);
        // The turn usually comes within microseconds: sleeping and being woken would cost more.
        for (int spin = 0; done != index && spin < SPINS_BEFORE_SLEEPING; ++spin) {
            pause();
            done = _applied.load(std::memory_order_acquire);
        }
        while (done != index) {
            _applied.wait(done, std::memory_order_acquire);
            done = _applied.load(std::memory_order_acquire);
            on_wake();
        }
    }

    // Returns once every block has had its turn or reading has stopped, running `on_wake` after each
    // turn it sees end: how a thread without blocks left follows the others.
    template <typename OnWake>
    void wait_all(const OnWake& on_wake) {
        std::uint64_t done = _applied.load(std::memory_order_acquire);
        while (done < _count && !stopped()) {
            _applied.wait(done, std::memory_order_acquire);
            done = _applied.load(std::memory_order_acquire);
            on_wake();
        }
    }

    void end_turn(std::uint64_t index) {
        _applied.store(index + 1, std::memory_order_release);
        _applied.notify_all();
    }

    // No more blocks are claimed; those claimed already still have their turns.
    void stop() { _stopped.store(true, std::memory_order_release); }
    bool stopped() const { return _stopped.load(std::memory_order_acquire); }

private:
    static constexpr int SPINS_BEFORE_SLEEPING = 4000;

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    const std::uint64_t _count;
    std::atomic<std::uint64_t> _next_claim{0};
    std::atomic<std::uint64_t> _applied{0};
    std::atomic<bool> _stopped{false};
};

// The helpers stop and are joined however the reading ends.
class Helpers {
public:
    explicit Helpers(BlockTurns& turns) : _turns(turns) {}
    ~Helpers() { join(); }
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

    void join() {
        _turns.stop();
        for (auto& thread : _threads) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    BlockTurns& _turns;
    std::vector<std::thread> _threads;
};

void read_block_safely(TrailBlockReader& reader, const TrailBlockPlan& plan, std::uint64_t file_size,
                       std::uint64_t index, TrailBlock& block) {
    const std::uint64_t begin = plan.data_begin + index * plan.block_bytes;
    const std::uint64_t end = std::min<std::uint64_t>(begin + plan.block_bytes, file_size);
    try {
        reader.read(begin, end, block);
    } catch (const std::exception& failure) {
        block.status = TrailBlock::Status::FAILED;
        block.error = failure.what();
    }
}

// What the blocks applied so far tell, written only during a turn.
struct AppliedBlocks {
    TrailBlocksOutcome outcome;
    // Where the next record starts, as the blocks applied so far tell; every block must agree.
    std::uint64_t expected = 0;
    // Where the reading stands after the last block applied, for the progress of the thread that
    // reports it, which may not be the one that applied the block.
    std::atomic<std::uint64_t> reached{0};
    bool ended = false;  // the outcome is decided: the blocks still to come are not applied
    std::exception_ptr failure;
};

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
    const std::uint64_t data_bytes = file_size > plan.data_begin ? file_size - plan.data_begin : 0;
    const std::uint64_t block_bytes = std::max<std::uint64_t>(plan.block_bytes, 1);
    TrailBlockPlan blocks = plan;
    blocks.block_bytes = static_cast<std::size_t>(block_bytes);
    const std::uint64_t count = (data_bytes + block_bytes - 1) / block_bytes;
    const unsigned threads = static_cast<unsigned>(std::clamp<std::uint64_t>(plan.threads, 1, std::max<std::uint64_t>(count, 1)));
    // The targets' pairs are sized for the whole file once a 32nd of it has been read.
    const std::uint64_t sizing_point = plan.data_begin + data_bytes / 32;

    AppliedBlocks applied;
    applied.outcome.file_size = file_size;
    applied.expected = plan.data_begin;
    BlockTurns turns(count);

    const auto end_with = [&](TrailBlocksOutcome::Status ending) {
        applied.outcome.status = ending;
        applied.ended = true;
        turns.stop();
    };
    // During block `index`'s turn: checks that it begins where the one before ended and hands its
    // rows to the collector. Returns where the reading stands after it.
    const auto apply = [&](std::uint64_t index, const TrailBlock& block) -> std::uint64_t {
        if (applied.ended) return 0;
        if (plan.cancel && plan.cancel->load(std::memory_order_relaxed)) {
            end_with(TrailBlocksOutcome::Status::CANCELLED);
            return 0;
        }
        const std::uint64_t block_begin = plan.data_begin + index * block_bytes;
        const std::uint64_t block_end = std::min(block_begin + block_bytes, file_size);
        const bool expects_record_here = applied.expected >= block_begin && applied.expected < block_end;
        if (block.first_record != TrailBlock::NO_RECORD ? block.first_record != applied.expected : expects_record_here) {
            applied.outcome.take_over_at = applied.expected;
            end_with(TrailBlocksOutcome::Status::TAKE_OVER);
            return 0;
        }
        if (block.status == TrailBlock::Status::QUOTED) {
            applied.outcome.take_over_at = applied.expected;
            end_with(TrailBlocksOutcome::Status::TAKE_OVER);
            return 0;
        }
        if (block.status == TrailBlock::Status::FAILED) {
            applied.outcome.error = block.error;
            end_with(TrailBlocksOutcome::Status::FAILED);
            return 0;
        }
        try {
            for (const TrailRow& row : block.rows) collector.add(row);
            if (block_begin < sizing_point && block_end >= sizing_point) collector.expect_rest(block_end, file_size);
        } catch (...) {
            applied.failure = std::current_exception();
            applied.ended = true;
            turns.stop();
            return 0;
        }
        if (block.next_record != TrailBlock::NO_RECORD) applied.expected = block.next_record;
        const std::uint64_t reached = std::min(std::max(block_end, applied.expected), file_size);
        applied.reached.store(reached, std::memory_order_relaxed);
        return reached;
    };
    // Claims, reads and applies blocks until none is left; the rows' storage is kept from block to
    // block, as fresh memory for each would cost more than reading them. `follow` runs after each
    // of this thread's turns and each time its waiting is woken by another thread's turn.
    const auto read_and_apply = [&](TrailBlockReader& reader, const auto& follow) {
        TrailBlock block;
        while (const auto index = turns.claim()) {
            read_block_safely(reader, blocks, file_size, *index, block);
            turns.wait_turn(*index, follow);
            apply(*index, block);
            turns.end_turn(*index);
            follow();
        }
    };

    Helpers helpers(turns);
    helpers.start(threads - 1, [&] {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "TrailReader");
#endif
        TrailBlockReader reader(plan.path, file.fd(), plan.data_begin, file_size, scanner);
        read_and_apply(reader, [] {});
    });

    // Progress is the calling thread's to report, of every thread's blocks: after its own turns,
    // while it waits for its turn and once it has no block left, so that it goes on however the
    // blocks fall between the threads.
    bool cancelled_here = false;
    std::uint64_t reported = 0;
    const auto follow = [&] {
        const std::uint64_t reached = applied.reached.load(std::memory_order_relaxed);
        if (reached > reported) {
            reported = reached;
            if (plan.progress && *plan.progress) (*plan.progress)(reached, file_size);
        }
        if (!cancelled_here && plan.cancel && plan.cancel->load(std::memory_order_relaxed)) {
            cancelled_here = true;
            turns.stop();
        }
    };
    TrailBlockReader reader(plan.path, file.fd(), plan.data_begin, file_size, scanner);
    read_and_apply(reader, follow);
    turns.wait_all(follow);
    helpers.join();

    if (applied.failure) std::rethrow_exception(applied.failure);
    if (!applied.ended && cancelled_here) applied.outcome.status = TrailBlocksOutcome::Status::CANCELLED;
    return applied.outcome;
}

}  // namespace rts
