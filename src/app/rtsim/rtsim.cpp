#include "rtsim/rtsim.hpp"

#include "rtsim/cli_error.hpp"

#include <ostream>

namespace rts::cli {

namespace {

constexpr const char* USAGE = R"(Usage: rtsim <command> [options]

Radar Target Simulator command line tool.

Commands:
  path      --scenario-file FILE [--scenario NAME] --target ID [--step S] [--max-time S] [--vertices]
            The target's kinematics as CSV on standard output: one row after the reset, then one
            after each step of S simulated seconds (default 0.1) until the target finishes or its
            time passes --max-time (default 86400). With --vertices, the vertices of its path.
  commands  --scenario-file FILE [--scenario NAME] [--json] [--reset-ids [--max-id N] [--max-bytes N]]
            The commands that send the scenario to the radar: the legacy text commands one per
            line, the JSON update document (--json), or the JSON reset payloads (--reset-ids,
            default ids 0..31 in payloads of at most 1020 bytes).
  run       --scenario-file FILE [--scenario NAME] [--settings FILE] [--update-interval S]
            [--timeout S]
            A live run without a window: connects the target link of the settings file
            ("general" -> "connection" -> "target"; without --settings an SFP link to
            127.0.0.1:60003 from local port 60002, legacy commands), resets the radar, sends the
            scenario, plays it with an update every S seconds (default 1.0) to its end, or until
            --timeout S or SIGINT/SIGTERM (an operator stop), saves the run's archive under
            archive_simulations/ and prints the archive file's path as the last line. Log lines go
            to standard error. A start that fails prints the reason and exits with status 2.
  analyze   ARCHIVE.json [--target ID] [--format text|json]
            The run analysis of an archived run, for every target of its trail or for one: real
            positions paired with simulated ones, acquisition spikes removed, the error's mean,
            standard deviation and RMSE per axis in feet, and the run's latency in ms. The trail
            and latency files are found beside ARCHIVE.json (<base>.trail.csv, <base>.latency.csv).
            json: {"scenario_name", "target_ids", "targets": {"<id>": {"paired", "kept", "spikes",
            "max_spike_ft", "max_spike_time_s" (since the first paired sample), "x", "y", "z":
            {"mean", "std", "rmse"}}}, "latency_ms": {"count", "mean", "std", "min", "max"}};
            a target without pairs has no "x", "y", "z", and "latency_ms" holds only "count"
            without samples.
  perf      FILE.perf.csv [--format text|json]
            The packet-processing statistics of an archived run's performance file.
            json: {"scenario_name", "count", "total_ms": {"mean", "median", "std", "min", "max",
            "p95", "p99"}, "components": {"parse"|"hub"|"archive"|"listener"|"clock": {"mean",
            "max"}}, "spikes" (over 100 ms), "spike_pct", "bottleneck"}; a file without samples
            gives only "scenario_name" and "count".

FILE holds one scenario (an object with "targets") or a scenarios file (name -> scenario);
--scenario picks one of the latter, the first by default.
Bad input is reported on standard error with exit status 2; analyze and perf report a run's files
that cannot be read as the analysis windows do ("Failed to load analysis:" or "An error
occurred:" and the reason on the following lines).
)";

}  // namespace

std::string terminal_safe(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return safe;
}

int rtsim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << USAGE;
        return EXIT_BAD_INPUT;
    }
    const std::string& command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        out << USAGE;
        return EXIT_OK;
    }
    try {
        if (command == "path") return run_path_command(rest, out, err);
        if (command == "commands") return run_commands_command(rest, out, err);
        if (command == "run") return run_run_command(rest, out, err);
        if (command == "analyze") return run_analyze_command(rest, out, err);
        if (command == "perf") return run_perf_command(rest, out, err);
        throw CliError("unknown command '" + command + "' (try rtsim --help)");
    } catch (const CliError& error) {
        err << "rtsim " << command << ": " << error.what() << '\n';
        return EXIT_BAD_INPUT;
    } catch (const std::exception& error) {
        err << "rtsim " << command << ": " << error.what() << '\n';
        return EXIT_BAD_INPUT;
    }
}

}  // namespace rts::cli
