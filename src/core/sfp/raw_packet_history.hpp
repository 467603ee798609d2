#pragma once

// The last datagrams received, newest last, with their header's flow and transaction id, for the
// packet inspector; and the file name a datagram is persisted under.

#include "utils/network.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rts {

constexpr std::size_t RAW_HISTORY_DEFAULT_SIZE = 20;

struct RawHistoryEntry {
    std::chrono::system_clock::time_point ts;
    UdpEndpoint addr;
    std::vector<std::uint8_t> raw;
    // Present only when the datagram holds a whole header.
    std::optional<std::uint8_t> flow;
    std::optional<std::uint8_t> tid;
    // "MFD", "SAR", "BIN", "JSON", "RIS", or the flow number in decimal.
    std::optional<std::string> flow_name;
};

// Display name of a flow in the history.
std::string history_flow_name(std::uint8_t flow);

RawHistoryEntry make_history_entry(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender,
                                   std::chrono::system_clock::time_point received);

// "sfp_raw_{ts}_{host}_{port}.bin" with ts in UTC as 20250101T120000.000000 and every ':' of the host
// replaced by '_', so an IPv6 sender still gives a plain file name.
std::string persisted_datagram_file_name(const RawHistoryEntry& entry);

// Not synchronised: the router guards it with its lock.
class RawPacketHistory {
public:
    explicit RawPacketHistory(std::size_t capacity = RAW_HISTORY_DEFAULT_SIZE)
        : capacity_(capacity < 1 ? 1 : capacity) {}

    void append(RawHistoryEntry entry);
    // Capacity becomes max(1, n); the newest entries stay.
    void set_capacity(std::size_t n);
    std::size_t capacity() const { return capacity_; }
    void clear() { entries_.clear(); }
    std::vector<RawHistoryEntry> entries() const { return {entries_.begin(), entries_.end()}; }

private:
    void trim();

    std::size_t capacity_;
    std::deque<RawHistoryEntry> entries_;
};

}  // namespace rts
