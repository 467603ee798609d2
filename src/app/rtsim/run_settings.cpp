/*
 * Decides which target link a live run uses and rejects an unusable one before a connection is
 * tried. Without a settings file a built-in link is returned with no store. With one, the file is
 * opened through ConfigManager, its connection block is checked against a small table of required
 * members, and both are returned together. Problems found in the block come back as text, which
 * the reader wraps in a CliError naming the file.
 */
#include "app/rtsim/run_settings.hpp"

#include "app/rtsim/cli_error.hpp"
#include "utils/config_manager.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace rts::cli {

namespace {

using Json = nlohmann::ordered_json;

// Without a settings file: the radar on this machine at its usual ports, legacy commands.
Json default_connection() {
    // Has the same shape as general -> connection in a settings file. It is not passed through
    // target_link_problem, so it must itself keep the members listed for "sfp" below.
    return Json{
        {"target",
         {{"type", "sfp"},
          {"sfp", {{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 60002}, {"use_json_protocol", false}}}}}};
}

// The type string serves twice: as the value of "type" and as the name of the block holding that
// link's settings.
struct LinkNeeds {
    const char* type;
    std::vector<const char*> members;
};

// What each link reads from its block before it can be created and opened.
const std::array<LinkNeeds, 3> LINK_NEEDS{{
    {"sfp", {"ip", "port", "local_port"}},
    {"tftp", {"ip", "port"}},
    {"serial", {"port"}},
}};

}  // namespace

std::optional<std::string> target_link_problem(const Json& connection) {
    const auto target = connection.is_object() ? connection.find("target") : connection.end();
    // When connection is not an object, target is its end iterator; the tests run left to right,
    // so it is never dereferenced in that case or when "target" is missing.
    if (!connection.is_object() || target == connection.end() || !target->is_object()) {
        return "there is no \"target\" block under general -> connection";
    }
    const auto type = target->find("type");
    if (type == target->end() || type->is_null()) return "the target block has no \"type\" (sfp, tftp or serial)";
    // is_string() must come first, as get_ref throws for other JSON types. A type of 5 therefore
    // matches no row and is reported as an unknown type.
    const auto needs = std::find_if(LINK_NEEDS.begin(), LINK_NEEDS.end(), [&](const LinkNeeds& candidate) {
        return type->is_string() && type->get_ref<const std::string&>() == candidate.type;
    });
    if (needs == LINK_NEEDS.end())
        return fmt::format("the target type {} is not sfp, tftp or serial", json_excerpt(*type));
    const auto block = target->find(needs->type);
    if (block == target->end() || !block->is_object() || block->empty()) {
        return fmt::format("the target block has no \"{}\" settings", needs->type);
    }
    // Stops at the first missing member in table order: a tftp block with only "ip" gives: the
    // "tftp" settings lack "port". Only presence is checked here, not the value.
    for (const char* member : needs->members) {
        if (!block->contains(member)) return fmt::format("the \"{}\" settings lack \"{}\"", needs->type, member);
    }
    return std::nullopt;
}

RunSettings read_run_settings(const std::optional<std::string>& settings_file) {
    if (!settings_file) return {nullptr, default_connection()};
    const std::filesystem::path path(*settings_file);
    if (!std::filesystem::is_regular_file(path)) throw CliError("settings file not found: " + *settings_file);
    // A bare file name has an empty parent path, so "settings.json" is looked up in ".";
    // "cfg/settings.json" gives folder "cfg" and the same name.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The scenarios file beside it is not used by a run; the store only reads.
    auto store = std::make_shared<ConfigManager>(folder, path.filename().string(), "scenarios.json");
    // Checked before the connection is looked at, so an unreadable file is reported with its own
    // reason and not as a missing target block.
    if (const auto& unreadable = store->unreadable_settings()) {
        throw CliError("settings file " + *settings_file + " cannot be read: " + unreadable->reason);
    }
    Json connection = store->get_connection_settings();
    if (const auto problem = target_link_problem(connection)) {
        throw CliError("settings file " + *settings_file + " has no usable target link: " + *problem);
    }
    return {std::move(store), std::move(connection)};
}

}  // namespace rts::cli
