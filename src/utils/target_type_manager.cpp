/*
 * Keeps a library of named JSON records in memory and mirrors it to one file. Construction loads
 * the file or creates it from the defaults; after that, lookups use memory alone, and each save or
 * effective delete rewrites the whole file. The in-memory value is always a JSON object, which the
 * lookups by name rely on.
 */
#include "utils/target_type_manager.hpp"

#include "utils/atomic_file.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Only real JSON numbers count: a record holding the string "5" yields 0.0.
double number_or_zero(const Json& record, const char* key) {
    if (!record.is_object()) return 0.0;
    const auto found = record.find(key);
    return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

}  // namespace

TargetTypeManager::TargetTypeManager(const std::filesystem::path& directory) : path_(directory / DEFAULT_FILENAME) {
    load();
}

// A braced list whose elements are all pairs starting with a string becomes a JSON object, not an
// array; an entry of another shape would change that.
Json TargetTypeManager::default_library() {
    return Json{
        {"F-16", {{"rcs", 5.0}, {"amplitude", 100.0}, {"notes", "Fighter jet"}}},
        {"B-747", {{"rcs", 100.0}, {"amplitude", 500.0}, {"notes", "Commercial airliner"}}},
        {"Generic Missile", {{"rcs", 0.5}, {"amplitude", 50.0}, {"notes", "Small, fast target"}}},
    };
}

// Defaults are written only when the file is known to be absent. One that exists but cannot be
// read, or does not hold an object, leaves the library empty and is not replaced here.
void TargetTypeManager::load() {
    types_ = Json::object();
    std::error_code status_error;
    const bool exists = std::filesystem::exists(path_, status_error);
    if (status_error) return;  // cannot even tell: leave whatever is there alone
    if (!exists) {
        types_ = default_library();
        write();
        return;
    }
    Json parsed;
    std::string error;
    if (!read_json_file(path_, MAX_JSON_INPUT_BYTES, parsed, error)) return;
    if (parsed.is_object()) types_ = std::move(parsed);
}

// Failures, including exceptions while the JSON is turned into text, are printed and not passed
// on, so the change stays in memory even when the disk refused it.
void TargetTypeManager::write() const {
    std::string error;
    bool written = false;
    try {
        written = write_file_atomically(path_, dump_indented(types_), error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!written) {
        fmt::print("Error saving target types to {}: {}\n", path_.string(), error);
        std::fflush(stdout);
    }
}

std::vector<std::string> TargetTypeManager::get_target_type_names() const {
    std::vector<std::string> names;
    names.reserve(types_.size());
    for (const auto& [name, record] : types_.items()) names.push_back(name);
    // std::string compares bytes as unsigned: capitals before small letters, UTF-8 after ASCII.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Json> TargetTypeManager::get_target_type(const std::string& name) const {
    const auto found = types_.find(name);
    if (found == types_.end()) return std::nullopt;
    return *found;
}

void TargetTypeManager::save_target_type(const std::string& name, const Json& data) {
    if (name.empty()) throw std::invalid_argument("Target type name cannot be empty.");
    // An existing record is replaced whole, not merged, and keeps its place in the order; a new
    // name goes to the end.
    types_[name] = data;
    write();
}

void TargetTypeManager::delete_target_type(const std::string& name) {
    // An unknown name returns early and causes no write.
    if (!types_.contains(name)) return;
    types_.erase(name);
    write();
}

double target_type_rcs(const Json& record) {
    return number_or_zero(record, "rcs");
}

double target_type_amplitude(const Json& record) {
    return number_or_zero(record, "amplitude");
}

std::string target_type_notes(const Json& record) {
    if (!record.is_object()) return {};
    const auto found = record.find("notes");
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace rts
