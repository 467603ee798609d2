#pragma once

// What the emulator counts during a run, and the summary it prints at the end.

#include <cstdint>
#include <string>

namespace rts::emulator {

struct EmulatorStats {
    std::uint64_t datagrams_received = 0;
    // Not SFP datagrams, or payloads that are neither a command script nor a SYNC request.
    std::uint64_t invalid_datagrams = 0;
    // From a host other than the peer's.
    std::uint64_t foreign_datagrams = 0;
    std::uint64_t commands_executed = 0;
    std::uint64_t unknown_commands = 0;
    std::uint64_t malformed_commands = 0;
    std::uint64_t ignored_clears = 0;
    std::uint64_t sync_replies = 0;

    std::uint64_t ris_payloads_sent = 0;
    std::uint64_t images_sent = 0;
    std::uint64_t json_status_sent = 0;
    std::uint64_t binary_sent = 0;
    // Datagrams handed to the impairments, and those that went out on the socket.
    std::uint64_t datagrams_generated = 0;
    std::uint64_t datagrams_sent = 0;
    std::uint64_t send_failures = 0;

    std::uint64_t acks_sent = 0;
    std::uint64_t acks_requested = 0;
    std::uint64_t acks_received = 0;

    std::uint64_t dropped = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
};

// "radar-emulator summary" and one "name: value" line per counter, each line ending in a line feed.
std::string format_summary(const EmulatorStats& stats);

}  // namespace rts::emulator
