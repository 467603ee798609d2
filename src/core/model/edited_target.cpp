#include "core/model/edited_target.hpp"

#include "core/model/scenario.hpp"
#include "core/model/units.hpp"

#include <algorithm>

namespace rts {

int lowest_free_target_id(const std::vector<int>& taken) {
    for (int id = MIN_TARGET_ID; id <= MAX_TARGET_ID; ++id) {
        if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
    }
    return NO_FREE_TARGET_ID;
}

Target build_edited_target(const TargetDraft& draft) {
    Target target(draft.target_id, draft.waypoints);
    target.use_spline = draft.use_spline;
    target.target_type_name = draft.target_type_name;
    target.rcs = draft.rcs;
    target.amplitude = draft.amplitude;
    target.reset_simulation();
    // The reader of the stored form is the judge of what a scenario can hold; it throws the reason.
    target_from_dict(target.to_dict());
    return target;
}

}  // namespace rts
