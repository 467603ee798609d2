// Feeds arbitrary "settings.json" and "scenarios.json" contents to the configuration store and runs
// its getters and both write paths over them. Input: the settings bytes, a 0x00 separator, the
// scenarios bytes; without a separator there is no "scenarios.json" at all.

#include "config.hpp"
#include "utils/config_manager.hpp"
#include "scratch_folder.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool has_suspect_file(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".suspect.") != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto separator = input.find('\0');

    ScratchFolder folder("rts-config-fuzz");
    write_bytes(folder.path() / "settings.json", input.substr(0, separator));
    if (separator != std::string_view::npos) write_bytes(folder.path() / "scenarios.json", input.substr(separator + 1));

    {
        rts::ConfigManager manager(folder.path(), "settings.json", "scenarios.json");
        (void)manager.get_general_settings();
        (void)manager.get_connection_settings();
        for (const auto& name : manager.get_scenario_names()) (void)manager.get_scenario(name);

        manager.save_scenario("fuzz",
                              nlohmann::ordered_json{{"name", "fuzz"}, {"targets", nlohmann::ordered_json::array()}});
        manager.save_general_settings(nlohmann::ordered_json{{"scan_limit", 60}});
        const auto names = manager.get_scenario_names();
        if (!names.empty()) manager.delete_scenario(names.front());

        // In a writable folder every write goes through unless the shrink guard held one back, so a
        // new store must see what this one holds. (Values are not compared whole: a number too large
        // for a double reads as infinity and writes as null.)
        rts::ConfigManager reread(folder.path(), "settings.json", "scenarios.json");
        if (!has_suspect_file(folder.path()) && reread.get_scenario_names() != manager.get_scenario_names()) {
            std::abort();
        }
        if (reread.get_general_settings().value("scan_limit", 0) != 60) std::abort();
    }
    rts::DebugConfig::reset();
    return 0;
}
