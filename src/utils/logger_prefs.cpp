/*
 * Start-up levels flow one way: the overloads without explicit settings find a store, then its
 * paths and settings, and end in the two-argument one, which reads one source and sets the levels
 * on the loggers. Panel changes flow the other way, each reading the whole file, altering a key or
 * two in memory and replacing the file through write_logger_prefs. Nothing is cached between
 * calls, so each call sees the file as it is then. Reads turn bad content into empty objects,
 * while failed writes are logged and returned as false.
 */
#include "utils/logger_prefs.hpp"

#include "utils/atomic_file.hpp"
#include "utils/config_manager.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"

#include <system_error>

namespace rts::logging {

namespace {

// Returns a copy, so the result can be assigned back over the very value it was made from.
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

// Looked up on the first call and then kept, which is sound because loggers live as long as the
// process.
Logger& prefs_logger() {
    static Logger& instance = get_logger("target_simulator.utils.logger");
    return instance;
}

// The file as read, with `saved_levels` made an object, for a change and a write back.
nlohmann::ordered_json prefs_for_change(const std::filesystem::path& prefs_path) {
    nlohmann::ordered_json prefs = read_logger_prefs(prefs_path);
    // Indexing a missing key inserts null, which object_or_empty turns into {}; callers can then
    // index or erase by name without a type error.
    prefs["saved_levels"] = object_or_empty(prefs["saved_levels"]);
    return prefs;
}

}  // namespace

nlohmann::ordered_json logger_panel_saved_levels(const nlohmann::ordered_json& general_settings) {
    if (!general_settings.is_object()) return nlohmann::ordered_json::object();
    const auto panel = general_settings.find("logger_panel");
    if (panel == general_settings.end() || !panel->is_object()) return nlohmann::ordered_json::object();
    const auto levels = panel->find("saved_levels");
    return levels == panel->end() ? nlohmann::ordered_json::object() : object_or_empty(*levels);
}

nlohmann::ordered_json read_saved_logger_levels(const std::filesystem::path& prefs_path,
                                                const nlohmann::ordered_json& general_settings) {
    try {
        std::error_code error;
        // With the error code, a failed existence check does not throw but counts as no file, so
        // the general settings are used.
        if (std::filesystem::exists(prefs_path, error)) return saved_levels_from_file(prefs_path);
        return logger_panel_saved_levels(general_settings);
    } catch (...) {
        return nlohmann::ordered_json::object();
    }
}

void apply_saved_logger_levels(const std::filesystem::path& prefs_path,
                               const nlohmann::ordered_json& general_settings) {
    try {
        const auto levels = read_saved_logger_levels(prefs_path, general_settings);
        // `levels` has to be a named local: items() only refers to the object and would outlive a
        // temporary.
        for (const auto& [name, level_text] : levels.items()) {
            if (!level_text.is_string()) continue;
            const auto level = level_from_name(level_text.get_ref<const std::string&>());
            // A logger nobody has asked for yet is created here, so its saved level is already in
            // place when code first gets it.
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

std::filesystem::path logger_prefs_path(const ConfigManager* store) {
    if (store != nullptr) return store->filepath().parent_path() / LOGGER_PREFS_FILENAME;
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    // If the working folder cannot be determined, the path stays relative: "./logger_prefs.json".
    return (error ? std::filesystem::path(".") : working) / LOGGER_PREFS_FILENAME;
}

nlohmann::ordered_json read_logger_prefs(const std::filesystem::path& prefs_path) {
    try {
        nlohmann::ordered_json content;
        std::string error;
        if (!read_json_file(prefs_path, MAX_JSON_INPUT_BYTES, content, error) || !content.is_object()) {
            return nlohmann::ordered_json::object();
        }
        const auto levels = content.find("saved_levels");
        if (levels != content.end() && !levels->is_object()) *levels = nlohmann::ordered_json::object();
        return content;
    } catch (...) {
        return nlohmann::ordered_json::object();
    }
}

bool write_logger_prefs(const std::filesystem::path& prefs_path, const nlohmann::ordered_json& prefs) {
    std::string error;
    try {
        if (write_file_atomically(prefs_path, dump_indented(prefs), error)) return true;
    } catch (const std::exception& failure) {
        // Exceptions and plain write failures both end up in `error`, so the one warning below
        // covers either.
        error = failure.what();
    }
    prefs_logger().warning("Could not write the logger preferences {}: {}", prefs_path.string(), error);
    return false;
}

bool save_logger_level(const std::filesystem::path& prefs_path, const std::string& name, Level level) {
    nlohmann::ordered_json prefs = prefs_for_change(prefs_path);
    prefs["saved_levels"][name] = level_name(level);
    prefs["last_selected"] = name;
    return write_logger_prefs(prefs_path, prefs);
}

bool forget_logger_level(const std::filesystem::path& prefs_path, const std::string& name) {
    nlohmann::ordered_json prefs = prefs_for_change(prefs_path);
    // Nothing saved under this name counts as success, and `last_selected` then stays even if it
    // is `name`.
    if (prefs["saved_levels"].erase(name) == 0) return true;
    const auto last = prefs.find("last_selected");
    // The type test comes first because get_ref throws on a value that is not a string. With {"A":
    // "DEBUG"} saved and "A" last selected, forgetting "A" leaves `saved_levels` as {} and no
    // `last_selected`.
    if (last != prefs.end() && last->is_string() && last->get_ref<const std::string&>() == name) prefs.erase(last);
    return write_logger_prefs(prefs_path, prefs);
}

bool save_last_selected_logger(const std::filesystem::path& prefs_path, const std::string& name) {
    // The levels are not touched here, so a file without `saved_levels` does not gain an empty
    // one.
    nlohmann::ordered_json prefs = read_logger_prefs(prefs_path);
    prefs["last_selected"] = name;
    return write_logger_prefs(prefs_path, prefs);
}

}  // namespace rts::logging
