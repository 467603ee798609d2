/*
 * Turns one archived run into a scenario name and per-target point lists, kept in file order. The
 * name is read first, then the trail's header fixes the columns, then rows stream through one
 * reused record. Any failure returns its error alone, dropping points already gathered.
 */
#include "analysis/run_points_file.hpp"

#include "analysis/run_analysis.hpp"
#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/trail_columns.hpp"
#include "analysis/trail_row.hpp"

#include <string_view>
#include <system_error>

namespace rts {

AnalysisOutcome<RunPointsFile> load_run_points(const std::filesystem::path& archive_path, ReadProgress* progress) {
    using Outcome = AnalysisOutcome<RunPointsFile>;
    auto name = read_archive_scenario_name(archive_path);
    if (!name.ok()) return Outcome::failure(name.error());
    const RunFiles files = run_files_for(archive_path);
    // A lookup error also makes exists return false, so it is reported as a missing trail.
    std::error_code ignored;
    if (!std::filesystem::exists(files.trail, ignored))
        return Outcome::failure(REQUIRED_TRAIL_NOT_FOUND + files.trail.string());

    CsvFileStream stream(files.trail);
    stream.set_progress(progress);
    CsvRecord record;
    stream.set_comment_lines(false);
    const bool has_header = stream.next(record);
    // next also returns false when reading fails, so this must precede treating a missing header
    // as an empty one.
    if (stream.failed()) return Outcome::failure(stream.error());
    const TrailColumns columns(has_header ? record.fields : std::vector<std::string_view>{});
    if (!columns.has_target_id()) return Outcome::failure(TRAIL_MISSING_TARGET_ID);

    RunPointsFile run{std::move(name).value(), {}};
    // Without every column no row holds a position: nothing to read.
    if (!columns.pairable()) return Outcome::success(std::move(run));
    const TrailSelection every_target = TrailSelection::all_targets();
    stream.set_comment_lines(true);
    while (stream.next(record)) {
        if (record.comment) continue;
        const auto row = trail_row_from_fields(record.fields, columns, every_target);
        if (!row || row->kind == TrailRow::Kind::NO_POSITION) continue;
        // The entry is created by the first usable row, so a target without positions never
        // appears in the map.
        TargetPoints& target = run.points[row->target_id];
        (row->kind == TrailRow::Kind::SIMULATED ? target.simulated : target.real).push_back(row->point);
    }
    // The loop ends alike at end of file and on error; without this check a partial run would pass
    // as complete.
    if (stream.failed()) return Outcome::failure(stream.error());
    return Outcome::success(std::move(run));
}

}  // namespace rts
