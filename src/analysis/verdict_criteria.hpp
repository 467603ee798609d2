#pragma once

// Pass/fail limits on a run's track metrics, read from a criteria file:
//   {"defaults": {"min_detection_probability": 0.9, "max_first_report_delay_s": 5,
//                 "max_longest_gap_s": 3, "max_rmse_3d_ft": 200, "max_max_error_ft": 1000,
//                 "max_false_tracks": 0, "max_mean_gospa_ft": 300},
//    "targets": {"3": {"max_rmse_3d_ft": 500}, "7": {"max_longest_gap_s": null}},
//    "regression": {"detection_probability": 0.05, "rmse_3d_ft": 20}}
// A target's own entry replaces a default; null there switches that check off for the target.
// Unknown names are refused, so that a misspelt limit cannot pass unnoticed. The regression block
// is read by the run comparison.

#include "analysis/track_metrics.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rts {

// The per-target limits, each optional.
struct TargetLimits {
    std::optional<double> min_detection_probability;
    std::optional<double> max_first_report_delay_s;
    std::optional<double> max_longest_gap_s;
    std::optional<double> max_rmse_3d_ft;
    std::optional<double> max_max_error_ft;
};

// How much a metric may get worse between two runs before it counts as a regression.
struct RegressionTolerances {
    std::map<std::string, double> by_metric;  // metric name -> tolerance, for the names in REGRESSION_METRICS
};

struct VerdictCriteria {
    TargetLimits defaults;
    // Per target: the names it sets (a null value switches the check off).
    std::map<std::int64_t, std::map<std::string, std::optional<double>>> overrides;
    std::optional<double> max_false_tracks;
    std::optional<double> max_mean_gospa_ft;
    RegressionTolerances regression;

    TargetLimits limits_for(std::int64_t target_id) const;
};

// The metric names a regression tolerance may name.
extern const std::vector<std::string> REGRESSION_METRICS;

// Throws std::invalid_argument naming what is wrong: not an object, an unknown block or name, a
// limit that is not a number (or null in a target's entry), a target key that is not a whole number.
VerdictCriteria parse_verdict_criteria(const nlohmann::ordered_json& document);

enum class CheckOutcome { Passed, Failed, Skipped };

// One criterion applied to one target (or to the run when `target_id` is empty).
struct VerdictCheck {
    std::optional<std::int64_t> target_id;
    std::string criterion;        // e.g. "max_rmse_3d_ft"
    std::string metric;           // e.g. "rmse_3d_ft"
    std::optional<double> measured;  // none: the metric has no value (e.g. never reported)
    double limit = 0.0;
    CheckOutcome outcome = CheckOutcome::Passed;
    std::string note;  // why a check failed without a value, or was skipped
};

struct Verdict {
    std::vector<VerdictCheck> checks;
    bool passed() const;
    std::size_t failures() const;
};

// Every limit that applies, in target order then run-wide. A metric without a value fails its
// check, except the detection probability of a target shorter than one window, which is skipped.
Verdict judge_run(const RunMetrics& metrics, const VerdictCriteria& criteria);

// "PASS target 3 max_rmse_3d_ft: rmse_3d_ft 123.4 <= 500" and the like.
std::string check_line(const VerdictCheck& check);

// "12 checks: 10 passed, 1 failed, 1 skipped - FAILED" ("PASSED" without a failure).
std::string verdict_summary(const Verdict& verdict);

}  // namespace rts
