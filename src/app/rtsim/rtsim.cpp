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

FILE holds one scenario (an object with "targets") or a scenarios file (name -> scenario);
--scenario picks one of the latter, the first by default.
Bad input is reported on standard error with exit status 2.
)";

}  // namespace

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
