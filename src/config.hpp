#pragma once

// The process-wide configuration tables. LOGGING_CONFIG and PROTOCOL_CONFIG are fixed at build
// time; DEBUG_CONFIG starts from built-in defaults and each configuration store applies the
// settings file's "debug" block over it.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rts {

struct LoggingConfig {
    std::string format;
    std::string date_format;
    std::string default_root_level;
    bool enable_console = true;
    // Level name -> colour name for the GUI log view, in level order.
    std::vector<std::pair<std::string, std::string>> colors;
};

extern const LoggingConfig LOGGING_CONFIG;

struct ProtocolConfig {
    int json_float_precision = 4;
};

extern const ProtocolConfig PROTOCOL_CONFIG;

// Whether an operator's JSON value means "yes": false, 0, 0.0, "", null, [] and {} do not,
// anything else does. Settings, debug flags and command fields all read yes/no this way.
bool json_truthy(const nlohmann::ordered_json& value);

// DEBUG_CONFIG: overridable flags and names for traces and debug copies. The table is shared by
// every thread (the engine reads it while the GUI may re-apply an override), so it is only reached
// through these functions, which copy under a lock.
class DebugConfig {
public:
    static nlohmann::ordered_json defaults();

    // The whole table as it stands now.
    static nlohmann::ordered_json snapshot();
    // One entry; null when the key is absent.
    static nlohmann::ordered_json get(std::string_view key);
    // Truthiness of an entry the way an operator's JSON would mean it: false, 0, "", null, [] and
    // {} are false, anything else true. `fallback` when the key is absent.
    static bool flag(std::string_view key, bool fallback);
    // Text of an entry; `fallback` when absent or not text.
    static std::string text(std::string_view key, std::string_view fallback);

    // Each member of `overrides` replaces or adds the entry of that name; no type check, as the
    // settings file's "debug" block is the operator's to shape.
    static void apply_overrides(const nlohmann::ordered_json& overrides);
    // Back to the built-in defaults (tests).
    static void reset();
};

}  // namespace rts
