#pragma once

// The performance file of a saved run: three comment lines naming the run, then the router's
// packet-processing samples as CSV.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace rts {

// The whole file's text. Columns are the keys of the first sample, in its order; a key a later
// sample lacks gives an empty field, keys it has beyond them are not written. Throws
// std::invalid_argument when a sample is not an object.
std::string performance_csv_text(std::string_view scenario_name, std::string_view start_timestamp_utc,
                                 std::string_view source_file, const nlohmann::ordered_json& samples);

}  // namespace rts
