#include "utils/json_text.hpp"

#include "utils/input_file.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document from the parser's events with the open containers on a heap stack, and stops
// the parse at the first container that would open too deep. Only the innermost open container
// ever grows, so the pointers kept to the outer ones stay valid.
class BoundedDocumentBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BoundedDocumentBuilder(Json& root) : root_(root) {}

    std::string error;

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        // A repeated key replaces the earlier value in its place, as the library's own parser does.
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
        error = failure.what();
        return false;
    }

private:
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool add(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        if (open_.size() >= MAX_JSON_DEPTH) {
            error = json_depth_error();
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
};

}  // namespace

std::string dump_indented(const nlohmann::ordered_json& value) {
    return value.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dump_compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_depth_error() {
    return fmt::format("nested deeper than {} levels", MAX_JSON_DEPTH);
}

bool parse_json_document(std::string_view text, nlohmann::ordered_json& document, std::string& error) {
    Json parsed;
    BoundedDocumentBuilder builder(parsed);
    const bool complete = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!complete) {
        error = builder.error.empty() ? "not valid JSON" : builder.error;
        return false;
    }
    document = std::move(parsed);
    return true;
}

bool read_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes, nlohmann::ordered_json& document,
                    std::string& error) {
    std::string text;
    return read_input_file(path, max_bytes, text, error) && parse_json_document(text, document, error);
}

std::string json_excerpt(const nlohmann::ordered_json& value, std::size_t max_chars) {
    std::string text = dump_compact(value);
    // The text is ASCII (every other character is escaped), so any cut falls between characters.
    if (text.size() > max_chars) {
        text.resize(max_chars);
        text += "...";
    }
    return text;
}

}  // namespace rts
