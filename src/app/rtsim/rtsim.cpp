/*
 * Dispatches a command line to one of the tool's subcommands and produces its help texts. A
 * constant table ties each command name to its help and its function, and lookup, the full usage
 * and the per-command usage all read that table. Help and version requests are answered before a
 * command runs. A command receives the arguments after its name and its return value becomes the
 * exit status; an exception it throws is turned into one escaped line on the error stream and the
 * bad-input status.
 */
#include "app/rtsim/rtsim.hpp"

#include "app/rtsim/cli_error.hpp"
#include "utils/build_info.hpp"
#include "utils/printable_text.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <sstream>

namespace rts::cli {

namespace {

using CommandRunner = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// One row of the command table. The texts are string literals, so the pointers stay valid for the
// whole program and the table can be constexpr.
struct CommandHelp {
    const char* name;
    // The options, as on the command line; a second line is indented like the description.
    const char* synopsis;
    // What it does, every line indented by twelve blanks.
    const char* description;
    // Whether FILE names a scenario file (the note on scenario files applies).
    bool reads_scenario_file;
    // Called with the arguments that follow the command's name; its return value is passed on
    // unchanged as the exit status.
    CommandRunner run;
};

// The order here is the order of the list in usage(). The array size must match the number of
// rows: too many rows do not compile, while too few would leave rows with a null name, which
// usage() and the lookup in rtsim_main would read as a string. A new command needs a row here, the
// larger size and a function with the CommandRunner signature.
constexpr std::array<CommandHelp, 8> COMMANDS{{
    {"path", "--scenario-file FILE [--scenario NAME] --target ID [--step S] [--max-time S] [--vertices]",
     R"(            The target's kinematics as CSV on standard output: one row after the reset, then one
            after each step of S simulated seconds (default 0.1) until the target finishes or its
            time passes --max-time (default 86400). With --vertices, the vertices of its path.
)",
     true, run_path_command},
    {"commands", "--scenario-file FILE [--scenario NAME] [--json] [--reset-ids [--max-id N] [--max-bytes N]]",
     R"(            The commands that send the scenario to the radar: the legacy text commands one per
            line, the JSON update document (--json), or the JSON reset payloads (--reset-ids,
            default ids 0..31 in payloads of at most 1020 bytes; --max-bytes at least the size of
            one entry).
)",
     true, run_commands_command},
    {"run", R"(--scenario-file FILE [--scenario NAME] [--settings FILE] [--update-interval S]
            [--timeout S] [--no-prediction])",
     R"(            A live run without a window: connects the target link of the settings file
            ("general" -> "connection" -> "target"; without --settings an SFP link to
            127.0.0.1:60003 from local port 60002, legacy commands), resets the radar, sends the
            scenario, plays it with an update every S seconds (default 1.0) to its end, or until
            --timeout S or SIGINT/SIGTERM (an operator stop), saves the run's archive under
            archive_simulations/ and prints the archive file's path as the last line. Log lines go
            to standard error. A settings file that cannot be read or has no usable target link,
            and a start that fails, print the reason and exit with status 2. Targets are sent
            ahead by the link's measured latency plus the settings' prediction_offset_ms (0 to
            1 s), as the window sends them; --no-prediction sends them where they are.
)",
     true, run_run_command},
    {"analyze", "ARCHIVE.json [--target ID] [--format text|json]",
     R"(            The run analysis of an archived run, for every target of its trail or for one: real
            positions paired with simulated ones, acquisition spikes removed, the error's mean,
            standard deviation and RMSE per axis in feet, and the run's latency in ms. The trail
            and latency files are found beside ARCHIVE.json (<base>.trail.csv, <base>.latency.csv).
            json: {"scenario_name", "target_ids", "targets": {"<id>": {"paired", "kept", "spikes",
            "max_spike_ft", "max_spike_time_s" (since the first paired sample), "x", "y", "z":
            {"mean", "std", "rmse"}}}, "latency_ms": {"count", "mean", "std", "min", "max"}};
            a target without pairs has no "x", "y", "z", and "latency_ms" holds only "count"
            without samples.
)",
     false, run_analyze_command},
    {"perf", "FILE.perf.csv [--format text|json]",
     R"(            The packet-processing statistics of an archived run's performance file.
            json: {"scenario_name", "count", "total_ms": {"mean", "median", "std", "min", "max",
            "p95", "p99"}, "components": {"parse"|"hub"|"archive"|"listener"|"clock": {"mean",
            "max"}}, "spikes" (over 100 ms), "spike_pct", "bottleneck"}; a file without samples
            gives only "scenario_name" and "count".
)",
     false, run_perf_command},
    {"metrics", "ARCHIVE.json [--gate-ft G] [--window-s W] [--format text|json]",
     R"(            Track-to-truth metrics of an archived run: per simulated target its first report
            delay, detection probability (windows of W s, default 1.0, holding a report within G
            ft, default 1000, of the truth), longest gap between reports, 3-D RMSE and largest
            error; the false tracks (reported ids without truth); and the mean GOSPA distance
            (cut-off G, sampled every second) with its localisation, missed and false parts.
            json: {"scenario_name", "gate_ft", "window_s", "targets": {"<id>": {"sim_start_s",
            "sim_end_s", "reports", "paired", "first_report_delay_s", "detection_probability",
            "detection_windows", "detected_windows", "longest_gap_s", "rmse_3d_ft",
            "max_error_ft"}}, "false_tracks": [{"target_id", "reports", "first_s", "last_s"}],
            "gospa": {"samples", "mean_gospa_ft", "mean_localisation_ft", "mean_missed_ft",
            "mean_false_ft"}}; null for a metric without a value.
)",
     false, run_metrics_command},
    {"verify", "ARCHIVE.json --criteria FILE [--junit OUT.xml] [--gate-ft G] [--window-s W]",
     R"(            Checks the run's metrics against the limits of a criteria file and prints one line
            per check with the measured value and its limit. Exit status 0 when every check
            passes, 1 when one fails, 2 on bad input. --junit writes the checks as JUnit XML.
            FILE: {"defaults": {"min_detection_probability", "max_first_report_delay_s",
            "max_longest_gap_s", "max_rmse_3d_ft", "max_max_error_ft", "max_false_tracks",
            "max_mean_gospa_ft"}, "targets": {"<id>": {per-target limits; null switches one
            off}}, "regression": {"<metric>": tolerance}}.
)",
     false, run_verify_command},
    {"compare", "BASE.json NEW.json [--criteria FILE] [--gate-ft G] [--window-s W]",
     R"(            Both runs' metrics side by side per target with their differences, and the
            regressions: a metric that got worse by more than the tolerance the criteria file's
            "regression" block gives for it. Exit status 0 without regressions, 1 with.
)",
     false, run_compare_command},
}};

// Shown at the end of the full usage and, in a command's own usage, when its reads_scenario_file
// is set.
constexpr const char* SCENARIO_FILE_NOTE =
    R"(FILE holds one scenario (an object with "targets") or a scenarios file (name -> scenario);
--scenario picks one of the latter, the first by default.
)";

// Appears in the full usage but not in the usage of a single command.
constexpr const char* BAD_INPUT_NOTE =
    R"(Bad input is reported on standard error with exit status 2; analyze, perf, metrics, verify and
compare report a run's files that cannot be read as the analysis windows do ("Failed to load
analysis:" or "An error occurred:" and the reason on the following lines).
)";

// Builds the full help from the command table, so a new row appears without a change here.
std::string usage() {
    std::string text =
        "Usage: rtsim <command> [options]\n       rtsim <command> --help\n       rtsim --version\n\n"
        "Radar Target Simulator command line tool.\n\nCommands:\n";
    for (const auto& command : COMMANDS) {
        std::string name = command.name;
        // Pads the name to ten characters, which with the two leading blanks puts the synopsis in
        // column twelve, level with the description lines: "perf" gets six blanks. A name longer
        // than ten characters would be cut, and one of exactly ten would run into its synopsis.
        name.resize(10, ' ');
        text += "  " + name + command.synopsis + "\n" + command.description;
    }
    return text + "\n" + SCENARIO_FILE_NOTE + BAD_INPUT_NOTE;
}

// Help for one command, from the same table row the full usage takes. The synopsis is used as it
// stands, so a second line in it keeps its indentation.
std::string command_usage(const CommandHelp& command) {
    std::string text = std::string("Usage: rtsim ") + command.name + " " + command.synopsis + "\n\n";
    // The description without the indentation it has in the list of every command.
    std::istringstream lines(command.description);
    for (std::string line; std::getline(lines, line);) {
        // For a line that is empty or all blanks find_first_not_of gives npos; the min turns that
        // into the line's size, so substr yields an empty string instead of throwing. Every
        // leading blank goes, not just twelve, so deeper indentation inside a description would be
        // lost too.
        text += line.substr(std::min(line.find_first_not_of(' '), line.size())) + "\n";
    }
    if (command.reads_scenario_file) text += std::string("\n") + SCENARIO_FILE_NOTE;
    return text;
}

std::string version_line() {
    const BuildInfo info = build_info();
    // Falls back to the plain version field when the build details are not available.
    const std::string version = info.available ? wrapper_app_version_string(info) : std::string(info.version);
    return "rtsim " + version + "\n";
}

// Looks at every argument, wherever it stands, so "perf FILE --format --help" also asks for help,
// although --help is in the place of an option's value there.
bool asks_for_help(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) { return arg == "--help" || arg == "-h"; });
}

}  // namespace

std::string terminal_safe(std::string_view text) {
    return printable_text(text);
}

std::string terminal_safe_lines(std::string_view text) {
    return printable_lines(text);
}

// Exceptions are caught only around the command's own run; the steps before it report through
// return values.
int rtsim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A call without arguments counts as bad input: the same usage text as for --help, but on the
    // error stream and with the failing status. The check must come first, because front() and
    // begin() + 1 below need at least one element.
    if (args.empty()) {
        err << usage();
        return EXIT_BAD_INPUT;
    }
    const std::string& name = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // These words are recognised only in first place; after a command name, "help" is an ordinary
    // argument.
    if (name == "--help" || name == "-h" || name == "help") {
        out << usage();
        return EXIT_OK;
    }
    if (name == "--version") {
        out << version_line();
        return EXIT_OK;
    }
    // Whatever went wrong, the one line quotes the operator's words and the files' names escaped.
    const auto report = [&](const char* what) {
        // terminal_safe, unlike terminal_safe_lines, does not keep line feeds, so a message with
        // several lines still comes out as one.
        err << "rtsim " << terminal_safe(name) << ": " << terminal_safe(what) << '\n';
        return EXIT_BAD_INPUT;
    };
    // The name must match exactly, including case; abbreviations are not accepted.
    const auto command = std::find_if(COMMANDS.begin(), COMMANDS.end(),
                                      [&](const CommandHelp& candidate) { return name == candidate.name; });
    // For "foo" the line reads: rtsim foo: unknown command 'foo' (try rtsim --help). The temporary
    // string behind c_str() lives until the full return expression ends, so report may use the
    // pointer.
    if (command == COMMANDS.end()) return report(("unknown command '" + name + "' (try rtsim --help)").c_str());
    // Tested before the command runs, so its usage can be shown even when required options are
    // missing or others are wrong.
    if (asks_for_help(rest)) {
        out << command_usage(*command);
        return EXIT_OK;
    }
    // This is where errors thrown by the commands end, such as a CliError for a missing option.
    // Anything the command wrote to the output stream before throwing stays written.
    try {
        return command->run(rest, out, err);
    } catch (const std::exception& error) {
        return report(error.what());
    }
}

}  // namespace rts::cli
