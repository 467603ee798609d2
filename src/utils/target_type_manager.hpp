#pragma once

// The library of named target types (radar cross-section and amplitude presets) in
// "target_types.json" in the folder the caller names: the folder of the settings and scenarios, so
// that a settings folder chosen at start moves the library with them. Every change is written
// through at once.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rts {

class TargetTypeManager {
public:
    static constexpr const char* DEFAULT_FILENAME = "target_types.json";

    // The library file "target_types.json" in `directory`.
    explicit TargetTypeManager(const std::filesystem::path& directory);

    const std::filesystem::path& path() const { return path_; }

    // Name -> record, in file order.
    nlohmann::ordered_json get_all_target_types() const { return types_; }
    // Names in ascending order of their characters (capitals before small letters).
    std::vector<std::string> get_target_type_names() const;
    std::optional<nlohmann::ordered_json> get_target_type(const std::string& name) const;
    // Throws std::invalid_argument("Target type name cannot be empty.") for an empty name.
    void save_target_type(const std::string& name, const nlohmann::ordered_json& data);
    void delete_target_type(const std::string& name);

    static nlohmann::ordered_json default_library();

private:
    void load();
    void write() const;

    std::filesystem::path path_;
    nlohmann::ordered_json types_ = nlohmann::ordered_json::object();
};

// Readers of a record take these with 0.0 / "" when missing or of the wrong type.
double target_type_rcs(const nlohmann::ordered_json& record);
double target_type_amplitude(const nlohmann::ordered_json& record);
std::string target_type_notes(const nlohmann::ordered_json& record);

}  // namespace rts
