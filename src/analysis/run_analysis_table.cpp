/*
 * Formats already computed statistics into text rows, axes first and latency last, and leaves out
 * whichever group has no value. With neither present the table is empty.
 */
#include "analysis/run_analysis_table.hpp"

#include <fmt/format.h>

namespace rts {

namespace {

ErrorTableRow axis_row(const char* label, const AxisStatistics& axis) {
    return {label, fmt::format("{:.3f}", axis.mean), fmt::format("{:.3f}", axis.std), fmt::format("{:.3f}", axis.rmse)};
}

}  // namespace

std::vector<ErrorTableRow> error_table_rows(const TargetAnalysis& analysis,
                                            const std::optional<LatencyStatistics>& latency) {
    std::vector<ErrorTableRow> rows;
    if (analysis.statistics) {
        rows.push_back(axis_row("Error X", analysis.statistics->x));
        rows.push_back(axis_row("Error Y", analysis.statistics->y));
        rows.push_back(axis_row("Error Z", analysis.statistics->z));
    }
    if (latency) {
        // Fills the fields in declaration order, so the range lands in rmse: a minimum of 1.5 and
        // a maximum of 20 read "1.50 - 20.00".
        rows.push_back({"Latency (ms)", fmt::format("{:.2f}", latency->mean_ms), fmt::format("{:.2f}", latency->std_ms),
                        fmt::format("{:.2f} - {:.2f}", latency->min_ms, latency->max_ms)});
    }
    return rows;
}

}  // namespace rts
