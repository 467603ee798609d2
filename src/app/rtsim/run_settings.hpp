#pragma once

// Where `rtsim run` takes its target link from: the settings file named on the command line (the
// application's own "settings.json" form), or the radar on this machine when none is named.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace rts {
class ConfigManager;
}

namespace rts::cli {

struct RunSettings {
    // None without a settings file.
    std::shared_ptr<ConfigManager> store;
    // general -> connection of the file, or the default link.
    nlohmann::ordered_json connection;
};

// Throws CliError, as one line, when the file is missing, cannot be read (not JSON, not an
// object, too large) or gives no usable target link.
RunSettings read_run_settings(const std::optional<std::string>& settings_file);

// Why `connection` gives no target link a run could use; none when it gives one. Checks what the
// links need to be created (a known type and its block with the members that link requires); a
// link that then fails to connect is the start's business.
std::optional<std::string> target_link_problem(const nlohmann::ordered_json& connection);

}  // namespace rts::cli
