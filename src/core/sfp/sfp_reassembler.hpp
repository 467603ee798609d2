#pragma once

// Gathers the fragments of SFP payloads per (flow, transaction id) into whole payloads. It holds no
// socket and no lock: the transport feeds it from its receive thread, tests and the fuzz target
// feed it directly.
//
// A transaction keeps only the bytes that arrived, not a buffer of the size it announced: a sender
// that announces megabytes and sends a few bytes costs a few bytes. The payload is laid out once,
// when its last fragment arrives.

#include "core/sfp/sfp_header.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rts {

// A transaction may announce any 32-bit total size; larger ones are refused rather than allocated.
constexpr std::size_t SFP_MAX_TRANSACTION_BYTES = 16U * 1024U * 1024U;
// Bound on the bytes held by all unfinished transactions together; the oldest goes first.
constexpr std::size_t SFP_MAX_PENDING_REASSEMBLY_BYTES = 64U * 1024U * 1024U;
// A completed payload whose fragments left more bytes than this uncovered (zero in the payload) is
// refused: filling a gap costs work that no received byte paid for. One datagram's worth keeps
// the tolerance for a sender whose last fragment comes up short.
constexpr std::size_t SFP_MAX_UNCOVERED_BYTES = 65535;
// Above this many fragments the announced metadata is taken as invalid.
constexpr std::uint16_t SFP_MAX_TOTAL_FRAGMENTS = 60000;

struct SfpReassemblyLimits {
    std::size_t max_transaction_bytes = SFP_MAX_TRANSACTION_BYTES;
    std::size_t max_pending_bytes = SFP_MAX_PENDING_REASSEMBLY_BYTES;
};

struct SfpTransactionKey {
    std::uint8_t flow = 0;
    std::uint8_t tid = 0;

    friend auto operator<=>(const SfpTransactionKey&, const SfpTransactionKey&) = default;
};

struct SfpCompletedPayload {
    SfpTransactionKey key;
    std::vector<std::uint8_t> data;
};

class SfpReassembler {
public:
    explicit SfpReassembler(SfpReassemblyLimits limits = {});
    ~SfpReassembler();
    SfpReassembler(SfpReassembler&&) noexcept;
    SfpReassembler& operator=(SfpReassembler&&) noexcept;

    // Takes one fragment: `header` read from the datagram and `fragment` the bytes after it. Returns
    // the whole payload when this fragment completes its transaction (the transaction is then
    // forgotten). Dropped fragments are logged; the state of other transactions is kept.
    std::optional<SfpCompletedPayload> add_fragment(const SFPHeader& header, std::span<const std::uint8_t> fragment);

    bool is_tracked(SfpTransactionKey key) const;
    std::size_t tracked_transactions() const;
    // Bytes held by the fragments of unfinished transactions.
    std::size_t pending_bytes() const { return pending_bytes_; }
    const SfpReassemblyLimits& limits() const { return limits_; }

private:
    struct Transaction;
    struct Warnings;

    void start_transaction(SfpTransactionKey key, std::uint32_t total_size);
    void forget(std::map<SfpTransactionKey, Transaction>::iterator entry);
    // Drops the oldest unfinished transactions other than `keep` until `incoming` more bytes fit
    // under the bound.
    void make_room_for(std::size_t incoming, SfpTransactionKey keep);
    std::optional<SfpCompletedPayload> complete(std::map<SfpTransactionKey, Transaction>::iterator entry);

    SfpReassemblyLimits limits_;
    // Every message here can be provoked once per datagram; each kind is written at a limited rate.
    std::unique_ptr<Warnings> warnings_;
    std::map<SfpTransactionKey, Transaction> transactions_;
    std::size_t pending_bytes_ = 0;
    std::uint64_t next_sequence_ = 0;
};

// "(77, 5)": how keys appear in log messages.
std::string format_transaction_key(SfpTransactionKey key);

}  // namespace rts
