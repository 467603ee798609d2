#pragma once

// The one-line description of a waypoint that the trajectory editor lists beside its kind, for
// example "R:20.0 NM, Az:0.0°, Alt:10000 ft" or "Lat G:2.0 R, T:30.0s".

#include "core/model/waypoint.hpp"

#include <string>

namespace rts {

// A value the waypoint does not give counts as 0. Accelerations of 0 are left out; the duration
// of a manoeuvre is always there.
std::string waypoint_parameter_summary(const Waypoint& waypoint);

}  // namespace rts
