#pragma once

// The model's side of editing a target: the id a new target takes, and the target an editor hands
// back once the operator confirms it.

#include "core/model/target.hpp"
#include "core/model/waypoint.hpp"

#include <optional>
#include <string>
#include <vector>

namespace rts {

// The id of a new target when every id from MIN_TARGET_ID to MAX_TARGET_ID is taken.
constexpr int NO_FREE_TARGET_ID = -1;

// The lowest id from MIN_TARGET_ID to MAX_TARGET_ID that is not in `taken`; NO_FREE_TARGET_ID when
// there is none.
int lowest_free_target_id(const std::vector<int>& taken);

// What an editor gathered for one target.
struct TargetDraft {
    int target_id = NO_FREE_TARGET_ID;
    std::vector<Waypoint> waypoints;
    bool use_spline = false;
    std::optional<std::string> target_type_name;
    double rcs = 0.0;
    double amplitude = 0.0;
};

// The target of the draft, with the model's defaults for the flags no editor sets (active,
// traceable, restart). Throws std::invalid_argument with the model's message when the model refuses
// it ("Target ID must be between 0 and 32."), and also when the scenario store would refuse to read
// it back (a trajectory longer than a target may fly, a negative duration, numbers whose path
// overflows): a target the editor accepted must still be there when the scenario is next loaded.
Target build_edited_target(const TargetDraft& draft);

}  // namespace rts
