#include "app/rtsim/criteria_file.hpp"

#include "app/rtsim/cli_error.hpp"
#include "utils/input_file.hpp"
#include "utils/json_text.hpp"

#include <stdexcept>

namespace rts::cli {

VerdictCriteria read_criteria_file(const std::filesystem::path& path) {
    std::string text;
    std::string error;
    if (!read_input_file(path, MAX_JSON_INPUT_BYTES, text, error)) {
        throw CliError("the criteria file cannot be read: " + error);
    }
    nlohmann::ordered_json document;
    if (!parse_json_document(text, document, error)) {
        throw CliError("the criteria file " + path.string() + " is not JSON: " + error);
    }
    try {
        return parse_verdict_criteria(document);
    } catch (const std::invalid_argument& mistake) {
        throw CliError("the criteria file " + path.string() + ": " + mistake.what());
    }
}

}  // namespace rts::cli
