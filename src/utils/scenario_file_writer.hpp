#pragma once

// The careful write of "scenarios.json": the file is the operator's only copy of hand-built
// scenarios, so every write keeps rotating backups and a pre-write copy, goes through a validated
// temporary file and refuses a sudden shrink to one empty entry (the classic symptom of a bug that
// wipes the in-memory set) before the atomic rename.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>

namespace rts {

struct ScenarioWriteOptions {
    // An empty set is normally never written (it would overwrite every stored scenario); only an
    // explicit delete of the last scenario asks for it, so that the deletion survives a restart.
    bool allow_empty = false;
    // Names the pre-write copy and the suspect file.
    std::int64_t unix_time_s = 0;
};

// Derived names, all formed from the scenarios file's full path.
std::filesystem::path scenario_backup_path(const std::filesystem::path& scenarios_path, int generation);
std::filesystem::path scenario_prewrite_path(const std::filesystem::path& scenarios_path, std::int64_t unix_time_s);
std::filesystem::path scenario_suspect_path(const std::filesystem::path& scenarios_path, std::int64_t unix_time_s);

// Writes `scenarios` (the whole scenarios object) over `path`. Returns true when the file was
// replaced; every refusal and failure is logged and reported only as false.
bool write_scenarios_file(const std::filesystem::path& path, const nlohmann::ordered_json& scenarios,
                          const ScenarioWriteOptions& options);

}  // namespace rts
