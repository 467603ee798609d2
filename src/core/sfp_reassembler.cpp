/*
 * Rebuilds payloads from SFP fragments that may repeat or, after fragment 0, come in any order.
 * Fragment 0 opens a transaction with a zeroed buffer of the announced size; later ones are copied
 * in at their offsets until the distinct count reaches the announced number, and the buffer then
 * moves to the caller. `pending_bytes_` must equal the sum of the tracked buffers' sizes, so each
 * insertion and removal adjusts it. Nothing here locks, so calls on one object must not overlap.
 */
#include "core/sfp_reassembler.hpp"

#include "utils/logger.hpp"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <new>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.sfp_transport");
    return instance;
}

}  // namespace

struct SfpReassembler::Transaction {
    std::vector<std::uint8_t> buffer;
    // Fragment indices are 16 bits, so a fixed 8 KiB bit set holds any announced count.
    std::unique_ptr<std::bitset<65536>> received = std::make_unique<std::bitset<65536>>();
    // Counts the bits set in `received`, which spares a scan of 65536 bits per fragment.
    std::size_t distinct_fragments = 0;
    // Start order; the lowest is dropped first when memory runs short.
    std::uint64_t sequence = 0;
};

std::string format_transaction_key(SfpTransactionKey key) {
    return fmt::format("({}, {})", key.flow, key.tid);
}

SfpReassembler::SfpReassembler(SfpReassemblyLimits limits) : limits_(limits) {}
// `Transaction` is complete only in this source file, so the members that destroy or move the map
// are defined here.
SfpReassembler::~SfpReassembler() = default;
SfpReassembler::SfpReassembler(SfpReassembler&&) noexcept = default;
SfpReassembler& SfpReassembler::operator=(SfpReassembler&&) noexcept = default;

bool SfpReassembler::is_tracked(SfpTransactionKey key) const {
    return transactions_.contains(key);
}

std::size_t SfpReassembler::tracked_transactions() const {
    return transactions_.size();
}

void SfpReassembler::forget(std::map<SfpTransactionKey, Transaction>::iterator entry) {
    pending_bytes_ -= entry->second.buffer.size();
    transactions_.erase(entry);
}

// Drops the oldest transactions until `incoming` fits. With a limit of 100, 40 and 50 pending and
// 30 incoming, 120 is too much; dropping the 40 leaves 80.
void SfpReassembler::make_room_for(std::size_t incoming) {
    while (!transactions_.empty() && pending_bytes_ + incoming > limits_.max_pending_bytes) {
        const auto oldest =
            std::min_element(transactions_.begin(), transactions_.end(),
                             [](const auto& a, const auto& b) { return a.second.sequence < b.second.sequence; });
        logger().warning("Dropping unfinished transaction key={} ({} bytes) to keep reassembly memory within {} bytes.",
                         format_transaction_key(oldest->first), oldest->second.buffer.size(),
                         limits_.max_pending_bytes);
        forget(oldest);
    }
}

void SfpReassembler::start_transaction(SfpTransactionKey key, std::uint32_t total_size) {
    // A new transaction on a flow ends whatever that flow left unfinished.
    for (auto entry = transactions_.begin(); entry != transactions_.end();) {
        // Taken first because `forget` invalidates `entry`.
        const auto next = std::next(entry);
        if (entry->first.flow == key.flow && entry->first.tid != key.tid) {
            logger().info("Cleaning up lingering/incomplete transaction for key={}.",
                          format_transaction_key(entry->first));
            forget(entry);
        }
        entry = next;
    }
    // A repeated fragment 0 starts over, so fragments received before it must come again.
    if (const auto same = transactions_.find(key); same != transactions_.end()) forget(same);

    if (total_size > limits_.max_transaction_bytes) {
        logger().error("Total size {} for key={} exceeds the limit of {} bytes. Ignoring transaction.", total_size,
                       format_transaction_key(key), limits_.max_transaction_bytes);
        return;
    }
    make_room_for(total_size);
    try {
        Transaction transaction;
        transaction.buffer.assign(total_size, 0);
        transaction.sequence = next_sequence_++;
        transactions_.emplace(key, std::move(transaction));
        // Added only after the insertion succeeded, so a failed allocation leaves the total
        // unchanged.
        pending_bytes_ += total_size;
    } catch (const std::bad_alloc&) {
        logger().error("Failed to allocate {} bytes for key={}. Ignoring transaction.", total_size,
                       format_transaction_key(key));
    }
}

std::optional<SfpCompletedPayload> SfpReassembler::add_fragment(const SFPHeader& header,
                                                                std::span<const std::uint8_t> fragment) {
    const SfpTransactionKey key{header.SFP_FLOW, header.SFP_TID};
    const std::uint16_t total_frags = header.SFP_TOTFRGAS;
    const std::uint32_t total_size = header.SFP_TOTSIZE;
    if (total_frags == 0 || total_frags > SFP_MAX_TOTAL_FRAGMENTS || total_size == 0) {
        logger().warning("Invalid metadata for {}: total_frags={}, total_size={}. Ignoring.",
                         format_transaction_key(key), total_frags, total_size);
        return std::nullopt;
    }

    const std::uint16_t frag = header.SFP_FRAG;
    if (frag == 0) start_transaction(key, total_size);

    const auto entry = transactions_.find(key);
    if (entry == transactions_.end()) {
        logger().debug("Ignoring fragment {} for untracked transaction key={}.", frag, format_transaction_key(key));
        return std::nullopt;
    }
    Transaction& transaction = entry->second;

    // The header may claim more bytes than the datagram holds; the smaller count keeps the copy
    // inside `fragment`.
    const std::size_t count = std::min<std::size_t>(header.SFP_PLSIZE, fragment.size());
    // Summed in 64 bits so that a large offset cannot wrap past the check. With a 1500-byte
    // buffer, offset 1000 and 500 bytes end at 1500 and fit.
    const std::uint64_t end = std::uint64_t{header.SFP_PLOFFSET} + count;
    if (end > transaction.buffer.size()) {
        logger().error("Payload for key={}, frag={} would overflow buffer. Ignoring.", format_transaction_key(key),
                       frag);
        return std::nullopt;
    }
    if (count > 0) std::memcpy(transaction.buffer.data() + header.SFP_PLOFFSET, fragment.data(), count);
    // A resent fragment is copied again but counted once.
    if (!transaction.received->test(frag)) {
        transaction.received->set(frag);
        ++transaction.distinct_fragments;
    }

    if (transaction.distinct_fragments != total_frags) return std::nullopt;
    SfpCompletedPayload completed{key, std::move(transaction.buffer)};
    // `forget` would subtract nothing here, as the buffer has been moved out, so the total is
    // adjusted by hand.
    pending_bytes_ -= completed.data.size();
    transactions_.erase(entry);
    return completed;
}

}  // namespace rts
