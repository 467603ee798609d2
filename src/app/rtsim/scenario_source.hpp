#pragma once

#include "core/model/scenario.hpp"

#include <iosfwd>
#include <optional>
#include <string>

namespace rts::cli {

// Reads the scenario a command works on. The file holds either one scenario mapping (an object
// with "targets") or a scenarios file (scenario name -> mapping), from which `scenario_name`
// picks one, the first when not given. Targets that cannot be read are reported on `warnings`.
// Throws CliError for a missing or unreadable file, invalid JSON or an unknown scenario.
Scenario load_scenario(const std::string& path, const std::optional<std::string>& scenario_name,
                       std::ostream& warnings);

}  // namespace rts::cli
