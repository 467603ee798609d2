#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace rts {

// The program's two JSON layouts: files and the indented command document use four blanks, ": "
// and "," at line ends, with every non-ASCII character as a \u escape; payloads on the wire are
// compact. Reals come out in the shortest form that reads back, always with a point or exponent.
// Text that is not valid UTF-8 is written with replacement characters instead of failing.
std::string dump_indented(const nlohmann::ordered_json& value);
std::string dump_compact(const nlohmann::ordered_json& value);

// Whether an operator's JSON value means "yes": false, 0, 0.0, "", null, [] and {} do not,
// anything else does.
bool json_truthy(const nlohmann::ordered_json& value);

}  // namespace rts
