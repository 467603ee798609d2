#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace rts::cli {

// The command line tool: `args` without the program name. Returns the exit status; bad input is
// one line on `err` and status 2.
int rtsim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The subcommands, with their own options (after the subcommand's name).
int run_path_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_commands_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rts::cli
