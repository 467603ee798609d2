#pragma once

// The packet inspector's history list: one row of text per datagram kept by the router.

#include "core/sfp/raw_packet_history.hpp"

#include <string>
#include <vector>

namespace rts {

struct RawHistoryRow {
    // UTC "HH:MM:SS.mmm", the milliseconds cut, not rounded.
    std::string time;
    // Empty for a datagram too short for a header.
    std::string flow;
    std::string tid;
    // The byte count and "B": "1032B".
    std::string size;

    friend bool operator==(const RawHistoryRow&, const RawHistoryRow&) = default;
};

RawHistoryRow raw_history_row(const RawHistoryEntry& entry);

// The rows of the history as the router keeps it (oldest first), newest first.
std::vector<RawHistoryRow> raw_history_rows_newest_first(const std::vector<RawHistoryEntry>& history);

}  // namespace rts
