#pragma once

// Gathering a trail's rows, in file order, into the targets' ids and their paired positions. Each
// selected target's positions are paired as they come (see TrailPairer), so what is held is the
// pairs, not the rows.

#include "analysis/trail_contents.hpp"
#include "analysis/trail_row.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace rts {

class TrailCollector {
public:
    // `keep_points`: the positions are kept as well as paired (TrailContents::points).
    explicit TrailCollector(bool keep_points = false) : _keep_points(keep_points) {}

    void add(const TrailRow& row);
    // Once a part of the file has been read (`bytes_read` of `file_bytes`), sizes what each
    // target holds for the whole file at the rate seen so far, with a margin.
    void expect_rest(std::uint64_t bytes_read, std::uint64_t file_bytes);
    TrailContents finish();

private:
    struct TargetSlot {
        bool seen = false;
        std::unique_ptr<TrailPairer> pairer;
        std::unique_ptr<TargetPoints> points;
    };
    // Target ids 0..32 are the ones a run has; they get a slot in a plain array, anything else a map.
    static constexpr std::int64_t DIRECT_IDS = 64;

    TargetSlot& _slot(std::int64_t id) {
        if (id >= 0 && id < DIRECT_IDS) return _direct[static_cast<std::size_t>(id)];
        return _others[id];
    }

    std::array<TargetSlot, DIRECT_IDS> _direct{};
    std::unordered_map<std::int64_t, TargetSlot> _others;
    bool _keep_points;
};

}  // namespace rts
