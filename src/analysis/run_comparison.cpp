/*
 * Pairs the targets of two runs by id and passes each metric pair through compared(), the one
 * place where a regression is decided. Run-wide metrics take the same path, and regressions()
 * afterwards counts the flags from both groups.
 */
#include "analysis/run_comparison.hpp"

#include <map>

namespace rts {

namespace {

MetricComparison compared(const std::string& metric, std::optional<double> base, std::optional<double> current,
                          const RegressionTolerances& tolerances) {
    MetricComparison comparison{metric, base, current, std::nullopt, std::nullopt, false};
    const auto tolerance = tolerances.by_metric.find(metric);
    // A metric without an entry keeps an empty tolerance and so is never flagged, though its
    // difference is still given.
    if (tolerance != tolerances.by_metric.end()) comparison.tolerance = tolerance->second;
    if (base && current) {
        comparison.difference = *current - *base;
        const bool higher_is_better = metric == "detection_probability";
        // Positive means worse in either direction, while difference keeps its plain sign. A
        // detection probability falling from 0.95 to 0.90 has a difference of -0.05 but is worse
        // by 0.05, a regression at tolerance 0.02. An RMSE rising from 100 to 110 at tolerance 10
        // is not one, as the limit itself is allowed.
        const double worse_by = higher_is_better ? *base - *current : *current - *base;
        comparison.regression = comparison.tolerance && worse_by > *comparison.tolerance;
    } else if (base && !current) {
        // A value that appears only in the current run reaches neither branch and is no
        // regression.
        comparison.regression = comparison.tolerance.has_value();
    }
    return comparison;
}

std::vector<MetricComparison> target_metrics(const TargetMetrics& base, const TargetMetrics& current,
                                             const RegressionTolerances& tolerances) {
    return {compared("detection_probability", base.detection_probability, current.detection_probability, tolerances),
            compared("first_report_delay_s", base.first_report_delay_s, current.first_report_delay_s, tolerances),
            compared("longest_gap_s", base.longest_gap_s, current.longest_gap_s, tolerances),
            compared("rmse_3d_ft", base.rmse_3d_ft, current.rmse_3d_ft, tolerances),
            compared("max_error_ft", base.max_error_ft, current.max_error_ft, tolerances)};
}

std::optional<double> mean_gospa(const RunMetrics& run) {
    return run.gospa ? std::optional<double>(run.gospa->mean_gospa_ft) : std::nullopt;
}

}  // namespace

std::size_t RunComparison::regressions() const {
    std::size_t count = 0;
    for (const auto& target : targets) {
        for (const auto& metric : target.metrics) count += metric.regression ? 1 : 0;
    }
    for (const auto& metric : run_metrics) count += metric.regression ? 1 : 0;
    return count;
}

RunComparison compare_runs(const RunMetrics& base, const RunMetrics& current, const RegressionTolerances& tolerances) {
    // Holds pointers into the two runs' target lists, which must not change while it is in use. A
    // new entry starts with both pointers null, so a null one means the target is absent from that
    // run; a repeated id within a run keeps its last target.
    std::map<std::int64_t, std::pair<const TargetMetrics*, const TargetMetrics*>> by_id;
    for (const auto& target : base.targets) by_id[target.target_id].first = &target;
    for (const auto& target : current.targets) by_id[target.target_id].second = &target;

    RunComparison comparison;
    for (const auto& [id, pair] : by_id) {
        TargetComparison target{id, pair.first != nullptr, pair.second != nullptr, {}};
        // A target found in one run only is still listed, but without metrics it adds nothing to
        // regressions().
        if (pair.first && pair.second) target.metrics = target_metrics(*pair.first, *pair.second, tolerances);
        comparison.targets.push_back(std::move(target));
    }
    comparison.run_metrics = {
        compared("false_tracks", static_cast<double>(base.false_tracks.size()),
                 static_cast<double>(current.false_tracks.size()), tolerances),
        compared("mean_gospa_ft", mean_gospa(base), mean_gospa(current), tolerances)};
    return comparison;
}

}  // namespace rts
