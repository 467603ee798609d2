#pragma once

// The rows of the run analysis's statistics table as text: the columns are an unlabelled name
// column, "Mean (ft)", "Std Dev (ft)" and "RMSE (ft)".

#include "analysis/run_analysis.hpp"

#include <optional>
#include <string>
#include <vector>

namespace rts {

struct ErrorTableRow {
    std::string label;
    std::string mean;
    std::string std;
    std::string rmse;
};

// "Error X", "Error Y", "Error Z" with 3 decimals when the target has statistics; then, with latency
// samples, "Latency (ms)": mean and standard deviation with 2 decimals and "{min} - {max}" in the
// RMSE column.
std::vector<ErrorTableRow> error_table_rows(const TargetAnalysis& analysis,
                                            const std::optional<LatencyStatistics>& latency);

}  // namespace rts
