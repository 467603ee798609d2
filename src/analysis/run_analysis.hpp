#pragma once

// The run analysis of one archived run, without any widget: loading the run (archive, companion
// files, target ids), and per target the pairing of real with simulated positions, the removal of
// acquisition spikes and the error statistics, plus the run's latency samples. The analysis window
// and `rtsim analyze` both build on it.

#include "analysis/run_analysis_archive_file.hpp"
#include "analysis/run_analysis_latency_file.hpp"
#include "analysis/run_analysis_outcome.hpp"
#include "analysis/run_analysis_spikes.hpp"
#include "analysis/run_analysis_statistics.hpp"
#include "analysis/run_points.hpp"
#include "analysis/trail_file_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rts {

inline constexpr const char* ANALYSIS_ERROR_TITLE = "Analysis Error";
inline constexpr const char* REQUIRED_TRAIL_NOT_FOUND = "Required trail file not found: ";

// "Failed to load analysis:\n{e}", the text of the "Analysis Error" dialog.
std::string analysis_failure_text(const std::string& error);

struct LoadedRun {
    std::string scenario_name;
    RunFiles files;
    std::vector<std::int64_t> target_ids;  // ascending
};

// Reads the archive and the trail's target ids. Fails with "Could not load archive file: {e}",
// "Required trail file not found: <trail path>", "Trail file missing 'target_id' column." or the
// text of a read error.
AnalysisOutcome<LoadedRun> load_run(const std::filesystem::path& archive_path);

struct TargetAnalysis {
    std::int64_t target_id = 0;
    std::size_t simulated_rows = 0;
    std::size_t real_rows = 0;
    std::size_t paired_count = 0;
    // The paired samples left after spike filtering, in pairing order.
    std::vector<PairedSample> kept;
    SpikeFilterResult spikes;
    // None when the target has no simulated or no real row: then there is nothing to compare and no
    // error row is shown. With both kinds but nothing paired, every figure is 0.
    std::optional<ErrorStatistics> statistics;
};

// Spike filtering and statistics over one target's pairs.
TargetAnalysis analyse_target_trail(std::int64_t target_id, TargetTrail trail);

// Reads the trail again for one target, as the window does at every selection.
AnalysisOutcome<TargetAnalysis> analyse_target(const RunFiles& files, std::int64_t target_id);

struct RunAnalysis {
    std::string scenario_name;
    RunFiles files;
    std::vector<std::int64_t> target_ids;
    // Ascending by id: every target of the trail, or the one asked for.
    std::vector<TargetAnalysis> targets;
    LatencyData latency;
};

// Everything at once, reading the trail a single time: the archive, the target ids and the analysis
// of the selected targets, and the latency file. Fails as load_run does. `progress` is told of every
// block read of the three files and may stop the reading, which then fails with READ_CANCELLED.
// With `points`, the selected targets' positions as read are left there as well (the track metrics'
// input), from the same single reading.
AnalysisOutcome<RunAnalysis> analyse_run(const std::filesystem::path& archive_path, const TrailSelection& selection,
                                         ReadProgress* progress = nullptr, RunPoints* points = nullptr);

}  // namespace rts
