/*
 * Keeps settings and scenarios in memory as ordered JSON objects, loaded from two files at
 * construction and written back by the save and delete calls. Settings are read first because that
 * file may also carry scenarios, which serve when the scenarios file yields no object. Getters
 * return copies, so a change reaches disk only through a save call. Before a settings file that
 * could not be read is overwritten, a copy of it is put aside.
 */
#include "utils/config_manager.hpp"

#include "config.hpp"
#include "utils/app_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"
#include "utils/scenario_file_writer.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.utils.config_manager");
    return instance;
}

std::int64_t system_unix_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Separates a file with nothing to lose from one whose content must be kept: only UNREADABLE makes
// load_settings arm the copy made before the next save.
enum class FileRead { ABSENT, READ, UNREADABLE };

// The file's top-level object. A missing file, or one holding nothing but blanks, is absent: there
// is nothing in it to lose. One that cannot be read, does not parse or holds anything but an
// object is unreadable, with the reason.
FileRead read_json_object(const std::filesystem::path& path, Json& object, std::string& reason) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return FileRead::ABSENT;
    std::string text;
    if (!read_input_file(path, MAX_JSON_INPUT_BYTES, text, reason)) return FileRead::UNREADABLE;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return FileRead::ABSENT;
    Json parsed;
    if (!parse_json_document(text, parsed, reason)) return FileRead::UNREADABLE;
    if (!parsed.is_object()) {
        reason = fmt::format("it holds a JSON {}, not an object", parsed.type_name());
        return FileRead::UNREADABLE;
    }
    // The output is assigned only after every check has passed, so the other two outcomes leave
    // the caller's object alone.
    object = std::move(parsed);
    return FileRead::READ;
}

std::string local_time_stamp(std::int64_t unix_time_s) {
    const auto seconds = static_cast<std::time_t>(unix_time_s);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    char text[32];
    // strftime returns the number of characters written, which becomes the string's length; a
    // four-digit year gives 15, well within the buffer.
    return std::string(text, std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &fields));
}

// Python-style list of names for the debug log: ['a', 'b'].
std::string name_list(const Json& scenarios) {
    std::string text = "[";
    for (const auto& [name, value] : scenarios.items()) {
        // The opening bracket alone has size 1, so the comma is skipped just for the first name.
        if (text.size() > 1) text += ", ";
        text += "'" + name + "'";
    }
    return text + "]";
}

}  // namespace

ConfigManager::ConfigManager(std::string filename, std::string scenarios_filename)
    : ConfigManager(application_directory(), std::move(filename), std::move(scenarios_filename)) {}

// The path operator lets an absolute file name replace the directory instead of being joined to
// it.
ConfigManager::ConfigManager(const std::filesystem::path& directory, std::string filename,
                             std::string scenarios_filename)
    : filepath_(directory / filename), scenarios_filepath_(directory / scenarios_filename) {
    load();
}

void ConfigManager::load() {
    // The inner call must run first: it fills settings_ and returns the scenarios found in the
    // settings file, or null. The debug override then reads the finished settings_.
    load_scenarios(load_settings());
    apply_debug_override();
}

Json ConfigManager::load_settings() {
    // Defaults go in before the file is read, so the early return below leaves a usable "general"
    // object.
    settings_ = Json{{"general", Json::object()}};
    unreadable_settings_.reset();
    Json file;
    std::string reason;
    const FileRead read = read_json_object(filepath_, file, reason);
    if (read == FileRead::UNREADABLE) {
        // An empty kept_as marks the copy as still to be made; the first settings save makes it.
        unreadable_settings_ = UnreadableSettingsFile{reason, std::nullopt};
        logger().warning(
            "Settings file '{}' could not be read ({}); starting with default settings. The file will be kept "
            "aside before settings are saved.",
            filepath_.string(), reason);
    }
    if (read != FileRead::READ) return nullptr;

    Json file_scenarios = nullptr;
    if (const auto found = file.find("scenarios"); found != file.end()) {
        // Scenarios are taken out before the layout is examined, or a flat file would carry them
        // into "general" as if they were a setting.
        file_scenarios = std::move(*found);
        file.erase("scenarios");
    }

    // The presence of "general" alone decides the layout, even if its value has the wrong type;
    // such a value is replaced by an empty object.
    if (file.contains("general")) {
        settings_ = std::move(file);
        if (!settings_["general"].is_object()) settings_["general"] = Json::object();
    } else {
        // An older flat file: everything is a general setting, except the debug block, which keeps
        // its place at the top so that it is still applied after the file is rewritten.
        Json debug = nullptr;
        const bool has_debug = file.contains("debug");
        if (has_debug) {
            debug = std::move(file["debug"]);
            file.erase("debug");
        }
        // A flat file such as {"a": 1, "debug": {}} becomes {"general": {"a": 1}, "debug": {}}.
        settings_ = Json{{"general", std::move(file)}};
        if (has_debug) settings_["debug"] = std::move(debug);
    }
    return file_scenarios;
}

void ConfigManager::load_scenarios(const Json& settings_file_scenarios) {
    Json stored;
    std::string ignored;
    // A scenarios file holding an empty object counts as read, so it wins over scenarios from the
    // settings file.
    if (read_json_object(scenarios_filepath_, stored, ignored) == FileRead::READ) {
        scenarios_ = std::move(stored);
    } else if (settings_file_scenarios.is_object()) {
        scenarios_ = settings_file_scenarios;
    } else {
        scenarios_ = Json::object();
    }
}

void ConfigManager::apply_debug_override() const {
    const auto found = settings_.find("debug");
    if (found == settings_.end() || !found->is_object()) return;
    try {
        DebugConfig::apply_overrides(*found);
    } catch (const std::exception&) {
        // The override is a convenience for the operator; a bad one must not stop the program.
    }
}

// Returns true when overwriting the settings file may go ahead: it was readable or absent at load,
// has already been copied, has since vanished, or is copied now. On false, the caller must not
// write.
bool ConfigManager::keep_unreadable_settings_aside(std::string& error) {
    if (!unreadable_settings_ || unreadable_settings_->kept_as) return true;
    std::error_code status;
    if (!std::filesystem::exists(filepath_, status)) {
        // An error here means the file's existence is unknown, which must not be taken for
        // absence.
        if (status) {
            error = status.message();
            return false;
        }
        // Gone since it was read: nothing left to keep.
        unreadable_settings_->kept_as = std::filesystem::path();
        return true;
    }
    const std::string stamp = local_time_stamp(unix_clock_ ? unix_clock_() : system_unix_seconds());
    // A name of its own even when an earlier copy was made within the same second.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::filesystem::path aside = filepath_;
        // The suffix follows the whole name, extension included: "a.json" becomes
        // "a.json.unreadable-" plus the stamp, and the second attempt adds "-2".
        aside += ".unreadable-" + stamp + (attempt == 1 ? "" : fmt::format("-{}", attempt));
        std::error_code copy_error;
        // With no copy options an existing destination is an error, so an earlier copy is never
        // overwritten. Copying, not renaming, keeps the original in place until the new settings
        // replace it.
        if (std::filesystem::copy_file(filepath_, aside, std::filesystem::copy_options::none, copy_error)) {
            logger().warning("Kept the unreadable settings file '{}' as '{}'.", filepath_.string(), aside.string());
            // Remembering the path makes later saves skip the copy; by then the file may hold
            // settings written by this program.
            unreadable_settings_->kept_as = aside;
            return true;
        }
        // Only a taken name is worth another attempt; other errors end the search at once.
        if (copy_error != std::errc::file_exists) {
            error = fmt::format("cannot keep it as '{}': {}", aside.string(), copy_error.message());
            return false;
        }
    }
    error = "no free name to keep it aside";
    return false;
}

void ConfigManager::write_settings() {
    std::string error;
    bool written = false;
    try {
        if (!keep_unreadable_settings_aside(error)) {
            // Writing now would destroy the only copy of what the operator had.
            fmt::print(
                "Error saving settings to {}: the unreadable file could not be kept aside ({}); it is left "
                "as it is\n",
                filepath_.string(), error);
            std::fflush(stdout);
            return;
        }
        // Erasing from a copy leaves the settings in memory unchanged while keeping scenarios out
        // of the settings file.
        Json out = settings_;
        out.erase("scenarios");
        written = write_file_atomically(filepath_, dump_indented(out), error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!written) {
        fmt::print("Error saving settings to {}: {}\n", filepath_.string(), error);
        std::fflush(stdout);
    }
}

// Callers can look up keys without checking for null, as a missing or mistyped block comes back as
// an empty object.
Json ConfigManager::get_general_settings() const {
    const auto found = settings_.find("general");
    if (found == settings_.end() || !found->is_object()) return Json::object();
    return *found;
}

// Merges data into the general settings, so keys absent from data keep their values, then writes
// the file. Objects merge one level deep: {"a": {"x": 1, "y": 2}} saved with {"a": {"y": 3}} gives
// {"a": {"x": 1, "y": 3}}. Anything nested deeper is replaced whole.
void ConfigManager::save_general_settings(const Json& data) {
    if (!data.is_object()) {
        // Replacing "general" with a non-object would lose every general setting on the next write.
        logger().error("Attempted to save general settings with non-dict data: {}", data.type_name());
        return;
    }
    Json& general = settings_["general"];
    if (!general.is_object()) {
        general = data;
    } else {
        for (const auto& [key, value] : data.items()) {
            // Looked up afresh for each key, because inserting into an ordered object can
            // invalidate earlier iterators.
            auto existing = general.find(key);
            if (value.is_object() && existing != general.end() && existing->is_object()) {
                for (const auto& [inner_key, inner_value] : value.items()) (*existing)[inner_key] = inner_value;
            } else {
                general[key] = value;
            }
        }
    }
    write_settings();
}

Json ConfigManager::get_connection_settings() const {
    const Json general = get_general_settings();
    const auto found = general.find("connection");
    if (found == general.end() || !found->is_object()) return Json::object();
    return *found;
}

// Replaces the whole connection block, unlike the merge in save_general_settings: a key missing
// from data is gone afterwards.
void ConfigManager::save_connection_settings(const Json& data) {
    Json& general = settings_["general"];
    if (!general.is_object()) general = Json::object();
    general["connection"] = data;
    write_settings();
}

// Names come in the order the scenarios object holds them, which for ordered JSON is insertion
// order.
std::vector<std::string> ConfigManager::get_scenario_names() const {
    std::vector<std::string> names;
    names.reserve(scenarios_.size());
    for (const auto& [name, value] : scenarios_.items()) names.push_back(name);
    return names;
}

std::optional<Json> ConfigManager::get_scenario(const std::string& name) const {
    const auto found = scenarios_.find(name);
    if (found == scenarios_.end()) return std::nullopt;
    return *found;
}

void ConfigManager::save_scenario(const std::string& name, const Json& data) {
    if (!data.is_object()) {
        logger().error("Attempted to save scenario '{}' with non-dict data: {}", name, data.type_name());
        return;
    }
    try {
        // An existing scenario is replaced whole and keeps its place in the order; a new one goes
        // to the end.
        scenarios_[name] = data;
        logger().info("Saving scenario '{}' (total scenarios after save: {})", name, scenarios_.size());
        logger().debug("Scenario keys: {}", name_list(scenarios_));
        // At least the scenario just stored is present, so this save has no need to allow an empty
        // set.
        save_scenarios(false);
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Failed to save scenario '{}'", name);
    }
}

void ConfigManager::delete_scenario(const std::string& name) {
    // An unknown name returns before any write, leaving the file untouched.
    if (!scenarios_.contains(name)) return;
    try {
        scenarios_.erase(name);
        // Deleting the last scenario legitimately leaves an empty set, so the writer is told to
        // accept one.
        save_scenarios(true);
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Failed to delete scenario '{}'", name);
    }
}

bool ConfigManager::save_scenarios(bool allow_empty) {
    ScenarioWriteOptions options;
    options.allow_empty = allow_empty;
    // The injected clock, when set, replaces the system clock here as it does for the stamp of a
    // kept settings file.
    options.unix_time_s = unix_clock_ ? unix_clock_() : system_unix_seconds();
    return write_scenarios_file(scenarios_filepath_, scenarios_, options);
}

}  // namespace rts
