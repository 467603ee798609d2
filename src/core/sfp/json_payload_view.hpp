#pragma once

// The packet inspector's "JSON" text of a payload from the JSON flow ('J').

#include <cstdint>
#include <span>
#include <string>

namespace rts {

// The document re-written with an indentation of 2 blanks, members in their order and every
// character outside ASCII as a \u escape. A payload that is no JSON document (or not UTF-8) gives
// "--- FAILED TO PARSE JSON ---", the reason, and "--- RAW HEX DUMP ---" with its hex dump.
std::string format_json_payload(std::span<const std::uint8_t> payload);

}  // namespace rts
