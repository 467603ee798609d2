#pragma once

#include <stdexcept>
#include <string>

namespace rts::cli {

// Bad input from the command line or a file it names: reported as one line, exit status 2.
class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_INPUT = 2;
// A run that went through but whose result could not be kept.
constexpr int EXIT_RUN_FAILED = 1;

}  // namespace rts::cli
