#include "utils/config_manager.hpp"

#include "config.hpp"
#include "utils/app_paths.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"
#include "utils/scenario_file_writer.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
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

// The file's top-level object; null when the file is missing, unreadable, damaged or not an object.
Json read_json_object(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return nullptr;
    std::string text;
    std::string error;
    if (!read_text_file(path, text, error)) return nullptr;
    auto parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object()) return nullptr;
    return parsed;
}

// Python-style list of names for the debug log: ['a', 'b'].
std::string name_list(const Json& scenarios) {
    std::string text = "[";
    for (const auto& [name, value] : scenarios.items()) {
        if (text.size() > 1) text += ", ";
        text += "'" + name + "'";
    }
    return text + "]";
}

}  // namespace

ConfigManager::ConfigManager(std::string filename, std::string scenarios_filename)
    : ConfigManager(application_directory(), std::move(filename), std::move(scenarios_filename)) {}

ConfigManager::ConfigManager(const std::filesystem::path& directory, std::string filename,
                             std::string scenarios_filename)
    : filepath_(directory / filename), scenarios_filepath_(directory / scenarios_filename) {
    load();
}

void ConfigManager::load() {
    load_scenarios(load_settings());
    apply_debug_override();
}

Json ConfigManager::load_settings() {
    settings_ = Json{{"general", Json::object()}};
    Json file = read_json_object(filepath_);
    if (file.is_null()) return nullptr;

    Json file_scenarios = nullptr;
    if (const auto found = file.find("scenarios"); found != file.end()) {
        file_scenarios = std::move(*found);
        file.erase("scenarios");
    }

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
        settings_ = Json{{"general", std::move(file)}};
        if (has_debug) settings_["debug"] = std::move(debug);
    }
    return file_scenarios;
}

void ConfigManager::load_scenarios(const Json& settings_file_scenarios) {
    Json stored = read_json_object(scenarios_filepath_);
    if (stored.is_object()) {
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

void ConfigManager::write_settings() {
    std::string error;
    bool written = false;
    try {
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

Json ConfigManager::get_general_settings() const {
    const auto found = settings_.find("general");
    if (found == settings_.end() || !found->is_object()) return Json::object();
    return *found;
}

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

void ConfigManager::save_connection_settings(const Json& data) {
    Json& general = settings_["general"];
    if (!general.is_object()) general = Json::object();
    general["connection"] = data;
    write_settings();
}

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
        scenarios_[name] = data;
        logger().info("Saving scenario '{}' (total scenarios after save: {})", name, scenarios_.size());
        logger().debug("Scenario keys: {}", name_list(scenarios_));
        save_scenarios(false);
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Failed to save scenario '{}'", name);
    }
}

void ConfigManager::delete_scenario(const std::string& name) {
    if (!scenarios_.contains(name)) return;
    try {
        scenarios_.erase(name);
        save_scenarios(true);
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Failed to delete scenario '{}'", name);
    }
}

bool ConfigManager::save_scenarios(bool allow_empty) {
    ScenarioWriteOptions options;
    options.allow_empty = allow_empty;
    options.unix_time_s = unix_clock_ ? unix_clock_() : system_unix_seconds();
    return write_scenarios_file(scenarios_filepath_, scenarios_, options);
}

}  // namespace rts
