#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rts {

// The program's two JSON layouts: files and the indented command document use four blanks, ": "
// and "," at line ends, with every non-ASCII character as a \u escape; payloads on the wire are
// compact. Reals come out in the shortest form that reads back, always with a point or exponent.
// Text that is not valid UTF-8 is written with replacement characters instead of failing.
std::string dump_indented(const nlohmann::ordered_json& value);
std::string dump_compact(const nlohmann::ordered_json& value);


// The deepest nesting of arrays and objects a document from outside may have. Ours are a few
// levels deep; the limit is far above that and far below what walking a document recursively
// (copying, printing, comparing) can take before the stack runs out.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;
// "nested deeper than 256 levels": the reason given for a document refused for its depth.
std::string json_depth_error();

// Parses one whole document from outside the program (a file, a datagram) without recursion,
// refusing nesting deeper than MAX_JSON_DEPTH as soon as it is met. False with the reason in
// `error`: the parser's own message for a syntax error, "nested deeper than 256 levels" otherwise.
bool parse_json_document(std::string_view text, nlohmann::ordered_json& document, std::string& error);

// A whole JSON file from outside: read within `max_bytes` and parsed as above; false with the reason.
bool read_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes, nlohmann::ordered_json& document,
                    std::string& error);

// How much of a value a message echoes.
inline constexpr std::size_t MAX_ECHOED_JSON_CHARS = 500;

// A value as a message shows it: its compact text (every control and non-ASCII character escaped),
// cut after `max_chars` characters with "..." appended.
std::string json_excerpt(const nlohmann::ordered_json& value, std::size_t max_chars = MAX_ECHOED_JSON_CHARS);

}  // namespace rts
