#pragma once

// The operator's settings ("settings.json") and stored scenarios ("scenarios.json") beside the
// executable. Read once on construction, written back on every change: settings through a
// temporary file and an atomic rename, scenarios through rotating backups, a pre-write copy, a
// validated temporary file, a guard against a sudden shrink and an atomic rename
// (scenario_file_writer). A settings file that cannot be read is never written over: it is copied
// aside before the first write. Single-threaded: the GUI thread owns it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rts {

// A "settings.json" that exists but could not be read (damaged, not an object, too large, not
// readable): the store starts with empty settings, and keeps the file aside as
// "settings.json.unreadable-<YYYYmmdd_HHMMSS>" before it writes settings for the first time.
struct UnreadableSettingsFile {
    std::string reason;
    // Set once dealt with: the copy's path, or an empty path when the file was gone by then.
    std::optional<std::filesystem::path> kept_as;
};

class ConfigManager {
public:
    static constexpr int SCENARIO_BACKUP_GENERATIONS = 5;

    // Files in the application directory.
    explicit ConfigManager(std::string filename = "settings.json", std::string scenarios_filename = "scenarios.json");
    // Files in `directory` (tests, tools that keep their files elsewhere).
    ConfigManager(const std::filesystem::path& directory, std::string filename, std::string scenarios_filename);

    const std::filesystem::path& filepath() const { return filepath_; }
    const std::filesystem::path& scenarios_filepath() const { return scenarios_filepath_; }

    // The "general" object (empty object when missing); callers may change the copy and pass it back.
    nlohmann::ordered_json get_general_settings() const;
    // Merges `data` one level deep into "general" and writes "settings.json".
    void save_general_settings(const nlohmann::ordered_json& data);
    // "general" -> "connection", empty object when missing.
    nlohmann::ordered_json get_connection_settings() const;
    // Replaces "general" -> "connection" as a whole and writes "settings.json".
    void save_connection_settings(const nlohmann::ordered_json& data);

    std::vector<std::string> get_scenario_names() const;
    std::optional<nlohmann::ordered_json> get_scenario(const std::string& name) const;
    void save_scenario(const std::string& name, const nlohmann::ordered_json& data);
    void delete_scenario(const std::string& name);

    // The settings object as held in memory (without any "scenarios" member of the file).
    const nlohmann::ordered_json& settings() const { return settings_; }

    // Why "settings.json" could not be read on construction; none when it was read or is absent.
    const std::optional<UnreadableSettingsFile>& unreadable_settings() const { return unreadable_settings_; }

    // Unix seconds that name pre-write copies and suspect files; tests make saves a second apart
    // without sleeping.
    void set_unix_clock_for_testing(std::function<std::int64_t()> clock) { unix_clock_ = std::move(clock); }

private:
    void load();
    // Returns the "scenarios" member of the file (null when none), which only serves as a fallback.
    nlohmann::ordered_json load_settings();
    void load_scenarios(const nlohmann::ordered_json& settings_file_scenarios);
    void apply_debug_override() const;
    void write_settings();
    // Copies an unreadable settings file aside, once; false when it is still in the way.
    bool keep_unreadable_settings_aside(std::string& error);
    // Returns true when "scenarios.json" was replaced. `allow_empty` is only for an explicit delete
    // of the last scenario, which must stay deleted.
    bool save_scenarios(bool allow_empty);

    std::filesystem::path filepath_;
    std::filesystem::path scenarios_filepath_;
    nlohmann::ordered_json settings_ = nlohmann::ordered_json::object();
    nlohmann::ordered_json scenarios_ = nlohmann::ordered_json::object();
    std::function<std::int64_t()> unix_clock_;
    std::optional<UnreadableSettingsFile> unreadable_settings_;
};

}  // namespace rts
