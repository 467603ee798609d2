/*
 * Turns one recorded performance file into a report on standard output, as text or JSON. The
 * arguments are checked first, then the file is read, its statistics computed, and one of two
 * writers formats them. Statistics are optional: both writers must cope with a file that yields
 * none. Bad arguments leave as CliError, while a failed read is printed here and returned as a
 * status.
 */
#include "analysis/performance_analysis_file.hpp"
#include "analysis/performance_analysis_statistics.hpp"
#include "analysis/performance_analysis_table.hpp"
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

Json statistics_json(const PerformanceData& data, const std::optional<PerformanceStatistics>& statistics) {
    // These two keys come from the data itself, so they are present even when there are no
    // statistics and the function returns early.
    Json json{{"scenario_name", data.scenario_name}, {"count", data.sample_count}};
    if (!statistics) return json;
    const auto& s = *statistics;
    json["total_ms"] = Json{{"mean", s.mean_ms}, {"median", s.median_ms}, {"std", s.std_ms}, {"min", s.min_ms},
                            {"max", s.max_ms},   {"p95", s.p95_ms},       {"p99", s.p99_ms}};
    Json components = Json::object();
    for (const auto component : PERFORMANCE_COMPONENTS) {
        const auto& figures = s.component(component);
        components[std::string(component_key(component))] = Json{{"mean", figures.mean_ms}, {"max", figures.max_ms}};
    }
    json["components"] = std::move(components);
    json["spikes"] = s.spike_count;
    json["spike_pct"] = s.spike_pct;
    json["bottleneck"] = std::string(bottleneck_key(s));
    return json;
}

void write_text(std::ostream& out, const PerformanceData& data,
                const std::optional<PerformanceStatistics>& statistics) {
    std::string text = fmt::format("Performance Analysis - {}\n", terminal_safe(data.scenario_name));
    for (const auto& [key, value] : data.metadata) {
        // The title line already shows the scenario name.
        if (key != "Scenario Name") text += fmt::format("{}: {}\n", terminal_safe(key), terminal_safe(value));
    }
    text += fmt::format("\n{:<24}{:>16}  {}\n", "Metric", "Value", "Details");
    for (const auto& row : performance_table_rows(statistics)) {
        // Details start after 24 + 16 + 2 = 42 columns; when they are empty, the loop below drops
        // the padding left at the line's end.
        std::string line = fmt::format("{:<24}{:>16}  {}", row.metric, row.value, row.details);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + '\n';
    }
    out << text;
}

}  // namespace

int run_perf_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--format"}, {}, 1);
    if (options.positionals().empty()) throw CliError("the performance file (FILE.perf.csv) is required");
    const bool json = options.choice("--format", {"text", "json"}, "text") == "json";

    const auto read = read_performance_file(options.positionals().front());
    if (!read.ok()) {
        // The failure text may span several lines, so it is printed here with its line feeds kept;
        // thrown as an exception it would be escaped into one line by rtsim_main.
        err << terminal_safe_lines(performance_failure_text(read.error())) << '\n';
        return EXIT_BAD_INPUT;
    }
    const PerformanceData& data = read.value();
    const auto statistics = performance_statistics(data);
    if (json) {
        out << dump_indented(statistics_json(data, statistics)) << '\n';
    } else {
        write_text(out, data, statistics);
    }
    return EXIT_OK;
}

}  // namespace rts::cli
