/*
 * Rebuilds payloads from fragments, keyed by flow and transaction id. Fragment 0 opens a
 * transaction and closes others on its flow; later fragments are stored as separate pieces until
 * the number of distinct indices equals the announced count, then complete() lays them out in one
 * buffer. Memory follows the bytes received and not the announced size, with pending_bytes_
 * holding the sum of held_bytes over the tracked transactions. Code that adds or removes a
 * transaction or piece must keep that sum exact, since make_room_for evicts by it. Rejected input
 * yields nullopt and a rate-limited log line.
 */
#include "core/sfp/sfp_reassembler.hpp"

#include "utils/log_rate_limiter.hpp"
#include "utils/logger.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.sfp_transport");
    return instance;
}

// Bytes of [offset, offset + size) ranges covered at least once.
std::size_t covered_bytes(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    // Once sorted by start, one pass is enough. For [0,100), [50,150) and [200,250) the gains are
    // 100, 50 and 50, so 200 bytes are covered and the overlap counts once. The vector is taken by
    // value because it is reordered.
    std::sort(ranges.begin(), ranges.end());
    std::size_t covered = 0;
    std::uint64_t reached = 0;
    for (const auto& [begin, end] : ranges) {
        const std::uint64_t from = std::max(begin, reached);
        if (end > from) covered += static_cast<std::size_t>(end - from);
        reached = std::max(reached, end);
    }
    return covered;
}

}  // namespace

struct SfpReassembler::Transaction {
    // Bytes of one fragment as they came, to be laid out at `offset` when the payload completes.
    struct Piece {
        std::uint32_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };

    std::uint32_t total_size = 0;
    // In arrival order, so a later fragment over the same bytes wins as it would in one buffer.
    std::vector<Piece> pieces;
    // Sum of the sizes of `pieces`; it is this transaction's share of pending_bytes_ and is
    // subtracted when the transaction goes.
    std::size_t held_bytes = 0;
    // The distinct fragment indices seen, each with its latest piece (NO_PIECE for one that carried
    // no bytes); grows with the fragments, not with the announced count.
    std::unordered_map<std::uint16_t, std::size_t> latest_piece;
    // Start order, lower being older. The map is sorted by key, so this is what identifies the
    // oldest transaction for eviction.
    std::uint64_t sequence = 0;

    static constexpr std::size_t NO_PIECE = static_cast<std::size_t>(-1);

    // A repeat must match in index, offset and length; a fragment that reuses an index with
    // another range counts as new bytes. The pointer refers into `pieces` and is invalid after the
    // next push_back, which is why the map stores positions instead.
    Piece* repeat_of(std::uint16_t frag, std::uint32_t offset, std::size_t count) {
        const auto found = latest_piece.find(frag);
        if (found == latest_piece.end() || found->second == NO_PIECE) return nullptr;
        Piece& piece = pieces[found->second];
        return piece.offset == offset && piece.bytes.size() == count ? &piece : nullptr;
    }
};

// One limiter per kind of message, so a flood of one kind does not silence the others. The value
// admit() returns feeds the note about suppressed lines.
struct SfpReassembler::Warnings {
    LogRateLimiter invalid_metadata;
    LogRateLimiter untracked;
    LogRateLimiter overflow;
    LogRateLimiter too_large;
    LogRateLimiter no_memory;
    LogRateLimiter cleanup;
    LogRateLimiter dropped_for_memory;
    LogRateLimiter incomplete;
};

std::string format_transaction_key(SfpTransactionKey key) {
    return fmt::format("({}, {})", key.flow, key.tid);
}

SfpReassembler::SfpReassembler(SfpReassemblyLimits limits)
    : limits_(limits), warnings_(std::make_unique<Warnings>()) {}
// The destructor and moves are defined here, where Transaction and Warnings are complete types. A
// moved-from object has no warnings_ and must not be given fragments until it is assigned again.
SfpReassembler::~SfpReassembler() = default;
SfpReassembler::SfpReassembler(SfpReassembler&&) noexcept = default;
SfpReassembler& SfpReassembler::operator=(SfpReassembler&&) noexcept = default;

bool SfpReassembler::is_tracked(SfpTransactionKey key) const {
    return transactions_.contains(key);
}

std::size_t SfpReassembler::tracked_transactions() const {
    return transactions_.size();
}

// The byte count is read before the erase destroys the entry. The iterator passed in is invalid
// afterwards.
void SfpReassembler::forget(std::map<SfpTransactionKey, Transaction>::iterator entry) {
    pending_bytes_ -= entry->second.held_bytes;
    transactions_.erase(entry);
}

// Evicts the oldest transactions, sparing `keep`, until the new bytes fit. With a limit of 100, 90
// pending and 20 incoming, dropping an oldest one of 30 leaves 60, and 80 fits.
void SfpReassembler::make_room_for(std::size_t incoming, SfpTransactionKey keep) {
    while (pending_bytes_ + incoming > limits_.max_pending_bytes) {
        auto oldest = transactions_.end();
        for (auto entry = transactions_.begin(); entry != transactions_.end(); ++entry) {
            if (entry->first == keep) continue;
            if (oldest == transactions_.end() || entry->second.sequence < oldest->second.sequence) oldest = entry;
        }
        // With nothing left but `keep`, the loop must end even if the limit is still exceeded. The
        // excess stays bounded, since a single transaction holds no more than its announced size.
        if (oldest == transactions_.end()) return;
        if (const auto held = warnings_->dropped_for_memory.admit()) {
            logger().warning(
                "Dropping unfinished transaction key={} ({} bytes) to keep reassembly memory within {} bytes.{}",
                format_transaction_key(oldest->first), oldest->second.held_bytes, limits_.max_pending_bytes,
                suppressed_note(*held));
        }
        forget(oldest);
    }
}

void SfpReassembler::start_transaction(SfpTransactionKey key, std::uint32_t total_size) {
    // A new transaction on a flow ends whatever that flow left unfinished.
    for (auto entry = transactions_.begin(); entry != transactions_.end();) {
        // Taken before a possible erase, which invalidates only the iterator of the erased
        // element.
        const auto next = std::next(entry);
        if (entry->first.flow == key.flow && entry->first.tid != key.tid) {
            if (const auto held = warnings_->cleanup.admit()) {
                logger().info("Cleaning up lingering/incomplete transaction for key={}.{}",
                              format_transaction_key(entry->first), suppressed_note(*held));
            }
            forget(entry);
        }
        entry = next;
    }
    // A second fragment 0 for the same key starts over: pieces gathered so far are dropped and
    // must arrive again.
    if (const auto same = transactions_.find(key); same != transactions_.end()) forget(same);

    // Tested after the clean-up, so an oversized announcement still ends the flow's older
    // transactions. No entry is created, and its later fragments are then ignored as untracked.
    if (total_size > limits_.max_transaction_bytes) {
        if (const auto held = warnings_->too_large.admit()) {
            logger().error("Total size {} for key={} exceeds the limit of {} bytes. Ignoring transaction.{}",
                           total_size, format_transaction_key(key), limits_.max_transaction_bytes,
                           suppressed_note(*held));
        }
        return;
    }
    Transaction transaction;
    transaction.total_size = total_size;
    transaction.sequence = next_sequence_++;
    transactions_.emplace(key, std::move(transaction));
}

std::optional<SfpCompletedPayload> SfpReassembler::add_fragment(const SFPHeader& header,
                                                                std::span<const std::uint8_t> fragment) {
    const SfpTransactionKey key{header.SFP_FLOW, header.SFP_TID};
    const std::uint16_t total_frags = header.SFP_TOTFRGAS;
    const std::uint32_t total_size = header.SFP_TOTSIZE;
    // Runs before any state is touched, so a header with impossible counts cannot end or alter a
    // running transaction.
    if (total_frags == 0 || total_frags > SFP_MAX_TOTAL_FRAGMENTS || total_size == 0) {
        if (const auto held = warnings_->invalid_metadata.admit()) {
            logger().warning("Invalid metadata for {}: total_frags={}, total_size={}. Ignoring.{}",
                             format_transaction_key(key), total_frags, total_size, suppressed_note(*held));
        }
        return std::nullopt;
    }

    const std::uint16_t frag = header.SFP_FRAG;
    if (frag == 0) start_transaction(key, total_size);

    // Looked up after the start because start_transaction may have refused the size. It also means
    // that fragments arriving ahead of fragment 0 are ignored, not kept for later.
    auto entry = transactions_.find(key);
    if (entry == transactions_.end()) {
        if (const auto held = warnings_->untracked.admit()) {
            logger().debug("Ignoring fragment {} for untracked transaction key={}.{}", frag,
                           format_transaction_key(key), suppressed_note(*held));
        }
        return std::nullopt;
    }

    // The header's length is capped by the bytes really present, so a short datagram is never read
    // past its end.
    const std::size_t count = std::min<std::size_t>(header.SFP_PLSIZE, fragment.size());
    // Summed in 64 bits: an offset near the 32-bit maximum would otherwise wrap to a small value
    // and pass the range test.
    const std::uint64_t end = std::uint64_t{header.SFP_PLOFFSET} + count;
    Transaction& transaction = entry->second;
    // A repeat of a fragment lands on its own bytes again; anything else is new bytes, and more of
    // them than the payload announced cannot belong to it.
    Transaction::Piece* const repeat = count > 0 ? transaction.repeat_of(frag, header.SFP_PLOFFSET, count) : nullptr;
    // Two limits apply: the piece must end inside the payload, and new bytes must not push the
    // total held beyond it. With 1000 announced and 900 held, a new piece of 200 at offset 0 is
    // refused although its range fits. A repeat skips the second test because it adds nothing.
    if (end > transaction.total_size || (!repeat && transaction.held_bytes + count > transaction.total_size)) {
        if (const auto held = warnings_->overflow.admit()) {
            logger().error("Payload for key={}, frag={} would overflow buffer. Ignoring.{}",
                           format_transaction_key(key), frag, suppressed_note(*held));
        }
        return std::nullopt;
    }

    const auto bytes = fragment.first(count);
    try {
        if (repeat) {
            // Lengths are equal, so the bytes are replaced in place; the totals and the piece's
            // place in arrival order do not change.
            std::copy(bytes.begin(), bytes.end(), repeat->bytes.begin());
        } else if (count > 0) {
            // Room is made before storing, and passing the current key keeps `entry` and
            // `transaction` valid through the evictions.
            make_room_for(count, key);
            transaction.pieces.push_back({header.SFP_PLOFFSET, {bytes.begin(), bytes.end()}});
            // Both totals rise only after the push succeeded. If an allocation throws at either
            // side of this step, they still match what is stored, and forget() subtracts the right
            // amount.
            transaction.held_bytes += count;
            pending_bytes_ += count;
            transaction.latest_piece[frag] = transaction.pieces.size() - 1;
        } else {
            // An empty fragment counts towards completion, but try_emplace leaves an index alone
            // that already has a piece.
            transaction.latest_piece.try_emplace(frag, Transaction::NO_PIECE);
        }
    } catch (const std::bad_alloc&) {
        if (const auto held = warnings_->no_memory.admit()) {
            logger().error("Failed to allocate {} bytes for key={}. Ignoring transaction.{}", count,
                           format_transaction_key(key), suppressed_note(*held));
        }
        forget(entry);
        return std::nullopt;
    }

    // Counts distinct indices, so repeats do not complete a payload early: with three announced,
    // 0, 1, 1 gives two and waits, and 2 then completes it.
    if (transaction.latest_piece.size() != total_frags) return std::nullopt;
    return complete(entry);
}

std::optional<SfpCompletedPayload> SfpReassembler::complete(
    std::map<SfpTransactionKey, Transaction>::iterator entry) {
    const SfpTransactionKey key = entry->first;
    // Moved out and erased first, so the key is free again whatever the outcome below, including
    // the failure paths.
    Transaction transaction = std::move(entry->second);
    pending_bytes_ -= transaction.held_bytes;
    transactions_.erase(entry);

    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    ranges.reserve(transaction.pieces.size());
    for (const auto& piece : transaction.pieces) ranges.emplace_back(piece.offset, piece.offset + piece.bytes.size());
    const std::size_t covered = covered_bytes(std::move(ranges));
    // The subtraction cannot go below zero, because add_fragment admitted only pieces that end
    // within total_size. Gaps up to the limit are tolerated; a larger one discards the payload.
    if (transaction.total_size - covered > SFP_MAX_UNCOVERED_BYTES) {
        if (const auto held = warnings_->incomplete.admit()) {
            logger().warning("Transaction key={} announced {} bytes but its fragments carried {}. Ignoring.{}",
                             format_transaction_key(key), transaction.total_size, covered, suppressed_note(*held));
        }
        return std::nullopt;
    }

    try {
        // Starting from zeros gives tolerated gaps a defined content. The pieces still exist at
        // this point, so memory briefly holds the payload about twice.
        SfpCompletedPayload completed{key, std::vector<std::uint8_t>(transaction.total_size, 0)};
        for (const auto& piece : transaction.pieces) {
            // Copied in arrival order, so where ranges overlap the piece stored last decides the
            // bytes.
            std::memcpy(completed.data.data() + piece.offset, piece.bytes.data(), piece.bytes.size());
        }
        return completed;
    } catch (const std::bad_alloc&) {
        if (const auto held = warnings_->no_memory.admit()) {
            logger().error("Failed to allocate {} bytes for key={}. Ignoring transaction.{}", transaction.total_size,
                           format_transaction_key(key), suppressed_note(*held));
        }
        return std::nullopt;
    }
}

}  // namespace rts
