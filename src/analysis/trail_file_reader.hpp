#pragma once

// Reading a run's trail file (timestamp, source, target_id, x_ft, y_ft, z_ft) in one pass: the
// distinct target ids, and for the targets asked for, their real positions paired with their
// simulated ones. The first line is the header; later lines beginning with '#' and empty lines are
// skipped, as are rows whose target id is not a whole number; a row is used for pairing only when
// its source is "simulated" or "real" and its timestamp and three coordinates read as numbers.

#include "analysis/read_progress.hpp"
#include "analysis/run_analysis_outcome.hpp"
#include "analysis/trail_pairing.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace rts {

inline constexpr const char* TRAIL_MISSING_TARGET_ID = "Trail file missing 'target_id' column.";

// Which targets get paired; the ids of all of them are collected in every case.
class TrailSelection {
public:
    static TrailSelection ids_only() { return TrailSelection(false, std::nullopt); }
    static TrailSelection all_targets() { return TrailSelection(true, std::nullopt); }
    static TrailSelection target(std::int64_t id) { return TrailSelection(true, id); }

    bool includes(std::int64_t id) const { return _pair && (!_only || *_only == id); }

private:
    TrailSelection(bool pair, std::optional<std::int64_t> only) : _pair(pair), _only(only) {}
    bool _pair;
    std::optional<std::int64_t> _only;
};

struct TargetTrail {
    std::size_t simulated_rows = 0;  // usable simulated rows
    std::size_t real_rows = 0;       // usable real rows
    std::vector<PairedSample> paired;
};

struct TrailContents {
    std::vector<std::int64_t> target_ids;  // ascending, distinct
    // One entry per selected target that has at least one row in the file.
    std::map<std::int64_t, TargetTrail> targets;
};

// Fails with TRAIL_MISSING_TARGET_ID when the header has no target_id column, or with the text of
// an open or read error (READ_CANCELLED when `progress` stopped the read).
AnalysisOutcome<TrailContents> read_trail_file(const std::filesystem::path& path, const TrailSelection& selection,
                                               ReadProgress* progress = nullptr);

}  // namespace rts
