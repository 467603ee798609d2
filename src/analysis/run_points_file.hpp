#pragma once

// Every target's simulated and real positions of an archived run, as the track metrics need them:
// the run is found as the run analysis finds it (the trail beside the archive), and rows are used
// by the same rules (a header naming target_id; rows of source "simulated" or "real" whose id is a
// whole number and whose time and coordinates read as numbers).

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"
#include "analysis/track_metrics.hpp"

#include <filesystem>
#include <string>

namespace rts {

struct RunPointsFile {
    std::string scenario_name;
    RunPoints points;
};

// Fails with the run analysis's texts: "Could not load archive file: {e}", "Required trail file not
// found: <path>", "Trail file missing 'target_id' column." or a read error. `progress` is told of
// every block of the trail read and may stop the reading, which then fails with READ_CANCELLED.
AnalysisOutcome<RunPointsFile> load_run_points(const std::filesystem::path& archive_path,
                                               ReadProgress* progress = nullptr);

}  // namespace rts
