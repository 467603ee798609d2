/*
 * Measures how far the positions in an applied log lie from a run's simulated trail. Both CSV
 * files go through one reader, which finds its columns by header name and groups the rows by
 * target id. The logged rows of a target are then paired with the trail rows of the same id, and
 * the errors of all targets are reduced to one RMS and one maximum. A file that cannot be read or
 * lacks a column ends the comparison, while an unreadable row is only counted.
 */
#include "radar_emulator/applied_state_comparison.hpp"

#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_numbers.hpp"
#include "analysis/trail_pairing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rts::emulator {

namespace {

using Points = std::map<std::int64_t, std::vector<TrailPoint>>;

// `unreadable` counts rows that are too short or have a value that does not read; rows the filter
// turns down are not in it.
struct Rows {
    Points points;
    std::size_t unreadable = 0;
};

// The indices of `names` in the file's header, in that order.
template <std::size_t N>
AnalysisOutcome<std::array<std::size_t, N>> find_columns(CsvFileStream& stream, const std::filesystem::path& path,
                                                         const std::array<const char*, N>& names) {
    CsvRecord header;
    const bool has_header = stream.next(header);
    // Tested before the names are looked up, so that a read error is reported as itself and not as
    // a missing column.
    if (stream.failed()) return AnalysisOutcome<std::array<std::size_t, N>>::failure(stream.error());
    std::array<std::size_t, N> columns{};
    for (std::size_t i = 0; i < N; ++i) {
        // An empty file has no header record, so the first name is reported as missing.
        const auto found =
            has_header ? std::find(header.fields.begin(), header.fields.end(), names[i]) : header.fields.end();
        if (found == header.fields.end()) {
            return AnalysisOutcome<std::array<std::size_t, N>>::failure(
                fmt::format("{} has no '{}' column", path.string(), names[i]));
        }
        columns[i] = static_cast<std::size_t>(found - header.fields.begin());
    }
    return AnalysisOutcome<std::array<std::size_t, N>>::success(columns);
}

// The rows of `path` that `keep` accepts, by target id, in file order. Columns: timestamp,
// target_id, x_ft, y_ft, z_ft, then any the filter needs.
template <std::size_t N, typename Keep>
AnalysisOutcome<Rows> read_points(const std::filesystem::path& path, const std::array<const char*, N>& names,
                                  Keep keep) {
    CsvFileStream stream(path);
    auto columns = find_columns(stream, path, names);
    if (!columns.ok()) return AnalysisOutcome<Rows>::failure(columns.error());
    const auto& column = columns.value();
    // The rightmost wanted column decides how many fields a row needs: with columns 0, 1, 2, 3, 4
    // and 7 it needs 8. The unchecked indexing here and in `keep` relies on this bound.
    const std::size_t width = *std::max_element(column.begin(), column.end()) + 1;

    Rows rows;
    CsvRecord record;
    while (stream.next(record)) {
        if (record.fields.empty()) continue;
        // The width test must come first because `keep` indexes the fields. The inner test then
        // tells a short row, which is counted, from a filtered one, which is not.
        if (record.fields.size() < width || !keep(record.fields, column)) {
            if (record.fields.size() < width) ++rows.unreadable;
            continue;
        }
        const auto timestamp = read_analysis_real(record.fields[column[0]]);
        const auto id = read_analysis_integer(record.fields[column[1]]);
        const auto x = read_analysis_real(record.fields[column[2]]);
        const auto y = read_analysis_real(record.fields[column[3]]);
        const auto z = read_analysis_real(record.fields[column[4]]);
        if (!timestamp || !id || !x || !y || !z) {
            ++rows.unreadable;
            continue;
        }
        rows.points[*id].push_back(TrailPoint{*timestamp, *x, *y, *z});
    }
    // The loop ends both at the end of the file and on a read error; without this test a partly
    // read file would pass for a whole one.
    if (stream.failed()) return AnalysisOutcome<Rows>::failure(stream.error());
    return AnalysisOutcome<Rows>::success(std::move(rows));
}

}  // namespace

AnalysisOutcome<TruthAtRadar> compare_applied_with_trail(const std::filesystem::path& applied_log,
                                                         const std::filesystem::path& trail_file) {
    // The order matters: the reader takes the first five names by position, and the filter finds
    // "source" at column[5].
    const auto trail = read_points(trail_file, std::array{"timestamp", "target_id", "x_ft", "y_ft", "z_ft", "source"},
                                   [](const std::vector<std::string_view>& fields, const auto& column) {
                                       return fields[column[5]] == "simulated";
                                   });
    if (!trail.ok()) return AnalysisOutcome<TruthAtRadar>::failure(trail.error());
    const auto applied = read_points(applied_log, std::array{"timestamp", "target_id", "x_ft", "y_ft", "z_ft"},
                                     [](const auto&, const auto&) { return true; });
    if (!applied.ok()) return AnalysisOutcome<TruthAtRadar>::failure(applied.error());

    TruthAtRadar result;
    // Unreadable rows of the trail file are not reported, only those of the applied log.
    result.unreadable = applied.value().unreadable;
    double sum_squares = 0.0;
    const std::vector<TrailPoint> no_trail;
    for (const auto& [id, states] : applied.value().points) {
        const auto simulated = trail.value().points.find(id);
        const auto paired =
            pair_real_with_simulated(simulated == trail.value().points.end() ? no_trail : simulated->second, states);
        result.compared += paired.size();
        // Relies on at most one error per state, since this unsigned subtraction would otherwise
        // wrap.
        result.outside_trail += states.size() - paired.size();
        for (const auto& error : paired) {
            // Errors of 3, 4 and 12 ft give 169 here, a distance of 13 ft.
            const double squared = error.x_ft * error.x_ft + error.y_ft * error.y_ft + error.z_ft * error.z_ft;
            sum_squares += squared;
            result.max_ft = std::max(result.max_ft, std::sqrt(squared));
        }
    }
    // Each row weighs the same, whatever its target: distances of 3 and 4 ft give sqrt(25 / 2),
    // about 3.5 ft. The guard avoids 0 / 0.
    if (result.compared > 0) result.rms_ft = std::sqrt(sum_squares / static_cast<double>(result.compared));
    return AnalysisOutcome<TruthAtRadar>::success(result);
}

std::string format_truth_at_radar(const TruthAtRadar& result) {
    std::string text = fmt::format("RMS {:.1f} ft (max {:.1f} ft, {} states compared, {} outside the trail",
                                   result.rms_ft, result.max_ft, result.compared, result.outside_trail);
    if (result.unreadable > 0) text += fmt::format(", {} unreadable", result.unreadable);
    return text + ")";
}

}  // namespace rts::emulator
