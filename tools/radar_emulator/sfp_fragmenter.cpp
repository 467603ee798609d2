/*
 * Slices the payload into equal chunks, the last one possibly shorter, and puts a complete header
 * before each. Offset and total size are in every header, so a receiver can place a fragment
 * without having seen the others.
 */
#include "radar_emulator/sfp_fragmenter.hpp"

#include "core/sfp/sfp_header.hpp"

#include <algorithm>

namespace rts::emulator {

std::vector<Datagram> fragment_payload(std::uint8_t flow, std::uint8_t tid, std::span<const std::uint8_t> payload,
                                       std::size_t max_fragment_bytes) {
    std::vector<Datagram> datagrams;
    if (payload.empty()) return datagrams;
    // The lower bound also keeps the division below from dividing by zero.
    const std::size_t chunk = std::clamp<std::size_t>(max_fragment_bytes, 1, 65535 - SFPHeader::size());
    // Rounds up: 2500 bytes in chunks of 1024 give 3 fragments at offsets 0, 1024 and 2048, the
    // last holding 452 bytes.
    const std::size_t count = (payload.size() + chunk - 1) / chunk;
    datagrams.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t offset = index * chunk;
        const std::size_t size = std::min(chunk, payload.size() - offset);
        SFPHeader header = make_single_fragment_header(flow, tid, static_cast<std::uint16_t>(size));
        header.SFP_TOTFRGAS = static_cast<std::uint16_t>(count);
        header.SFP_FRAG = static_cast<std::uint16_t>(index);
        header.SFP_TOTSIZE = static_cast<std::uint32_t>(payload.size());
        header.SFP_PLOFFSET = static_cast<std::uint32_t>(offset);
        Datagram datagram = header.to_bytes();
        const auto part = payload.subspan(offset, size);
        datagram.insert(datagram.end(), part.begin(), part.end());
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

}  // namespace rts::emulator
