// Splits arbitrary bytes into datagrams and feeds them, as the receive loop would, to a transport
// without a socket, and the parsed fragments to a bare reassembler. Whatever arrives, no payload may
// exceed the per-transaction cap, the unfinished transactions must stay within their memory bound
// and hold no more than the bytes that arrived, a completed payload is at most one datagram's worth
// larger than what its fragments carried, and a completed transaction is forgotten.
//
// Input: one mode byte (bit 0: the built-in limits instead of small ones, bit 1: accept any sender),
// then datagrams, each a 16-bit little-endian length and that many bytes (the last may be short).
// A length with its top bit set sends the datagram from a stranger's address.

#include "core/sfp/sfp_reassembler.hpp"
#include "core/sfp/sfp_transport.hpp"
#include "utils/logger.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using Span = std::span<const std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

const rts::UdpEndpoint RADAR{"127.0.0.1", 5001};
const rts::UdpEndpoint STRANGER{"10.0.0.7", 5001};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every dropped datagram is logged; the fuzzer wants the work, not the records.
    rts::logging::get_logger("target_simulator").set_level(rts::logging::Level::CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Span input(data, size);
    const std::uint8_t mode = input[0];

    rts::SfpReassemblyLimits limits;
    if ((mode & 1U) == 0) limits = {.max_transaction_bytes = 4096, .max_pending_bytes = 10000};

    rts::SfpTransportConfig config;
    config.radar_host = RADAR.host;
    config.accept_any_sender = (mode & 2U) != 0;
    config.reassembly_limits = limits;

    std::size_t largest_payload = 0;
    const auto check_payload =
        rts::make_payload_handler([&](Span payload) { largest_payload = std::max(largest_payload, payload.size()); });
    rts::SfpPayloadHandlerMap handlers;
    for (const std::uint8_t flow : {'R', 'r', 'M', 'S', 'B', 'J'}) handlers[flow] = check_payload;
    rts::SfpTransport transport(config, handlers);
    rts::SfpReassembler reassembler(limits);

    std::size_t position = 1;
    std::size_t bytes_fed = 0;
    while (position + 2 <= input.size()) {
        const std::uint16_t word = static_cast<std::uint16_t>(input[position] | (input[position + 1] << 8));
        position += 2;
        const bool from_stranger = (word & 0x8000U) != 0;
        const std::size_t length = std::min<std::size_t>(word & 0x7FFFU, input.size() - position);
        const Span datagram = input.subspan(position, length);
        position += length;

        transport.handle_received(datagram, from_stranger ? STRANGER : RADAR);

        const auto header = rts::SFPHeader::from_bytes(datagram);
        if (!header) continue;
        const auto fragment = datagram.subspan(rts::SFPHeader::size());
        bytes_fed += fragment.size();
        const auto completed = reassembler.add_fragment(*header, fragment);
        require(reassembler.pending_bytes() <= limits.max_pending_bytes);
        require(reassembler.pending_bytes() <= bytes_fed);
        if (completed) {
            require(completed->data.size() <= limits.max_transaction_bytes);
            require(completed->data.size() <= bytes_fed + rts::SFP_MAX_UNCOVERED_BYTES);
            require(!reassembler.is_tracked(completed->key));
        }
    }
    require(largest_payload <= limits.max_transaction_bytes);
    return 0;
}
