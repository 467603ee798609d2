#include "app/rtsim/rtsim.hpp"
#include "utils/logger.hpp"

#include <iostream>

int main(int argc, char** argv) {
    // Log lines go to standard error at INFO and above: a terminal wants the story, not the detail.
    // What is logged before a run sets the logging system up (reading its settings) is held for it;
    // a command that never sets it up writes what was held when it ends.
    rts::logging::root_logger().set_level(rts::logging::Level::INFO);
    const rts::logging::StartupRecordHold startup_records;
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = rts::cli::rtsim_main(args, std::cout, std::cerr);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "rtsim: cannot write to standard output\n";
        return 1;
    }
    return status;
}
