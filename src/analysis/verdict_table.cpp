/*
 * Formats a run's metrics and checks as rows of text and a one-line verdict. Nothing is judged
 * here: outcomes are taken from the checks as they stand, and the counts in the line come from
 * verdict_summary. Metric rows use a fixed number of decimals and check rows up to six significant
 * digits, so one value may look different in the two. A missing value is a dash in both.
 */
#include "analysis/verdict_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace rts {

namespace {

// The inner braces take the precision from the second argument: 12.345 with one decimal gives
// "12.3".
std::string fixed(const std::optional<double>& value, int decimals) {
    return value ? fmt::format("{:.{}f}", *value, decimals) : std::string("-");
}

// As the criteria file would write the number.
std::string plain(const std::optional<double>& value) {
    return value ? fmt::format("{:.6g}", *value) : std::string("-");
}

const char* result_text(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Passed:
            return "PASS";
        case CheckOutcome::Failed:
            return "FAIL";
        case CheckOutcome::Skipped:
            return "SKIP";
    }
    // Reached only by a value outside the enumeration. Without a default case, the compiler can
    // warn when a new outcome is not handled above.
    return "";
}

std::string subject_text(const std::optional<std::int64_t>& target_id) {
    return target_id ? fmt::format("Target {}", *target_id) : std::string("Run");
}

}  // namespace

std::vector<MetricTextRow> target_metric_rows(const RunMetrics& metrics, std::int64_t target_id) {
    const auto target = std::find_if(metrics.targets.begin(), metrics.targets.end(),
                                     [target_id](const TargetMetrics& t) { return t.target_id == target_id; });
    if (target != metrics.targets.end()) {
        std::string detection = fixed(target->detection_probability, 3);
        // A probability of 0.9 with 18 of 20 windows reads "0.900 (18 of 20 windows)"; a missing
        // one stays a bare "-".
        if (target->detection_probability) {
            detection += fmt::format(" ({} of {} windows)", target->detected_windows, target->detection_windows);
        }
        return {
            {"Simulated from (s)", fixed(target->sim_start_s, 2)},
            {"Simulated to (s)", fixed(target->sim_end_s, 2)},
            {"Reports", fmt::format("{} ({} paired)", target->reports, target->paired)},
            {"First report delay (s)", fixed(target->first_report_delay_s, 2)},
            {"Detection probability", detection},
            {"Longest gap (s)", fixed(target->longest_gap_s, 2)},
            {"RMSE 3D (ft)", fixed(target->rmse_3d_ft, 1)},
            {"Max error (ft)", fixed(target->max_error_ft, 1)},
        };
    }
    // Searched second, so an id present in both lists would be shown with its target metrics.
    const auto track = std::find_if(metrics.false_tracks.begin(), metrics.false_tracks.end(),
                                    [target_id](const FalseTrack& t) { return t.target_id == target_id; });
    if (track != metrics.false_tracks.end()) {
        return {
            {"False track", "reported, never simulated"},
            {"Reports", std::to_string(track->reports)},
            {"First report (s)", fixed(track->first_s, 2)},
            {"Last report (s)", fixed(track->last_s, 2)},
        };
    }
    return {};
}

std::vector<MetricTextRow> run_metric_rows(const RunMetrics& metrics) {
    std::string false_tracks = std::to_string(metrics.false_tracks.size());
    if (!metrics.false_tracks.empty()) {
        std::string ids;
        for (const FalseTrack& track : metrics.false_tracks) {
            ids += (ids.empty() ? "" : ", ") + std::to_string(track.target_id);
        }
        // One track with id 7 reads "1 (id 7)", two read "2 (ids 7, 9)", and none leaves a plain
        // "0".
        false_tracks += fmt::format(" (id{} {})", metrics.false_tracks.size() == 1 ? "" : "s", ids);
    }
    const auto gospa = metrics.gospa ? std::optional<double>(metrics.gospa->mean_gospa_ft) : std::nullopt;
    return {{"False tracks", false_tracks}, {"Mean GOSPA (ft)", fixed(gospa, 1)}};
}

std::vector<CheckTextRow> check_rows(const Verdict& verdict, std::int64_t target_id) {
    std::vector<CheckTextRow> rows;
    for (const VerdictCheck& check : verdict.checks) {
        // A check without a target id concerns the run and is kept whichever target is chosen.
        if (check.target_id && *check.target_id != target_id) continue;
        rows.push_back({subject_text(check.target_id), check.criterion, plain(check.measured), plain(check.limit),
                        check.outcome, result_text(check.outcome), check.note});
    }
    return rows;
}

std::string verdict_line(const Verdict& verdict) {
    std::string line = "Run verdict: " + verdict_summary(verdict);
    if (verdict.passed()) return line;
    std::vector<std::optional<std::int64_t>> failing;
    for (const VerdictCheck& check : verdict.checks) {
        if (check.outcome != CheckOutcome::Failed) continue;
        // A subject is listed once however many checks it fails, in the order of its first
        // failure. The run is the empty id; two empty optionals compare equal, so it is not
        // repeated either.
        if (std::find(failing.begin(), failing.end(), check.target_id) == failing.end()) {
            failing.push_back(check.target_id);
        }
    }
    std::string subjects;
    for (const auto& id : failing) {
        subjects += (subjects.empty() ? "" : ", ") + (id ? fmt::format("target {}", *id) : std::string("run"));
    }
    return line + " (failing: " + subjects + ")";
}

}  // namespace rts
