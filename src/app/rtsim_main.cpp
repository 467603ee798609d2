#include "rtsim/rtsim.hpp"

#include <iostream>

int main(int argc, char** argv) {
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
