#pragma once

// The antenna azimuth carried by a JSON status payload of the radar.

#include <nlohmann/json.hpp>

#include <optional>

namespace rts {

// Degrees of the antenna azimuth in `document`: "ant_nav_az", else "antenna_azimuth", at top level,
// else the same two inside a top-level "scenario" object. A magnitude above 7.0 is taken as
// degrees, anything else as radians. Absent when neither member is there; throws
// std::invalid_argument when the member is not a finite number or numeric text.
std::optional<double> antenna_azimuth_deg_from_json(const nlohmann::ordered_json& document);

}  // namespace rts
