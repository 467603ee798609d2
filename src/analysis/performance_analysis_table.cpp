/*
 * Formats computed statistics into display rows, without calculating any figure itself. The fixed
 * rows for counts and totals come first, then one row per component in PERFORMANCE_COMPONENTS
 * order, and rows with empty texts act as spacers.
 */
#include "analysis/performance_analysis_table.hpp"

#include <fmt/format.h>

namespace rts {

std::string with_thousands_separators(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 1234567
        // before index 1 (six left) and index 4 (three left). The test i > 0 keeps 123 from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::vector<PerformanceTableRow> performance_table_rows(const std::optional<PerformanceStatistics>& statistics) {
    if (!statistics) return {{"No Data", "N/A", "", false}};
    const auto& s = *statistics;
    const auto ms3 = [](double value) { return fmt::format("{:.3f} ms", value); };
    std::vector<PerformanceTableRow> rows{
        {"Total Samples", with_thousands_separators(s.count), "", false},
        {"Spikes (>100ms)", with_thousands_separators(s.spike_count), fmt::format("{:.2f}% of packets", s.spike_pct),
         false},
        {"", "", "", false},
        {"Total Processing Time", "", "", true},
        {"  Mean", ms3(s.mean_ms), "", false},
        {"  Median", ms3(s.median_ms), "", false},
        {"  Std Dev", ms3(s.std_ms), "", false},
        {"  Min / Max", fmt::format("{:.3f} / {:.1f} ms", s.min_ms, s.max_ms), "", false},
        {"  95th Percentile", ms3(s.p95_ms), "", false},
        {"  99th Percentile", ms3(s.p99_ms), "", false},
        {"", "", "", false},
        {"Component Breakdown", "", "", true},
    };
    for (const auto component : PERFORMANCE_COMPONENTS) {
        const auto& figures = s.component(component);
        std::string details = fmt::format("Max: {:.1f} ms", figures.max_ms);
        // An empty optional equals no component, so without a bottleneck no row gets the mark.
        if (s.bottleneck == component) details += " \u26a0 BOTTLENECK";
        rows.push_back({fmt::format("  {}", component_label(component)), ms3(figures.mean_ms), details, false});
    }
    return rows;
}

}  // namespace rts
