/*
 * Turns the split fields of one trail record into a row in stages, each with its own early return:
 * without a readable id there is no row at all, and past that point every shortfall still returns
 * the row, with its kind left at NO_POSITION.
 */
#include "analysis/trail_row.hpp"

#include "analysis/run_analysis_numbers.hpp"

namespace rts {

std::optional<TrailRow> trail_row_from_fields(const std::vector<std::string_view>& fields, const TrailColumns& columns,
                                              const TrailSelection& selection) {
    if (!columns.has_target_id() || fields.size() <= columns.target_id) return std::nullopt;
    const auto id = read_analysis_integer(fields[columns.target_id]);
    if (!id) return std::nullopt;
    TrailRow row;
    row.target_id = *id;
    // The size test above proves at least one field, so front() has something to read.
    row.names_target = !fields.front().starts_with('#');
    if (!columns.pairable() || fields.size() < columns.pairing_width() || !selection.includes(*id)) return row;

    const std::string_view source = fields[columns.source];
    const bool simulated = source == "simulated";
    if (!simulated && source != "real") return row;
    const auto timestamp = read_analysis_real(fields[columns.timestamp]);
    const auto x = read_analysis_real(fields[columns.x]);
    const auto y = read_analysis_real(fields[columns.y]);
    const auto z = read_analysis_real(fields[columns.z]);
    if (!timestamp || !x || !y || !z) return row;
    row.kind = simulated ? TrailRow::Kind::SIMULATED : TrailRow::Kind::REAL;
    row.point = {*timestamp, *x, *y, *z};
    return row;
}

}  // namespace rts
