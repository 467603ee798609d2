#pragma once

// The rows of the performance statistics table as text: columns "Metric", "Value", "Details".

#include "analysis/performance_analysis_statistics.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rts {

struct PerformanceTableRow {
    std::string metric;
    std::string value;
    std::string details;
    bool heading = false;  // shown in bold
};

// 1234567 as "1,234,567".
std::string with_thousands_separators(std::size_t count);

// The single row "No Data" / "N/A" without statistics; otherwise the totals, the spikes and the
// component breakdown with the bottleneck marked.
std::vector<PerformanceTableRow> performance_table_rows(const std::optional<PerformanceStatistics>& statistics);

}  // namespace rts
