/*
 * Cuts a JSON target update that is too long into several documents, filling each with target
 * entries in their original order until the next one would not fit. Members other than "TGTS" go
 * into the first document only, so a global command is not repeated.
 */
#include "core/commands/json_payload_batches.hpp"

#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// The document with the given "TGTS" entries; the other members only when `with_others`, each in
// its original place.
Json document_with(const Json& original, const Json& entries, bool with_others) {
    Json document = Json::object();
    for (const auto& [key, value] : original.items()) {
        if (key == "TGTS") {
            document[key] = entries;
        } else if (with_others) {
            document[key] = value;
        }
    }
    return document;
}

std::string compact_line(const Json& document) {
    return dump_compact(document) + "\n";
}

}  // namespace

std::vector<std::string> split_json_target_update(const std::string& compact_text, std::size_t max_bytes) {
    // Returned as it came, without an added newline; split documents get one from compact_line(),
    // and it counts towards max_bytes.
    if (compact_text.size() <= max_bytes) return {compact_text};
    const Json original = Json::parse(compact_text, nullptr, false);
    if (original.is_discarded() || !original.is_object()) return {compact_text};
    const auto targets = original.find("TGTS");
    if (targets == original.end() || !targets->is_array() || targets->size() < 2) return {compact_text};

    std::vector<std::string> documents;
    Json batch = Json::array();
    std::string batch_text;
    for (const auto& entry : *targets) {
        Json candidate = batch;
        candidate.push_back(entry);
        std::string candidate_text = compact_line(document_with(original, candidate, documents.empty()));
        // A batch must hold something before it is closed, so an entry too long by itself still
        // gets its own document, over the limit.
        if (candidate_text.size() > max_bytes && !batch.empty()) {
            documents.push_back(std::move(batch_text));
            candidate = Json::array({entry});
            // Rebuilt after the push, as a later document leaves the other members out.
            candidate_text = compact_line(document_with(original, candidate, documents.empty()));
        }
        batch = std::move(candidate);
        batch_text = std::move(candidate_text);
    }
    if (!batch.empty()) documents.push_back(std::move(batch_text));
    return documents;
}

}  // namespace rts
