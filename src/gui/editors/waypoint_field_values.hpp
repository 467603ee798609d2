#pragma once

// How the waypoint editor fills its fields from a waypoint: a value that is missing, or 0, shows
// the field's fallback instead.

#include <optional>

namespace rts {

inline double value_or_fallback(const std::optional<double>& value, double fallback) {
    return value && *value != 0.0 ? *value : fallback;
}

}  // namespace rts
