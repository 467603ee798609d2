#pragma once

#include "analysis/verdict_criteria.hpp"

#include <filesystem>

namespace rts::cli {

// The criteria of a file named on the command line; a file that cannot be read, is not JSON or
// holds a mistake is a CliError naming the file and what is wrong.
VerdictCriteria read_criteria_file(const std::filesystem::path& path);

}  // namespace rts::cli
