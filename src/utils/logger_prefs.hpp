#pragma once

// The logger levels the operator saved with the logger levels panel, applied once at start-up.
// Two places hold them: "logger_prefs.json" beside the settings file, which the panel writes and
// which wins whenever it exists, and the `logger_panel` block of the general settings.

#include <nlohmann/json.hpp>

#include <filesystem>

namespace rts {
class ConfigManager;
}

namespace rts::logging {

inline constexpr const char* LOGGER_PREFS_FILENAME = "logger_prefs.json";

// The saved levels in force (an object of logger name -> level name, possibly empty): the prefs
// file's `saved_levels` when the file exists (an unreadable file gives none and the settings are
// not consulted), otherwise `general_settings`.`logger_panel`.`saved_levels`. Never throws.
nlohmann::ordered_json read_saved_logger_levels(const std::filesystem::path& prefs_path,
                                                const nlohmann::ordered_json& general_settings);

// Sets each saved level as the logger's own level, in file order; unknown level names are skipped.
// Never throws; levels set before a failure stay set.
void apply_saved_logger_levels(const std::filesystem::path& prefs_path, const nlohmann::ordered_json& general_settings);
// The prefs file beside the store's settings file, and the store's general settings.
void apply_saved_logger_levels(const ConfigManager& store);
// Opens the application's configuration store; nothing when that fails.
void apply_saved_logger_levels();

}  // namespace rts::logging
