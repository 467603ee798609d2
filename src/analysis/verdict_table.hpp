#pragma once

// The track metrics and the verdict of a run as the run analysis window's "Verdict" panel shows
// them, as text: the chosen target's metrics, the run-wide figures, and the checks that concern the
// chosen target or the whole run.

#include "analysis/track_metrics.hpp"
#include "analysis/verdict_criteria.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace rts {

struct MetricTextRow {
    std::string label;
    std::string value;  // "-" for a metric without a value
};

// The target's metrics. A target without simulated positions is a track the radar invented: its
// reports and their span instead. No rows for an id the run does not know.
std::vector<MetricTextRow> target_metric_rows(const RunMetrics& metrics, std::int64_t target_id);

// "False tracks" (the count, and the ids) and "Mean GOSPA (ft)".
std::vector<MetricTextRow> run_metric_rows(const RunMetrics& metrics);

struct CheckTextRow {
    std::string subject;  // "Target 3" or "Run"
    std::string criterion;
    std::string measured;  // "-" when the metric has no value
    std::string limit;
    CheckOutcome outcome = CheckOutcome::Passed;
    std::string result;  // "PASS", "FAIL" or "SKIP"
    std::string note;
};

// The checks of `target_id`, then the run-wide ones, in the verdict's order.
std::vector<CheckTextRow> check_rows(const Verdict& verdict, std::int64_t target_id);

// The verdict over every target and the run: "Run verdict: <summary>", and, when it failed, which
// subjects failed ("failing: target 1, target 4, run").
std::string verdict_line(const Verdict& verdict);

}  // namespace rts
