/*
 * Builds history entries from received datagrams, derives the file name an entry is saved under,
 * and keeps the newest entries up to a capacity. Appending and resizing both end in the same trim,
 * so the queue is within its limit after either.
 */
#include "core/sfp/raw_packet_history.hpp"

#include "core/sfp/sfp_header.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace rts {

std::string history_flow_name(std::uint8_t flow) {
    switch (flow) {
        case SFP_FLOW_MFD:
            return "MFD";
        case SFP_FLOW_SAR:
            return "SAR";
        case SFP_FLOW_BIN:
            return "BIN";
        case SFP_FLOW_JSON:
            return "JSON";
        case SFP_FLOW_RIS:
            return "RIS";
        default:
            return std::to_string(flow);
    }
}

RawHistoryEntry make_history_entry(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender,
                                   std::chrono::system_clock::time_point received) {
    // The bytes are copied, so the entry does not depend on the caller's buffer afterwards.
    RawHistoryEntry entry{received, sender, {datagram.begin(), datagram.end()}, {}, {}, {}};
    // This check keeps the two reads by offset inside the datagram; a shorter one leaves all three
    // optionals empty.
    if (datagram.size() >= SFPHeader::size()) {
        const std::uint8_t flow = datagram[static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_FLOW"))];
        entry.flow = flow;
        entry.tid = datagram[static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_TID"))];
        entry.flow_name = history_flow_name(flow);
    }
    return entry;
}

std::string persisted_datagram_file_name(const RawHistoryEntry& entry) {
    const auto micros = std::chrono::time_point_cast<std::chrono::microseconds>(entry.ts);
    const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(micros);
    // What is left after whole seconds, padded to six digits below: 42 microseconds gives
    // "000042".
    const auto fraction = (micros - seconds).count();
    std::string host = entry.addr.host;
    std::replace(host.begin(), host.end(), ':', '_');
    const std::tm utc = fmt::gmtime(std::chrono::system_clock::to_time_t(seconds));
    return fmt::format("sfp_raw_{:%Y%m%dT%H%M%S}.{:06d}_{}_{}.bin", utc, fraction, host, entry.addr.port);
}

void RawPacketHistory::append(RawHistoryEntry entry) {
    entries_.push_back(std::move(entry));
    trim();
}

void RawPacketHistory::set_capacity(std::size_t n) {
    // At least 1, since with 0 trim would drop the entry just appended.
    capacity_ = std::max<std::size_t>(1, n);
    trim();
}

// Drops from the front, the oldest end: lowering the capacity from 20 to 5 on a full history
// removes 15 entries.
void RawPacketHistory::trim() {
    while (entries_.size() > capacity_) entries_.pop_front();
}

}  // namespace rts
