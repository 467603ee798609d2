/*
 * Computes the track metrics of one archived run and prints them as tables or as JSON. The options
 * are checked before the archive is loaded, so a mistake in them is reported without reading the
 * file, and both formats are made from the same RunMetricsFile.
 */
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/metrics_report.hpp"
#include "app/rtsim/rtsim.hpp"
#include "utils/json_text.hpp"

#include <ostream>

namespace rts::cli {

int run_metrics_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--gate-ft", "--window-s", "--format"}, {}, 1);
    if (options.positionals().empty()) throw CliError("the archive file (ARCHIVE.json) is required");
    const MetricsSettings settings = metrics_settings(options);
    const bool json = options.choice("--format", {"text", "json"}, "text") == "json";
    RunMetricsFile run;
    if (!load_run_metrics(options.positionals().front(), settings, run, err)) return EXIT_BAD_INPUT;
    if (json) {
        out << dump_indented(metrics_json(run)) << '\n';
    } else {
        out << metrics_text(run);
    }
    return EXIT_OK;
}

}  // namespace rts::cli
