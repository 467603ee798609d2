#pragma once

// What reading a run's trail file gives: the distinct target ids, and for the targets asked for,
// their real positions paired with their simulated ones.

#include "analysis/run_points.hpp"
#include "analysis/trail_pairing.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rts {

// Which targets get paired; the ids of all of them are collected in every case.
class TrailSelection {
public:
    static TrailSelection ids_only() { return TrailSelection(false, std::nullopt); }
    static TrailSelection all_targets() { return TrailSelection(true, std::nullopt); }
    static TrailSelection target(std::int64_t id) { return TrailSelection(true, id); }

    bool pairs_any() const { return _pair; }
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
    // Every selected target's positions as read, when the reading was asked to keep them; only
    // targets with at least one position have an entry.
    RunPoints points;
    // Where the general CSV reader took over from the block reading (at a quoted field), or where
    // it began when asked to read record by record; none when the blocks were read to the end.
    std::optional<std::uint64_t> general_reader_from;
};

}  // namespace rts
