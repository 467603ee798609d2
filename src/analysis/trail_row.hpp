#pragma once

// One row of a trail file as the analysis uses it: the target it names and, when it is a usable
// simulated or real position of a selected target, that position. The rule, over a row already
// split into fields: the row needs a whole-number target id; its position counts when the header
// has every column, the row is long enough to hold them, the target is selected, its source is
// "simulated" or "real" and its timestamp and three coordinates read as numbers.

#include "analysis/trail_columns.hpp"
#include "analysis/trail_contents.hpp"
#include "analysis/trail_pairing.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rts {

struct TrailRow {
    enum class Kind : std::uint8_t { NO_POSITION, SIMULATED, REAL };

    std::int64_t target_id = 0;
    // False for a row whose first field begins with '#' (a quoted one: unquoted, the whole line is a
    // comment): it names no target but may still be a usable position.
    bool names_target = true;
    Kind kind = Kind::NO_POSITION;
    TrailPoint point{};
};

// None for a row without a readable target id.
std::optional<TrailRow> trail_row_from_fields(const std::vector<std::string_view>& fields, const TrailColumns& columns,
                                              const TrailSelection& selection);

}  // namespace rts
