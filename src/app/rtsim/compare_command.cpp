/*
 * Compares the track metrics of two archived runs and reports each difference, so a script can
 * detect a regression from the exit status. Both runs are loaded with the same gate and window
 * settings, since metrics computed with different ones would not be comparable. compare_runs then
 * judges the differences by the regression criteria, and the result is printed as one table per
 * target and one for the run.
 */
#include "analysis/run_comparison.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/criteria_file.hpp"
#include "app/rtsim/metrics_report.hpp"
#include "app/rtsim/rtsim.hpp"

#include <fmt/format.h>

#include <ostream>

namespace rts::cli {

namespace {

std::string difference_text(const MetricComparison& metric) {
    // The sign is written even for gains: 1.5 prints as "+1.5", and a metric without a difference
    // as "-".
    return metric.difference ? fmt::format("{:+.6g}", *metric.difference) : std::string("-");
}

void write_metric(std::string& text, const MetricComparison& metric) {
    text += fmt::format("  {:<24}{:>14}{:>14}{:>14}{}\n", metric.metric, metric_text(metric.base),
                        metric_text(metric.current), difference_text(metric),
                        metric.regression ? fmt::format("  REGRESSION (tolerance {})", metric_text(metric.tolerance))
                                          : std::string());
}

}  // namespace

int run_compare_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--criteria", "--gate-ft", "--window-s"}, {}, 2);
    // CliArgs has already refused a third file name, so this catches one or none.
    if (options.positionals().size() != 2) throw CliError("two archive files (BASE.json NEW.json) are required");
    VerdictCriteria criteria;
    // Without --criteria the default-constructed criteria apply.
    if (const auto file = options.value("--criteria")) criteria = read_criteria_file(*file);
    const MetricsSettings settings = metrics_settings(options);

    RunMetricsFile base;
    RunMetricsFile current;
    if (!load_run_metrics(options.positionals()[0], settings, base, err)) return EXIT_BAD_INPUT;
    if (!load_run_metrics(options.positionals()[1], settings, current, err)) return EXIT_BAD_INPUT;
    const RunComparison comparison = compare_runs(base.metrics, current.metrics, criteria.regression);

    std::string text = fmt::format("Comparison - base: {}, new: {}\n", terminal_safe(base.scenario_name),
                                   terminal_safe(current.scenario_name));
    const std::string header = fmt::format("  {:<24}{:>14}{:>14}{:>14}\n", "", "Base", "New", "Difference");
    for (const TargetComparison& target : comparison.targets) {
        // A target found in one run alone has nothing to be compared with, so it gets a single
        // line in place of a table.
        if (!target.in_base || !target.in_current) {
            text += fmt::format("\nTarget {}: only in the {} run\n", target.target_id, target.in_base ? "base" : "new");
            continue;
        }
        text += fmt::format("\nTarget {}\n", target.target_id) + header;
        for (const MetricComparison& metric : target.metrics) write_metric(text, metric);
    }
    text += "\nRun\n" + header;
    for (const MetricComparison& metric : comparison.run_metrics) write_metric(text, metric);
    text += fmt::format("\n{} regression(s)\n", comparison.regressions());
    out << text;
    // Regressions end with status 1, which keeps them apart from status 2 for files or arguments
    // that could not be used.
    return comparison.regressions() == 0 ? EXIT_OK : EXIT_RUN_FAILED;
}

}  // namespace rts::cli
