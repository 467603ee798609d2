/*
 * Joins the hub's latest target states with the ownship record, the run's origin and the
 * scenarios, and produces separate lists of simulated and real display targets. build_display_data
 * reads the shared records once through readers that tolerate missing data, then walks the hub's
 * targets. For each one display_target sets the position and what follows from it, and the speeds,
 * heading and active flag are written afterwards. The helpers keep no state between calls.
 * scenario_targets_for_display is a separate way in that needs no hub.
 */
#include "gui/ppi/ppi_display_adapter.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "core/model/units.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <optional>

namespace rts {

namespace {

struct PlanePosition {
    double x_ft = 0.0;
    double y_ft = 0.0;
};

// A position pair as the router stores it; anything else reads as unknown.
std::optional<PlanePosition> position_of(const nlohmann::ordered_json& record) {
    // The type checks come before the conversions because get<double>() throws on a value that is
    // not a number. A missing key, a wrong length or a non-numeric element all end in nullopt.
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find(ownship_keys::POSITION_XY_FT);
    if (found == record.end() || !found->is_array() || found->size() != 2) return std::nullopt;
    const auto& pair = *found;
    if (!pair[0].is_number() || !pair[1].is_number()) return std::nullopt;
    return PlanePosition{pair[0].get<double>(), pair[1].get<double>()};
}

// A missing altitude reads as 0 ft, so the subtraction in build_display_data then leaves a real
// target's altitude as it was reported.
double altitude_of(const nlohmann::ordered_json& record) {
    if (!record.is_object()) return 0.0;
    const auto found = record.find(ownship_keys::ALTITUDE_FT);
    return found != record.end() && found->is_number() ? found->get<double>() : 0.0;
}

Target display_target(int target_id, double x_ft, double y_ft, double z_ft) {
    Target target(target_id);
    target._pos_x_ft = x_ft;
    target._pos_y_ft = y_ft;
    target._pos_z_ft = z_ft;
    // Has to follow the three position assignments, since the polar values are worked out from
    // them.
    target._update_current_polar_coords();
    // An empty trajectory leaves a new target inactive; a display target is active unless told.
    target.active = true;
    return target;
}

// Heading and active flag of a simulated target: the running engine's scenario knows the state the
// hub was written from; the edited scenario stands in when no engine runs.
void take_simulated_flags(Target& shown, const Scenario* scenario, const std::shared_ptr<Scenario>& engine_scenario) {
    const int id = shown.target_id;
    std::shared_ptr<Target> engine_target = engine_scenario ? engine_scenario->get_target(id) : nullptr;
    std::shared_ptr<Target> scenario_target = scenario ? scenario->get_target(id) : nullptr;

    // Heading falls back target by target: an id the engine's scenario lacks takes the edited
    // scenario's heading, and an id found in neither keeps the heading it already has.
    if (engine_target) {
        shown.current_heading_deg = engine_target->current_heading_deg.load();
    } else if (scenario_target) {
        shown.current_heading_deg = scenario_target->current_heading_deg.load();
    }

    // The active flag falls back differently. Once an engine scenario exists, the edited one is
    // not asked, and an id the engine lacks counts as active.
    if (engine_scenario) {
        shown.active = engine_target ? engine_target->active.load() : true;
    } else if (scenario_target) {
        shown.active = scenario_target->active.load();
    }
}

bool is_target_id(int id) {
    return id >= MIN_TARGET_ID && id <= MAX_TARGET_ID;
}

}  // namespace

std::vector<Target> scenario_targets_for_display(const Scenario& scenario) {
    std::vector<Target> copies;
    for (const auto& target : scenario.get_all_targets()) {
        // Null entries are skipped, and the rest are copied by value so that the caller gets a
        // list of its own.
        if (target) copies.push_back(*target);
    }
    return copies;
}

DisplayData build_display_data(const SimulationStateHub* simulation_hub, const Scenario* scenario,
                               const SimulationEngine* engine) {
    DisplayData data;
    if (simulation_hub == nullptr) return data;

    const nlohmann::ordered_json ownship = simulation_hub->get_ownship_state();
    const std::optional<PlanePosition> ownship_position = position_of(ownship);
    const double ownship_altitude_ft = altitude_of(ownship);
    // Without a stored origin the offset is (0, 0), which leaves simulated positions unshifted.
    const PlanePosition origin = position_of(simulation_hub->get_simulation_origin()).value_or(PlanePosition{});
    // Fetched once, so all targets of this refresh are looked up in the same scenario, and the
    // shared pointer keeps it alive through the loop.
    const std::shared_ptr<Scenario> engine_scenario = engine ? engine->scenario() : nullptr;

    for (const LatestTargetStates& states : simulation_hub->get_latest_states()) {
        const int id = states.target_id;
        if (!is_target_id(id)) continue;

        if (states.simulated) {
            const SimulatedStateEntry& last = *states.simulated;
            // Two frames are bridged here: adding the origin leaves the run's frame, subtracting
            // the ownship centres the result. With x = 500, origin 1000 and ownship 1200 the
            // target is shown at 300 ft. If the ownship position is unknown, only the origin is
            // applied.
            double x_ft = last.x_ft + origin.x_ft;
            double y_ft = last.y_ft + origin.y_ft;
            if (ownship_position) {
                x_ft -= ownship_position->x_ft;
                y_ft -= ownship_position->y_ft;
            }
            // Unlike the real branch below, the altitude is passed on without subtracting the
            // ownship's.
            Target shown = display_target(id, x_ft, y_ft, last.z_ft);
            shown.current_velocity_fps = last.velocity_fps;
            shown.current_vertical_velocity_fps = last.vertical_velocity_fps;
            take_simulated_flags(shown, scenario, engine_scenario);
            data.simulated.push_back(shown);
        }

        // Not an alternative to the branch above: an id with both states appears in both lists.
        if (states.real) {
            const RealStateEntry& last = *states.real;
            double x_ft = last.x_ft;
            double y_ft = last.y_ft;
            if (ownship_position) {
                x_ft -= ownship_position->x_ft;
                y_ft -= ownship_position->y_ft;
            }
            Target shown = display_target(id, x_ft, y_ft, last.z_ft - ownship_altitude_ft);
            // Wrapped into one turn, so -90 is stored as 270; a target without a reported heading
            // gets 0.
            shown.current_heading_deg = states.real_heading_deg ? floor_mod(*states.real_heading_deg, 360.0) : 0.0;
            data.real.push_back(shown);
        }
    }
    return data;
}

}  // namespace rts
