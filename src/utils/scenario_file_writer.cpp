/*
 * Saves the scenarios object in stages, so that a failure before the final rename leaves the
 * stored file as it was. Backups come first, then a temporary file is written, read back and
 * compared with the file still on disk, and only then moved into place. The comparison depends on
 * that order: the old file must still be at its path when its entries are counted. Backup failures
 * do not stop a save, while a failed write, validation or rename does.
 */
#include "utils/scenario_file_writer.hpp"

#include "config.hpp"
#include "utils/atomic_file.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace rts {

namespace {

// Generation 1 is the newest backup and this number the oldest one kept.
constexpr int BACKUP_GENERATIONS = 5;

logging::Logger& logger() {
    static logging::Logger& logger = logging::get_logger("target_simulator.utils.config_manager");
    return logger;
}

// The error_code overload keeps a failed status query from throwing; such a path counts as absent.
bool path_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Appends to the whole name rather than replacing the extension: "scenarios.json" with ".bak1"
// gives "scenarios.json.bak1".
std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix) {
    auto result = path;
    result += suffix;
    return result;
}

// Entries of the file now on disk; a file that cannot be read or parsed counts as holding none.
std::size_t existing_entry_count(const std::filesystem::path& path) {
    nlohmann::ordered_json existing;
    std::string error;
    if (!read_json_file(path, MAX_JSON_INPUT_BYTES, existing, error)) return 0;
    return existing.is_object() ? existing.size() : 0;
}

// Runs from the oldest down, 4 to 5, then 3 to 4, until 1 is free; counting upwards would
// overwrite each backup before it had moved on. The live file is copied, not renamed, so it stays
// in place while the new content is prepared.
void rotate_backups(const std::filesystem::path& path) {
    std::error_code ignored;
    for (int generation = BACKUP_GENERATIONS - 1; generation >= 1; --generation) {
        const auto older = scenario_backup_path(path, generation);
        if (path_exists(older)) std::filesystem::rename(older, scenario_backup_path(path, generation + 1), ignored);
    }
    std::filesystem::copy_file(path, scenario_backup_path(path, 1), std::filesystem::copy_options::overwrite_existing,
                               ignored);
}

void make_prewrite_copy(const std::filesystem::path& path, std::int64_t unix_time_s) {
    const auto copy = scenario_prewrite_path(path, unix_time_s);
    std::error_code error;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        logger().debug("Pre-write backup failed, continuing");
    } else {
        logger().debug("Created pre-write backup: {}", copy.string());
    }
}

// Reads the temporary file back, as the rename must never put anything but a scenarios object in
// place. False (temporary file removed) when it does not hold one.
bool validate_temporary(const std::filesystem::path& temporary, nlohmann::ordered_json& written) {
    try {
        std::string text;
        std::string error;
        // Thrown so that an unreadable file and a parse error share the handler below.
        if (!read_text_file(temporary, text, error)) throw std::runtime_error(error);
        written = nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Failed to validate temporary scenarios file: {}", e.what());
        remove_file_quietly(temporary);
        return false;
    }
    if (!written.is_object()) {
        logger().error("Temporary scenarios file did not contain a JSON object; aborting write");
        remove_file_quietly(temporary);
        return false;
    }
    return true;
}

// Judges only a drop from several entries to at most one. With 5 entries on disk, a new set of one
// empty entry is a wipe, while one filled entry passes. A new set with no entries at all skips the
// loop and passes too, which lets an explicit delete of the last scenario through.
bool looks_like_a_wipe(std::size_t existing_count, const nlohmann::ordered_json& written) {
    if (existing_count <= 1 || written.size() > 1) return false;
    for (const auto& [name, value] : written.items()) {
        // A wiped scenario is an entry that holds nothing.
        if (!json_truthy(value)) return true;
    }
    return false;
}

bool finalize(const std::filesystem::path& temporary, const std::filesystem::path& path) {
    std::string error;
    if (rename_over(temporary, path, error)) {
        logger().info("Saved scenarios to {} (atomic)", path.string());
        return true;
    }
    // Some systems (and a folder squatting on the name) refuse a rename over an existing entry.
    std::error_code removal;
    // Needed only after a refused rename. If nothing is at the path, the error code stays clear
    // and the rename is simply tried once more; a folder that still has contents cannot be removed
    // and ends in the error below.
    if (path_exists(path)) std::filesystem::remove(path, removal);
    if (removal) {
        error = fmt::format("cannot remove '{}': {}", path.string(), removal.message());
    } else if (rename_over(temporary, path, error)) {
        logger().info("Saved scenarios to {} (rename fallback)", path.string());
        return true;
    }
    // The temporary file stays: once the old file is gone it holds the only copy on disk.
    logger().error("Error finalizing scenarios write to {}: {}", path.string(), error);
    return false;
}

}  // namespace

std::filesystem::path scenario_backup_path(const std::filesystem::path& scenarios_path, int generation) {
    return with_suffix(scenarios_path, ".bak" + std::to_string(generation));
}

std::filesystem::path scenario_prewrite_path(const std::filesystem::path& scenarios_path, std::int64_t unix_time_s) {
    return with_suffix(scenarios_path, ".prewrite." + std::to_string(unix_time_s) + ".bak");
}

std::filesystem::path scenario_suspect_path(const std::filesystem::path& scenarios_path, std::int64_t unix_time_s) {
    return with_suffix(scenarios_path, ".suspect." + std::to_string(unix_time_s) + ".json");
}

bool write_scenarios_file(const std::filesystem::path& path, const nlohmann::ordered_json& scenarios,
                          const ScenarioWriteOptions& options) {
    const bool exists = path_exists(path);
    // Comes before any backup work, so skipped saves do not push older generations out of the
    // rotation. A null value also counts as empty here.
    if (scenarios.empty() && !options.allow_empty) {
        if (exists) {
            logger().info("Skipping saving scenarios: in-memory scenarios empty and '{}' exists", path.string());
        } else {
            logger().info("No scenarios to save and '{}' does not exist; skipping write", path.string());
        }
        return false;
    }

    if (exists) {
        rotate_backups(path);
        make_prewrite_copy(path, options.unix_time_s);
    }

    const auto temporary = temporary_path_for(path);
    std::string error;
    // The new content goes to the temporary path first, so a failure here costs only that file.
    if (!write_file_synced(temporary, dump_indented(scenarios), error)) {
        remove_file_quietly(temporary);
        logger().error("Error saving scenarios to {}: {}", path.string(), error);
        return false;
    }

    nlohmann::ordered_json written;
    if (!validate_temporary(temporary, written)) return false;

    if (exists) {
        // The rotation only copied this file, so it still holds the previous set.
        const auto existing_count = existing_entry_count(path);
        if (looks_like_a_wipe(existing_count, written)) {
            const auto suspect = scenario_suspect_path(path, options.unix_time_s);
            std::error_code ignored;
            // Keeps the refused content for inspection under its own name; the stored file is not
            // touched.
            std::filesystem::copy_file(temporary, suspect, std::filesystem::copy_options::overwrite_existing, ignored);
            logger().error(
                "New scenarios content looks suspicious (existing had {} entries, new has {}); wrote suspect file {} "
                "and skipped overwrite",
                existing_count, written.size(), suspect.string());
            remove_file_quietly(temporary);
            return false;
        }
    }

    return finalize(temporary, path);
}

}  // namespace rts
