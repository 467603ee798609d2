#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace rts::cli {

// The command line tool: `args` without the program name. Returns the exit status; bad input is
// one line on `err` and status 2. "--help" or "-h" after a command prints that command's usage,
// "--version" the build's version, both with status 0.
int rtsim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The subcommands, with their own options (after the subcommand's name).
int run_path_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_commands_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_analyze_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_perf_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_metrics_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_compare_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Text read from a file or given on the command line, fit for a terminal: control characters
// (which could move the cursor or recolour the screen) are written as "\xHH" escapes.
std::string terminal_safe(std::string_view text);
// The same for a text of several lines, whose line feeds stay.
std::string terminal_safe_lines(std::string_view text);

}  // namespace rts::cli
