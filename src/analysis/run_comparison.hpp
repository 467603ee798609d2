#pragma once

// Two runs' track metrics side by side, as a test bench compares the run of a new tracker build
// with the run of the previous one: per target and run-wide, each metric in both runs, their
// difference, and whether it got worse by more than the tolerance the criteria give for it.

#include "analysis/track_metrics.hpp"
#include "analysis/verdict_criteria.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rts {

struct MetricComparison {
    std::string metric;
    std::optional<double> base;
    std::optional<double> current;
    std::optional<double> difference;  // current - base, when both have a value
    std::optional<double> tolerance;   // none: not checked for regression
    bool regression = false;
};

struct TargetComparison {
    std::int64_t target_id = 0;
    bool in_base = false;
    bool in_current = false;
    std::vector<MetricComparison> metrics;  // empty unless the target is in both runs
};

struct RunComparison {
    std::vector<TargetComparison> targets;  // ascending id, the union of both runs'
    std::vector<MetricComparison> run_metrics;  // false_tracks, mean_gospa_ft
    std::size_t regressions() const;
};

// A metric is worse when it moved the wrong way: down for the detection probability, up for every
// other. One that had a value and lost it (a target no longer reported or paired, a run without
// simulated targets) is worse by any tolerance.
RunComparison compare_runs(const RunMetrics& base, const RunMetrics& current, const RegressionTolerances& tolerances);

}  // namespace rts
