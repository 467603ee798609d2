#include "analysis/run_points_file.hpp"

#include "analysis/run_analysis.hpp"
#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_numbers.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace rts {

namespace {

constexpr std::size_t NO_COLUMN = static_cast<std::size_t>(-1);

struct Columns {
    std::size_t timestamp = NO_COLUMN, source = NO_COLUMN, target_id = NO_COLUMN, x = NO_COLUMN, y = NO_COLUMN,
                z = NO_COLUMN;

    explicit Columns(const std::vector<std::string_view>& header) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            const std::string_view name = header[i];
            if (name == "timestamp") timestamp = i;
            if (name == "source") source = i;
            if (name == "target_id") target_id = i;
            if (name == "x_ft") x = i;
            if (name == "y_ft") y = i;
            if (name == "z_ft") z = i;
        }
    }
    bool all_present() const {
        return timestamp != NO_COLUMN && source != NO_COLUMN && target_id != NO_COLUMN && x != NO_COLUMN &&
               y != NO_COLUMN && z != NO_COLUMN;
    }
    std::size_t width() const { return std::max({timestamp, source, target_id, x, y, z}) + 1; }
};

}  // namespace

AnalysisOutcome<RunPointsFile> load_run_points(const std::filesystem::path& archive_path) {
    using Outcome = AnalysisOutcome<RunPointsFile>;
    auto name = read_archive_scenario_name(archive_path);
    if (!name.ok()) return Outcome::failure(name.error());
    const RunFiles files = run_files_for(archive_path);
    std::error_code ignored;
    if (!std::filesystem::exists(files.trail, ignored)) return Outcome::failure(REQUIRED_TRAIL_NOT_FOUND + files.trail.string());

    CsvFileStream stream(files.trail);
    CsvRecord record;
    stream.set_comment_lines(false);
    const bool has_header = stream.next(record);
    if (stream.failed()) return Outcome::failure(stream.error());
    const Columns columns(has_header ? record.fields : std::vector<std::string_view>{});
    if (columns.target_id == NO_COLUMN) return Outcome::failure(TRAIL_MISSING_TARGET_ID);

    RunPointsFile run{std::move(name).value(), {}};
    if (!columns.all_present()) return Outcome::success(std::move(run));
    const std::size_t width = columns.width();
    stream.set_comment_lines(true);
    while (stream.next(record)) {
        if (record.comment || record.fields.size() < width) continue;
        const auto& fields = record.fields;
        const std::string_view source = fields[columns.source];
        const bool simulated = source == "simulated";
        if (!simulated && source != "real") continue;
        const auto id = read_analysis_integer(fields[columns.target_id]);
        const auto timestamp = read_analysis_real(fields[columns.timestamp]);
        const auto x = read_analysis_real(fields[columns.x]);
        const auto y = read_analysis_real(fields[columns.y]);
        const auto z = read_analysis_real(fields[columns.z]);
        if (!id || !timestamp || !x || !y || !z) continue;
        TargetPoints& target = run.points[*id];
        (simulated ? target.simulated : target.real).push_back({*timestamp, *x, *y, *z});
    }
    if (stream.failed()) return Outcome::failure(stream.error());
    return Outcome::success(std::move(run));
}

}  // namespace rts
