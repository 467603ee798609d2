#include "utils/logger_prefs.hpp"

#include "utils/config_manager.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"

#include <system_error>

namespace rts::logging {

namespace {

nlohmann::ordered_json object_or_empty(const nlohmann::ordered_json& value) {
    return value.is_object() ? value : nlohmann::ordered_json::object();
}

nlohmann::ordered_json saved_levels_from_file(const std::filesystem::path& prefs_path) {
    nlohmann::ordered_json content;
    std::string error;
    if (!read_json_file(prefs_path, MAX_JSON_INPUT_BYTES, content, error) || !content.is_object()) {
        return nlohmann::ordered_json::object();
    }
    const auto found = content.find("saved_levels");
    return found == content.end() ? nlohmann::ordered_json::object() : object_or_empty(*found);
}

nlohmann::ordered_json saved_levels_from_settings(const nlohmann::ordered_json& general_settings) {
    if (!general_settings.is_object()) return nlohmann::ordered_json::object();
    const auto panel = general_settings.find("logger_panel");
    if (panel == general_settings.end() || !panel->is_object()) return nlohmann::ordered_json::object();
    const auto levels = panel->find("saved_levels");
    return levels == panel->end() ? nlohmann::ordered_json::object() : object_or_empty(*levels);
}

}  // namespace

nlohmann::ordered_json read_saved_logger_levels(const std::filesystem::path& prefs_path,
                                                const nlohmann::ordered_json& general_settings) {
    try {
        std::error_code error;
        if (std::filesystem::exists(prefs_path, error)) return saved_levels_from_file(prefs_path);
        return saved_levels_from_settings(general_settings);
    } catch (...) {
        return nlohmann::ordered_json::object();
    }
}

void apply_saved_logger_levels(const std::filesystem::path& prefs_path,
                               const nlohmann::ordered_json& general_settings) {
    try {
        const auto levels = read_saved_logger_levels(prefs_path, general_settings);
        for (const auto& [name, level_text] : levels.items()) {
            if (!level_text.is_string()) continue;
            const auto level = level_from_name(level_text.get_ref<const std::string&>());
            if (level) get_logger(name).set_level(*level);
        }
    } catch (...) {
        // Start-up goes on with the levels set so far.
    }
}

void apply_saved_logger_levels(const ConfigManager& store) {
    try {
        apply_saved_logger_levels(store.filepath().parent_path() / LOGGER_PREFS_FILENAME, store.get_general_settings());
    } catch (...) {
        // A store that cannot be read leaves the levels as they are.
    }
}

void apply_saved_logger_levels() {
    try {
        const ConfigManager store;
        apply_saved_logger_levels(store);
    } catch (...) {
        // No store, no saved levels.
    }
}

}  // namespace rts::logging
