/*
 * Turns payload bytes into display text: indented JSON when they parse, otherwise the parser's
 * error and a hex dump of the same bytes.
 */
#include "core/sfp/json_payload_view.hpp"

#include "core/sfp/hex_dump.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <string_view>

namespace rts {

std::string format_json_payload(std::span<const std::uint8_t> payload) {
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    nlohmann::ordered_json document;
    std::string error;
    if (parse_json_document(text, document, error)) {
        // The replace handler keeps dump from throwing on a string with invalid UTF-8.
        return document.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    }
    return fmt::format("--- FAILED TO PARSE JSON ---\n{}\n\n--- RAW HEX DUMP ---\n{}", error, format_hex_dump(payload));
}

}  // namespace rts
