#pragma once

// Every target's positions of a run, simulated and reported, as the track metrics take them.

#include "analysis/trail_pairing.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace rts {

// One target's rows in file order.
struct TargetPoints {
    std::vector<TrailPoint> simulated;
    std::vector<TrailPoint> real;
};
using RunPoints = std::map<std::int64_t, TargetPoints>;

}  // namespace rts
