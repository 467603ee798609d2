/*
 * Turns one archived run into error statistics, printed as a text report or as one JSON object.
 * The command parses its arguments, has analyse_run read the archive for one target or for all of
 * them, derives the latency statistics and hands the same results to write_json or write_text. The
 * report goes to `out`, while load failures and the latency warning go to `err`, so JSON output
 * can be piped to a parser. Argument mistakes leave as CliError; an archive that cannot be
 * analysed returns EXIT_BAD_INPUT.
 */
#include "analysis/run_analysis.hpp"
#include "analysis/run_analysis_table.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/rtsim.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ostream>

namespace rts::cli {

namespace {

using Json = nlohmann::ordered_json;

// Ids 1 and 4 give "1, 4"; an empty list gives "none", so a message that embeds the result still
// reads as a sentence.
std::string id_list(const std::vector<std::int64_t>& ids) {
    std::string list;
    for (const auto id : ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    return list.empty() ? "none" : list;
}

Json axis_json(const AxisStatistics& axis) {
    return Json{{"mean", axis.mean}, {"std", axis.std}, {"rmse", axis.rmse}};
}

Json target_json(const TargetAnalysis& target) {
    // The two spike maxima start as null and are overwritten below when known, so their keys are
    // present even for a target without spikes.
    Json json{{"paired", target.paired_count},
              {"kept", target.kept.size()},
              {"spikes", target.spikes.spike_count},
              {"max_spike_ft", nullptr},
              {"max_spike_time_s", nullptr}};
    if (target.spikes.max_spike_ft) json["max_spike_ft"] = *target.spikes.max_spike_ft;
    if (const auto elapsed = target.spikes.max_spike_elapsed_s()) json["max_spike_time_s"] = *elapsed;
    // Unlike the spike keys, x, y and z are left out altogether when nothing was paired, so a
    // reader must test for them.
    if (target.paired_count > 0 && target.statistics) {
        json["x"] = axis_json(target.statistics->x);
        json["y"] = axis_json(target.statistics->y);
        json["z"] = axis_json(target.statistics->z);
    }
    return json;
}

Json latency_json(const std::optional<LatencyStatistics>& latency) {
    // Without statistics the object holds just the count, so a reader has to check it before
    // asking for the mean or the extremes.
    if (!latency) return Json{{"count", 0}};
    return Json{{"count", latency->count},
                {"mean", latency->mean_ms},
                {"std", latency->std_ms},
                {"min", latency->min_ms},
                {"max", latency->max_ms}};
}

void write_json(std::ostream& out, const RunAnalysis& run, const std::optional<LatencyStatistics>& latency) {
    // Starting from an object makes a run without targets print {} and not null. JSON keys are
    // text, hence the id's conversion.
    Json targets = Json::object();
    for (const auto& target : run.targets) targets[std::to_string(target.target_id)] = target_json(target);
    const Json document{{"scenario_name", run.scenario_name},
                        {"target_ids", run.target_ids},
                        {"targets", std::move(targets)},
                        {"latency_ms", latency_json(latency)}};
    out << dump_indented(document) << '\n';
}

void write_table_row(std::string& text, const ErrorTableRow& row) {
    text += fmt::format("  {:<14}{:>14}{:>14}{:>18}\n", row.label, row.mean, row.std, row.rmse);
}

void write_target_text(std::string& text, const TargetAnalysis& target) {
    text += fmt::format("\nTarget {}: {} simulated and {} real rows, {} paired, {} kept", target.target_id,
                        target.simulated_rows, target.real_rows, target.paired_count, target.kept.size());
    // Two spikes with a maximum of 812.4 ft at 3.27 s add ", 2 acquisition spike(s) filtered (max
    // error: 812 ft at t=3.3s)" to the line still open above. A missing elapsed time prints as
    // 0.0.
    if (target.spikes.spike_count > 0 && target.spikes.max_spike_ft) {
        text += fmt::format(", {} acquisition spike(s) filtered (max error: {:.0f} ft at t={:.1f}s)",
                            target.spikes.spike_count, *target.spikes.max_spike_ft,
                            target.spikes.max_spike_elapsed_s().value_or(0.0));
    }
    text += '\n';
    if (target.paired_count == 0 || !target.statistics) {
        text += "  No real position could be paired with a simulated one.\n";
        return;
    }
    write_table_row(text, {"", "Mean (ft)", "Std Dev (ft)", "RMSE (ft)"});
    // No latency is passed here because it belongs to the whole run; write_text prints it once,
    // after the targets.
    for (const auto& row : error_table_rows(target, std::nullopt)) write_table_row(text, row);
}

void write_text(std::ostream& out, const RunAnalysis& run, const std::optional<LatencyStatistics>& latency) {
    // The report is collected in one string and written at the end, so an exception while
    // formatting leaves `out` untouched.
    std::string text = fmt::format("Analysis - {}\nArchive: {}\nTarget IDs: {}\n", terminal_safe(run.scenario_name),
                                   terminal_safe(run.files.archive.string()), id_list(run.target_ids));
    for (const auto& target : run.targets) write_target_text(text, target);
    if (latency) {
        text += fmt::format("\nLatency: {} samples\n", latency->count);
        write_table_row(text, {"", "Mean (ms)", "Std Dev (ms)", "Min - Max (ms)"});
        for (const auto& row : error_table_rows(TargetAnalysis{}, latency)) write_table_row(text, row);
    } else {
        text += "\nLatency: no samples\n";
    }
    out << text;
}

}  // namespace

int run_analyze_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--target", "--format"}, {}, 1);
    if (options.positionals().empty()) throw CliError("the archive file (ARCHIVE.json) is required");
    const std::string archive = options.positionals().front();
    const auto target = options.integer("--target");
    const bool json = options.choice("--format", {"text", "json"}, "text") == "json";

    const auto selection = target ? TrailSelection::target(*target) : TrailSelection::all_targets();
    const auto analysed = analyse_run(archive, selection);
    if (!analysed.ok()) {
        err << terminal_safe_lines(analysis_failure_text(analysed.error())) << '\n';
        return EXIT_BAD_INPUT;
    }
    const RunAnalysis& run = analysed.value();
    // An empty result is an error just when a target was asked for; a run analysed for all targets
    // may have none. The message lists run.target_ids, not run.targets, which is empty at this
    // point.
    if (target && run.targets.empty()) {
        throw CliError("the trail has no target " + std::to_string(*target) + " (targets: " + id_list(run.target_ids) +
                       ")");
    }
    if (run.latency.warning) err << terminal_safe_lines(*run.latency.warning) << '\n';
    const auto latency = latency_statistics(run.latency.samples);
    if (json) {
        write_json(out, run, latency);
    } else {
        write_text(out, run, latency);
    }
    return EXIT_OK;
}

}  // namespace rts::cli
