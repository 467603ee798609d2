/*
 * Extracts the top-level "metadata" value of an archive without building the rest of the document.
 * A scan first judges the whole file; then a second, event-driven parse runs over it with one of
 * two handlers. For invalid text, ErrorCollector fetches the parser's message; for an object,
 * MetadataCollector tracks the nesting depth, builds the wanted value and halts the parse by
 * returning false. The outcome is read from the handler's fields, not from the parser's return
 * value.
 */
#include "analysis/archive_metadata_file.hpp"

#include "analysis/run_analysis_archive_scan.hpp"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* NOT_AN_OBJECT = "the archive is not a JSON object";

// Follows the parse and builds only the top-level "metadata" value; stops the parse once it is
// complete.
class MetadataCollector : public nlohmann::json_sax<Json> {
public:
    Json metadata = Json::object();
    bool complete = false;

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    // JSON text has no binary values, so this only satisfies the interface.
    bool binary(binary_t&) override { return scalar(nullptr); }

    bool key(string_t& value) override {
        _key = value;
        // Depth 1 is directly inside the root object. In {"a": {"metadata": 1}} the inner name
        // arrives at depth 2 and leaves the flag false, as "a" set it.
        if (_depth == 1) _metadata_next = value == "metadata";
        return true;
    }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Inside metadata the value joins the innermost open container; directly after the top-level
    // name it is the whole result and ends the parse; elsewhere it is discarded.
    bool scalar(Json value) {
        if (!_building.empty()) {
            place(std::move(value));
            return true;
        }
        if (_depth == 1 && _metadata_next) {
            metadata = std::move(value);
            complete = true;
            return false;
        }
        return true;
    }

    // The root itself opens at depth 0 and so is never collected.
    bool open(Json container) {
        if (!_building.empty()) {
            _building.push_back(&place(std::move(container)));
        } else if (_depth == 1 && _metadata_next) {
            metadata = std::move(container);
            _building.push_back(&metadata);
        }
        // Skipped containers count too, otherwise a name nested in one of them could pass for a
        // top-level name.
        ++_depth;
        return true;
    }

    bool close() {
        --_depth;
        // An empty stack here means the closed container lay outside metadata.
        if (_building.empty()) return true;
        _building.pop_back();
        if (!_building.empty()) return true;
        // The pop has just removed metadata's own container, so the value is whole. For {"a": [1]}
        // the stack holds 1, 2, 1 and then 0 entries. Stopping here also means that the first of
        // several top-level metadata members is the one returned.
        complete = true;
        return false;
    }

    // Only the innermost container under construction grows, so the pointers to its ancestors
    // on the stack stay valid.
    Json& place(Json value) {
        // Needs a non-empty stack, which both callers check first.
        Json& parent = *_building.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        // _key still names this member, because a value's event follows its key directly. A
        // repeated name overwrites the earlier value.
        Json& member = parent[_key];
        member = std::move(value);
        return member;
    }

    std::size_t _depth = 0;
    bool _metadata_next = false;
    std::string _key;
    // Open containers from metadata inwards; empty while the parse is outside that value.
    std::vector<Json*> _building;
};

// Only asked for a file the fast pass found not to be JSON: the parser's own wording of why.
class ErrorCollector : public nlohmann::json_sax<Json> {
public:
    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_object() override { return true; }
    bool end_array() override { return true; }
    // The other events return true, so the parse runs on until it reaches the fault reported here.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
        error = failure.what();
        return false;
    }
};

AnalysisOutcome<Json> fail(std::string error) {
    return AnalysisOutcome<Json>::failure(std::move(error));
}

}  // namespace

AnalysisOutcome<Json> read_archive_metadata(const std::filesystem::path& path, ReadProgress* progress) {
    // Progress is reported for this scan only, not for the parse that follows.
    const ArchiveScan scan = scan_archive_file(path, progress);
    if (scan.verdict == ArchiveScan::Verdict::READ_FAILED) return fail(scan.error);

    std::ifstream input(path, std::ios::binary);
    if (!input) return fail("cannot open '" + path.string() + "'");
    if (scan.verdict == ArchiveScan::Verdict::INVALID) {
        ErrorCollector errors;
        Json::sax_parse(input, &errors);
        // The fallback text covers a parse that ends without reporting an error, so a failure
        // never carries an empty message.
        return fail(errors.error.empty() ? "invalid JSON" : errors.error);
    }
    // Valid JSON can also be an array or a single value at the top, which has no members to
    // search.
    if (!scan.top_level_object) return fail(NOT_AN_OBJECT);

    MetadataCollector collector;
    // The result is ignored because a deliberate stop by the collector also returns false;
    // `complete` tells whether a value was found.
    Json::sax_parse(input, &collector);
    // Without a metadata member the parse ran to the end of the (valid) document.
    return AnalysisOutcome<Json>::success(collector.complete ? std::move(collector.metadata) : Json::object());
}

}  // namespace rts
