/*
 * Adapts the criteria reader, which reports failure by a return value and a text, to the commands'
 * CliError exceptions.
 */
#include "app/rtsim/criteria_file.hpp"

#include "analysis/verdict_criteria_file.hpp"
#include "app/rtsim/cli_error.hpp"

#include <string>

namespace rts::cli {

VerdictCriteria read_criteria_file(const std::filesystem::path& path) {
    VerdictCriteria criteria;
    std::string error;
    if (!read_verdict_criteria_file(path, criteria, error)) throw CliError(error);
    return criteria;
}

}  // namespace rts::cli
