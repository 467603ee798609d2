#pragma once

// Turns the latest states of the state hub into the display targets of the PPI and the targets
// table: every target placed relative to the ownship's current position. The hub keeps simulated
// positions relative to the origin of the current run and real positions as the radar reports them;
// the display is centred on the ownship as it is now.
//
// Runs on the GUI thread once per refresh and changes nothing in the hub, the scenario or the engine.

#include "core/model/target.hpp"

#include <vector>

namespace rts {

class Scenario;
class SimulationEngine;
class SimulationStateHub;

// Display targets are Targets without trajectory, carrying an ownship-relative position (x North,
// y West, feet), its range, azimuth and altitude, the speeds, the heading and `active`.
struct DisplayData {
    std::vector<Target> simulated;
    std::vector<Target> real;
};

// For each id in the hub's order: its last simulated state, shifted by the run's origin and made
// ownship-relative, with heading and `active` from the engine's scenario or else from `scenario`;
// its last real state, made ownship-relative (altitude relative to the ownship's), with the hub's
// real heading. Ids outside the target id range cannot become Targets and are left out. Without a
// hub both lists are empty.
// Copies of the scenario's targets as they stand now (between runs: their start positions), in the
// scenario's order.
std::vector<Target> scenario_targets_for_display(const Scenario& scenario);

DisplayData build_display_data(const SimulationStateHub* simulation_hub, const Scenario* scenario = nullptr,
                               const SimulationEngine* engine = nullptr);

}  // namespace rts
