/*
 * Turns the counters of a run into text: one table pairs each label with its counter, and one loop
 * prints the rows in table order.
 */
#include "radar_emulator/emulator_stats.hpp"

#include <fmt/format.h>

#include <utility>

namespace rts::emulator {

std::string format_summary(const EmulatorStats& stats) {
    // The values are copied from `stats` when the table is built, and the row order is the print
    // order. A counter reaches the summary only through a row here, so a new field in
    // EmulatorStats needs one too.
    const std::pair<const char*, std::uint64_t> lines[] = {
        {"datagrams received", stats.datagrams_received},
        {"invalid datagrams", stats.invalid_datagrams},
        {"foreign datagrams dropped", stats.foreign_datagrams},
        {"commands carried out", stats.commands_executed},
        {"unknown commands", stats.unknown_commands},
        {"malformed commands", stats.malformed_commands},
        {"resets ignored", stats.ignored_clears},
        {"SYNC replies", stats.sync_replies},
        {"RIS payloads sent", stats.ris_payloads_sent},
        {"images sent", stats.images_sent},
        {"JSON status sent", stats.json_status_sent},
        {"binary payloads sent", stats.binary_sent},
        {"datagrams generated", stats.datagrams_generated},
        {"datagrams sent", stats.datagrams_sent},
        {"send failures", stats.send_failures},
        {"acks sent", stats.acks_sent},
        {"acks requested", stats.acks_requested},
        {"acks received", stats.acks_received},
        {"dropped", stats.dropped},
        {"duplicated", stats.duplicated},
        {"reordered", stats.reordered},
    };
    std::string text = "radar-emulator summary\n";
    // A row looks like "  dropped: 3"; counters at zero are printed as well.
    for (const auto& [name, value] : lines) text += fmt::format("  {}: {}\n", name, value);
    return text;
}

}  // namespace rts::emulator
