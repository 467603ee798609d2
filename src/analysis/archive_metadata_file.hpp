#pragma once

// The `metadata` object of a run's archive file, as the list of archived runs shows it. The whole
// file must be one JSON document; it is checked by the fast pass over it, and only the metadata is
// ever built as a value (it stands at the top of the archives this program writes), so listing a
// folder of hour-long runs does not build gigabytes of positions.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace rts {

// The value of the top-level `metadata` member (an empty object when there is none; the first one
// when the document names it twice). Fails with the reason when the file cannot be read, is not
// JSON or is not a JSON object.
AnalysisOutcome<nlohmann::ordered_json> read_archive_metadata(const std::filesystem::path& path,
                                                              ReadProgress* progress = nullptr);

}  // namespace rts
