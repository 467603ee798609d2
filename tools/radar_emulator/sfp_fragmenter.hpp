#pragma once

// Cuts a payload into SFP datagrams: every fragment carries the same flow and transaction id, its
// index, the fragment count, its own byte count, the whole size and its offset.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rts::emulator {

// Payload bytes per datagram for the emulator's fragmented flows; keeps datagrams under an
// Ethernet MTU.
constexpr std::size_t DEFAULT_MAX_FRAGMENT_BYTES = 1024;

using Datagram = std::vector<std::uint8_t>;

// The datagrams of `payload` in fragment order, each at most `max_fragment_bytes` of payload
// (clamped to 1..65535-32 so the 16-bit size field holds it). An empty payload gives none: the tool
// takes a total size of 0 as invalid.
std::vector<Datagram> fragment_payload(std::uint8_t flow, std::uint8_t tid, std::span<const std::uint8_t> payload,
                                       std::size_t max_fragment_bytes = DEFAULT_MAX_FRAGMENT_BYTES);

}  // namespace rts::emulator
