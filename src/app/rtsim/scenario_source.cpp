/*
 * Loads a scenario from a JSON file in either of two layouts and hands the chosen object to
 * Scenario::from_dict. Reading, parsing and picking are separate steps, each with its own
 * CliError, so the message tells which one failed.
 */
#include "app/rtsim/scenario_source.hpp"

#include "app/rtsim/cli_error.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"
#include "utils/printable_text.hpp"

#include <nlohmann/json.hpp>

namespace rts::cli {

namespace {

using Json = nlohmann::ordered_json;

// How much of the list of a file's scenario names an error shows.
constexpr std::size_t MAX_LISTED_NAMES_CHARS = 500;

// Joins the names for an error message; the loop stops once past the limit, so a huge file does
// not build a huge string, and printable_text is given the same limit.
std::string scenario_names(const Json& scenarios) {
    std::string names;
    for (const auto& [name, value] : scenarios.items()) {
        names += (names.empty() ? "" : ", ") + name;
        if (names.size() > MAX_LISTED_NAMES_CHARS) break;
    }
    return printable_text(names, MAX_LISTED_NAMES_CHARS);
}

}  // namespace

Scenario load_scenario(const std::string& path, const std::optional<std::string>& scenario_name,
                       std::ostream& warnings) {
    std::string text;
    std::string error;
    if (!read_input_file(path, MAX_JSON_INPUT_BYTES, text, error)) {
        throw CliError("cannot read scenario file " + path + ": " + error);
    }

    Json document;
    if (!parse_json_document(text, document, error)) {
        throw CliError("scenario file " + path + " is not valid JSON: " + error);
    }
    if (!document.is_object()) throw CliError("scenario file " + path + " does not hold a JSON object");

    // The "targets" key alone decides the layout, so scenario_name is ignored for such a file, and
    // a scenarios file cannot have an entry of that name.
    if (document.contains("targets")) return Scenario::from_dict(document, warnings);

    if (document.empty()) throw CliError("scenario file " + path + " holds no scenarios");
    // ordered_json keeps the file's order, so this is the scenario written first, not the
    // alphabetically first.
    auto chosen = document.begin();
    if (scenario_name) {
        chosen = document.find(*scenario_name);
        if (chosen == document.end()) {
            throw CliError("no scenario '" + printable_text(*scenario_name, MAX_ECHOED_JSON_CHARS) + "' in " + path +
                           " (it holds: " + scenario_names(document) + ")");
        }
    }
    if (!chosen->is_object()) {
        throw CliError("scenario '" + printable_text(chosen.key(), MAX_ECHOED_JSON_CHARS) + "' in " + path +
                       " is not a JSON object");
    }
    return Scenario::from_dict(*chosen, warnings);
}

}  // namespace rts::cli
