/*
 * Holds the fixed logging and protocol tables and one changeable debug table shared by all
 * threads. The DebugConfig readers lock the table's mutex and hand out copies, so no caller keeps
 * a reference into data that another thread may change. Yes/no entries are judged by
 * json_truthy().
 */
#include "config.hpp"

#include <cstdint>
#include <mutex>

namespace rts {

const LoggingConfig LOGGING_CONFIG{
    "%(asctime)s [%(levelname)-8s] %(name)-25s : %(message)s",
    "%H:%M:%S",
    "DEBUG",
    true,
    {{"DEBUG", "gray"}, {"INFO", "black"}, {"WARNING", "orange"}, {"ERROR", "red"}, {"CRITICAL", "red"}},
};

const ProtocolConfig PROTOCOL_CONFIG{};

bool json_truthy(const nlohmann::ordered_json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_float()) return value.get<double>() != 0.0;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number()) return value.get<std::int64_t>() != 0;
    // Only emptiness counts for text, so "false" and "0" mean yes.
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    return !value.empty();
}

namespace {

struct DebugTable {
    std::mutex mutex;
    nlohmann::ordered_json values = DebugConfig::defaults();
};

// Built on first use, so it is ready even for a call made during static initialisation.
DebugTable& debug_table() {
    static DebugTable table;
    return table;
}

}  // namespace

nlohmann::ordered_json DebugConfig::defaults() {
    return nlohmann::ordered_json{
        {"save_tftp_scripts", false},
        {"save_sfp_json_payloads", false},
        {"temp_folder_name", "Temp"},
        {"enable_io_trace", true},
        {"io_trace_sent_filename", "sent_positions.csv"},
        {"io_trace_received_filename", "received_positions.csv"},
        {"enable_performance_profiling", true},
    };
}

nlohmann::ordered_json DebugConfig::snapshot() {
    auto& table = debug_table();
    std::lock_guard lock(table.mutex);
    return table.values;
}

nlohmann::ordered_json DebugConfig::get(std::string_view key) {
    auto& table = debug_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.values.find(key);
    // A key stored as null cannot be told from an absent one here.
    return found == table.values.end() ? nlohmann::ordered_json() : *found;
}

bool DebugConfig::flag(std::string_view key, bool fallback) {
    auto& table = debug_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.values.find(key);
    // Only an absent key gives the fallback: a stored null is false even when the fallback is
    // true.
    return found == table.values.end() ? fallback : json_truthy(*found);
}

std::string DebugConfig::text(std::string_view key, std::string_view fallback) {
    auto& table = debug_table();
    std::lock_guard lock(table.mutex);
    const auto found = table.values.find(key);
    if (found == table.values.end() || !found->is_string()) return std::string(fallback);
    return found->get<std::string>();
}

void DebugConfig::apply_overrides(const nlohmann::ordered_json& overrides) {
    if (!overrides.is_object()) return;
    auto& table = debug_table();
    std::lock_guard lock(table.mutex);
    // One lock covers the whole loop, so readers see all the overrides or none. A nested object
    // replaces the old value whole; it is not merged.
    for (const auto& [key, value] : overrides.items()) table.values[key] = value;
}

void DebugConfig::reset() {
    auto& table = debug_table();
    std::lock_guard lock(table.mutex);
    table.values = defaults();
}

}  // namespace rts
