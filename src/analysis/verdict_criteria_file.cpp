/*
 * Takes a criteria file through reading, JSON parsing and checking of the limits, and stops at the
 * first step that fails with a message of its own.
 */
#include "analysis/verdict_criteria_file.hpp"

#include "utils/input_file.hpp"
#include "utils/json_text.hpp"

#include <stdexcept>

namespace rts {

bool read_verdict_criteria_file(const std::filesystem::path& path, VerdictCriteria& criteria, std::string& error) {
    std::string text;
    std::string reason;
    if (!read_input_file(path, MAX_JSON_INPUT_BYTES, text, reason)) {
        error = "the criteria file cannot be read: " + reason;
        return false;
    }
    nlohmann::ordered_json document;
    if (!parse_json_document(text, document, reason)) {
        error = "the criteria file " + path.string() + " is not JSON: " + reason;
        return false;
    }
    try {
        // The assignment happens only once the parser has returned, so a throw leaves the caller's
        // criteria untouched.
        criteria = parse_verdict_criteria(document);
    } catch (const std::invalid_argument& mistake) {
        error = "the criteria file " + path.string() + ": " + mistake.what();
        return false;
    }
    return true;
}

}  // namespace rts
