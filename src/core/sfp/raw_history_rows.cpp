/*
 * Turns stored datagram records into display text: the list function walks the history from its
 * back and passes each entry to the single-row function, which only reads it.
 */
#include "core/sfp/raw_history_rows.hpp"

#include <fmt/format.h>

#include <chrono>

namespace rts {

RawHistoryRow raw_history_row(const RawHistoryEntry& entry) {
    using namespace std::chrono;
    const auto since_epoch = entry.ts.time_since_epoch();
    // The remainder of a time before 1970 is negative, so a day is added: -1 ms becomes
    // 23:59:59.999.
    auto in_day = floor<milliseconds>(since_epoch) % days(1);
    if (in_day < milliseconds(0)) in_day += days(1);
    const hh_mm_ss<milliseconds> time_of_day(in_day);
    RawHistoryRow row;
    row.time = fmt::format("{:02}:{:02}:{:02}.{:03}", time_of_day.hours().count(), time_of_day.minutes().count(),
                           time_of_day.seconds().count(), time_of_day.subseconds().count());
    row.flow = entry.flow_name.value_or("");
    // The test is on presence, not value, so a transaction id of 0 still shows as "0".
    row.tid = entry.tid ? std::to_string(*entry.tid) : std::string();
    row.size = fmt::format("{}B", entry.raw.size());
    return row;
}

std::vector<RawHistoryRow> raw_history_rows_newest_first(const std::vector<RawHistoryEntry>& history) {
    std::vector<RawHistoryRow> rows;
    rows.reserve(history.size());
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) rows.push_back(raw_history_row(*entry));
    return rows;
}

}  // namespace rts
