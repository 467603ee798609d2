#pragma once

// The logger levels the operator saved with the logger levels panel, applied once at start-up.
// Two places hold them: "logger_prefs.json" beside the settings file, which the panel writes and
// which wins whenever it exists, and the `logger_panel` block of the general settings.
//
// The panel keeps two keys in the file, `saved_levels` (logger name -> level name) and
// `last_selected`; any other key found there is written back unchanged.

#include "utils/logger.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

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

// "logger_prefs.json" in the folder of the store's settings file, or in the working folder
// without a store.
std::filesystem::path logger_prefs_path(const ConfigManager* store);

// `general_settings`.`logger_panel`.`saved_levels` when both are objects, else an empty object.
nlohmann::ordered_json logger_panel_saved_levels(const nlohmann::ordered_json& general_settings);

// The whole file as an object: one that cannot be read, or whose content is not an object, counts
// as empty; a `saved_levels` that is not an object counts as an empty one. Never throws.
nlohmann::ordered_json read_logger_prefs(const std::filesystem::path& prefs_path);
// Replaces the file with `prefs`, indented by 4, so a reader never sees half of it. False (and
// logged) when it could not be written.
bool write_logger_prefs(const std::filesystem::path& prefs_path, const nlohmann::ordered_json& prefs);

// Records `level` for `name` and makes `name` the last selected logger. False when the file could
// not be written.
bool save_logger_level(const std::filesystem::path& prefs_path, const std::string& name, Level level);
// Forgets the level saved for `name` (and `last_selected` when it is `name`). The file is written
// only when it held a level for `name`; false when that write failed.
bool forget_logger_level(const std::filesystem::path& prefs_path, const std::string& name);
// Makes `name` the last selected logger; false when the file could not be written.
bool save_last_selected_logger(const std::filesystem::path& prefs_path, const std::string& name);

}  // namespace rts::logging
