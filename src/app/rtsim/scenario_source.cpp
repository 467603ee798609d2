#include "rtsim/scenario_source.hpp"

#include "rtsim/cli_error.hpp"
#include "utils/atomic_file.hpp"

#include <nlohmann/json.hpp>

namespace rts::cli {

namespace {

using Json = nlohmann::ordered_json;

std::string scenario_names(const Json& scenarios) {
    std::string names;
    for (const auto& [name, value] : scenarios.items()) names += (names.empty() ? "" : ", ") + name;
    return names;
}

}  // namespace

Scenario load_scenario(const std::string& path, const std::optional<std::string>& scenario_name,
                       std::ostream& warnings) {
    std::string text;
    std::string error;
    if (!read_text_file(path, text, error)) throw CliError("cannot read scenario file " + path + ": " + error);

    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& parse_error) {
        throw CliError("scenario file " + path + " is not valid JSON: " + parse_error.what());
    }
    if (!document.is_object()) throw CliError("scenario file " + path + " does not hold a JSON object");

    if (document.contains("targets")) return Scenario::from_dict(document, warnings);

    if (document.empty()) throw CliError("scenario file " + path + " holds no scenarios");
    auto chosen = document.begin();
    if (scenario_name) {
        chosen = document.find(*scenario_name);
        if (chosen == document.end()) {
            throw CliError("no scenario '" + *scenario_name + "' in " + path +
                           " (it holds: " + scenario_names(document) + ")");
        }
    }
    if (!chosen->is_object()) throw CliError("scenario '" + chosen.key() + "' in " + path + " is not a JSON object");
    return Scenario::from_dict(*chosen, warnings);
}

}  // namespace rts::cli
