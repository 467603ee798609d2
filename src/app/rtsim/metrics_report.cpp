/*
 * Loads a run's points, computes its track metrics and renders them as text or JSON.
 * metrics_settings comes first, because the gate and window it reads from the options shape the
 * computation in load_run_metrics. The settings are printed from the computed metrics and not from
 * the options, so a report states the values its numbers belong to. Values that may be missing
 * pass through optional_json or metric_text, which write null or "-" where a zero would look like
 * a measurement.
 */
#include "app/rtsim/metrics_report.hpp"

#include "analysis/run_analysis.hpp"
#include "analysis/run_points_file.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/rtsim.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ostream>

namespace rts::cli {

namespace {

using Json = nlohmann::ordered_json;

Json optional_json(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// An absent option keeps the caller's fallback. Zero is refused along with negative values, so
// "--window-s 0" is an error and not a request for the default.
double positive_option(const CliArgs& options, const char* name, double fallback) {
    const auto value = options.real(name);
    if (!value) return fallback;
    if (!std::isfinite(*value) || *value <= 0.0) throw CliError(std::string(name) + " must be a positive number");
    return *value;
}

}  // namespace

MetricsSettings metrics_settings(const CliArgs& options) {
    MetricsSettings settings;
    // The current value of the field serves as its own fallback, which leaves the defaults to
    // MetricsSettings alone.
    settings.gate_ft = positive_option(options, "--gate-ft", settings.gate_ft);
    settings.window_s = positive_option(options, "--window-s", settings.window_s);
    return settings;
}

// Fills `run` just on success; on failure it is left as the caller passed it, and the caller picks
// the exit status.
bool load_run_metrics(const std::filesystem::path& archive, const MetricsSettings& settings, RunMetricsFile& run,
                      std::ostream& err) {
    auto loaded = load_run_points(archive);
    if (!loaded.ok()) {
        err << terminal_safe_lines(analysis_failure_text(loaded.error())) << '\n';
        return false;
    }
    run.scenario_name = loaded.value().scenario_name;
    run.metrics = compute_run_metrics(loaded.value().points, settings);
    return true;
}

std::string metric_text(const std::optional<double>& value) {
    // Six significant digits, not decimals: 0.1234567 gives "0.123457" and 1234567 gives
    // "1.23457e+06".
    return value ? fmt::format("{:.6g}", *value) : std::string("-");
}

Json metrics_json(const RunMetricsFile& run) {
    const RunMetrics& metrics = run.metrics;
    // Begins as an object, and false_tracks below as an array, so that a run with no entries
    // prints {} and [] where a default value would print null. ordered_json keeps the keys in the
    // order they are inserted.
    Json targets = Json::object();
    for (const TargetMetrics& target : metrics.targets) {
        targets[std::to_string(target.target_id)] = Json{
            {"sim_start_s", target.sim_start_s},
            {"sim_end_s", target.sim_end_s},
            {"reports", target.reports},
            {"paired", target.paired},
            {"first_report_delay_s", optional_json(target.first_report_delay_s)},
            {"detection_probability", optional_json(target.detection_probability)},
            {"detection_windows", target.detection_windows},
            {"detected_windows", target.detected_windows},
            {"longest_gap_s", target.longest_gap_s},
            {"rmse_3d_ft", optional_json(target.rmse_3d_ft)},
            {"max_error_ft", optional_json(target.max_error_ft)}};
    }
    Json false_tracks = Json::array();
    for (const FalseTrack& track : metrics.false_tracks) {
        false_tracks.push_back(Json{{"target_id", track.target_id},
                                    {"reports", track.reports},
                                    {"first_s", track.first_s},
                                    {"last_s", track.last_s}});
    }
    // The key stays in the document as null when there is no GOSPA result, so readers need not
    // test whether it exists.
    Json gospa = nullptr;
    if (metrics.gospa) {
        gospa = Json{{"samples", metrics.gospa->samples},
                     {"mean_gospa_ft", metrics.gospa->mean_gospa_ft},
                     {"mean_localisation_ft", metrics.gospa->mean_localisation_ft},
                     {"mean_missed_ft", metrics.gospa->mean_missed_ft},
                     {"mean_false_ft", metrics.gospa->mean_false_ft}};
    }
    return Json{{"scenario_name", run.scenario_name},
                {"gate_ft", metrics.settings.gate_ft},
                {"window_s", metrics.settings.window_s},
                {"targets", std::move(targets)},
                {"false_tracks", std::move(false_tracks)},
                {"gospa", std::move(gospa)}};
}

std::string metrics_text(const RunMetricsFile& run) {
    const RunMetrics& metrics = run.metrics;
    std::string text = fmt::format("Track metrics - {}\nGate: {} ft, detection window: {} s\n\n",
                                   terminal_safe(run.scenario_name), metrics.settings.gate_ft,
                                   metrics.settings.window_s);
    // These widths must match those of the row format below, or the columns drift apart. Nine
    // fields are right-aligned, with a space between them.
    text += fmt::format("{:>6} {:>9} {:>9} {:>8} {:>10} {:>8} {:>9} {:>11} {:>11}\n", "Target", "Start s", "End s",
                        "Reports", "1st rep s", "P(det)", "Gap s", "RMSE 3D ft", "Max err ft");
    for (const TargetMetrics& target : metrics.targets) {
        // Start and end are formatted as numbers with two decimals, so 3.14159 prints as 3.14. The
        // metrics after the report count arrive as text from metric_text, which is why their
        // fields have a width but no precision.
        text += fmt::format("{:>6} {:>9.2f} {:>9.2f} {:>8} {:>10} {:>8} {:>9} {:>11} {:>11}\n", target.target_id,
                            target.sim_start_s, target.sim_end_s, target.reports,
                            metric_text(target.first_report_delay_s), metric_text(target.detection_probability),
                            metric_text(target.longest_gap_s), metric_text(target.rmse_3d_ft),
                            metric_text(target.max_error_ft));
    }
    // Without this line an empty run would show a header with nothing under it.
    if (metrics.targets.empty()) text += "  (no simulated target)\n";
    text += fmt::format("\nFalse tracks: {}\n", metrics.false_tracks.size());
    for (const FalseTrack& track : metrics.false_tracks) {
        text += fmt::format("  id {}: {} reports from {:.2f} s to {:.2f} s\n", track.target_id, track.reports,
                            track.first_s, track.last_s);
    }
    if (metrics.gospa) {
        // The c shown here is the gate from the settings, the same value as in the report's
        // heading.
        text += fmt::format(
            "\nGOSPA over {} samples (c = {} ft): mean {} ft; localisation {} ft, missed {} ft, false {} ft\n",
            metrics.gospa->samples, metrics.settings.gate_ft, metric_text(metrics.gospa->mean_gospa_ft),
            metric_text(metrics.gospa->mean_localisation_ft), metric_text(metrics.gospa->mean_missed_ft),
            metric_text(metrics.gospa->mean_false_ft));
    } else {
        text += "\nGOSPA: no simulated target\n";
    }
    return text;
}

}  // namespace rts::cli
