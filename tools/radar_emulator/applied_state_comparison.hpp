#pragma once

// How far the states the radar applied lay from the truth: every row of an applied log (see
// applied_state_log.hpp) against the simulated trail of the same target in a run's trail file,
// linearly interpolated at the row's time, by the pairing rule of the run analysis. The distance is
// the 3-D one, in feet.

#include "analysis/run_analysis_outcome.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace rts::emulator {

struct TruthAtRadar {
    // Rows compared with the trail.
    std::size_t compared = 0;
    // Rows before the first or after the last simulated row of their target, or of a target the
    // trail does not have.
    std::size_t outside_trail = 0;
    // Rows of the applied log whose id or numbers do not read.
    std::size_t unreadable = 0;
    // Root mean square and largest distance over the rows compared; 0 when none was.
    double rms_ft = 0.0;
    double max_ft = 0.0;
};

// Fails with one line when a file cannot be read or lacks one of the columns it needs.
AnalysisOutcome<TruthAtRadar> compare_applied_with_trail(const std::filesystem::path& applied_log,
                                                         const std::filesystem::path& trail_file);

// "RMS 6.1 ft (max 14.2 ft, 183 states compared, 2 outside the trail)", with ", N unreadable" when
// some rows were.
std::string format_truth_at_radar(const TruthAtRadar& result);

}  // namespace rts::emulator
