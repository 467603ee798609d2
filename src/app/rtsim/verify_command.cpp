/*
 * Runs the verify subcommand: reads a criteria file and the metrics of an archived run, judges the
 * one against the other, prints the result and turns it into an exit status. Arguments, criteria
 * and settings are read before the archive is loaded.
 */
#include "analysis/junit_report.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/criteria_file.hpp"
#include "app/rtsim/metrics_report.hpp"
#include "app/rtsim/rtsim.hpp"
#include "utils/atomic_file.hpp"

#include <ostream>

namespace rts::cli {

int run_verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--criteria", "--junit", "--gate-ft", "--window-s"}, {}, 1);
    if (options.positionals().empty()) throw CliError("the archive file (ARCHIVE.json) is required");
    const VerdictCriteria criteria = read_criteria_file(options.required("--criteria"));
    const MetricsSettings settings = metrics_settings(options);

    RunMetricsFile run;
    if (!load_run_metrics(options.positionals().front(), settings, run, err)) return EXIT_BAD_INPUT;
    const Verdict verdict = judge_run(run.metrics, criteria);

    for (const VerdictCheck& check : verdict.checks) out << terminal_safe(check_line(check)) << '\n';
    out << verdict_summary(verdict) << '\n';

    // The verdict is already printed at this point, so a failed report write loses no output; it
    // does replace the exit status, and a passed run then returns EXIT_BAD_INPUT.
    if (const auto junit = options.value("--junit")) {
        std::string error;
        if (!write_file_atomically(*junit, junit_report(verdict, "rtsim verify " + run.scenario_name), error)) {
            err << "the JUnit report could not be written: " << terminal_safe(error) << '\n';
            return EXIT_BAD_INPUT;
        }
    }
    return verdict.passed() ? EXIT_OK : EXIT_RUN_FAILED;
}

}  // namespace rts::cli
