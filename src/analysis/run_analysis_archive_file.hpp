#pragma once

// The archive side of a run analysis: the run's companion files, found beside the archive file by
// replacing its extension (the file names recorded in the archive's metadata are not used, so a
// doctored archive cannot point the analysis at files elsewhere), and the scenario name from the
// archive's metadata.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"

#include <filesystem>
#include <string>

namespace rts {

struct RunFiles {
    std::filesystem::path archive;
    std::filesystem::path trail;        // <base>.trail.csv
    std::filesystem::path latency;      // <base>.latency.csv
    std::filesystem::path performance;  // <base>.perf.csv
};

RunFiles run_files_for(const std::filesystem::path& archive_path);

inline constexpr const char* UNKNOWN_SCENARIO_NAME = "Unknown";

// `scenario_name` of the archive's `metadata`, "Unknown" when absent (or not a text). The whole file
// must be valid JSON; it is checked as it streams by, without building the document, since an
// hour's archive holds every position of the run. Fails with "Could not load archive file: {e}".
// `progress` is told of every block read and may stop the read.
AnalysisOutcome<std::string> read_archive_scenario_name(const std::filesystem::path& archive_path,
                                                        ReadProgress* progress = nullptr);

}  // namespace rts
