// truth_at_radar_compare APPLIED_LOG TRAIL_FILE: how far the positions a radar-emulator applied
// (its --applied-log) lay from the run's simulated trail at the moments it applied them.
// Prints one line, "RMS ... ft (max ... ft, N states compared, M outside the trail)"; exits with 2
// when a file cannot be read and with 1 when no applied state falls within the trail.

#include "radar_emulator/applied_state_comparison.hpp"

#include <fmt/format.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "usage: truth_at_radar_compare APPLIED_LOG TRAIL_FILE\n");
        return 2;
    }
    const auto result = rts::emulator::compare_applied_with_trail(argv[1], argv[2]);
    if (!result.ok()) {
        fmt::print(stderr, "truth_at_radar_compare: {}\n", result.error());
        return 2;
    }
    fmt::print("{}\n", rts::emulator::format_truth_at_radar(result.value()));
    if (result.value().compared == 0) {
        fmt::print(stderr, "truth_at_radar_compare: no applied state falls within the trail\n");
        return 1;
    }
    return 0;
}
