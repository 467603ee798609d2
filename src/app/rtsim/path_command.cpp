/*
 * Prints a target's path from a scenario as CSV, either as a simulated state at each time step or,
 * with --vertices, as the points generated from its waypoints. The stepping mode resets the
 * target, writes its starting state and then alternates update_state with a row until the target
 * turns inactive or the time limit is passed. Rows are written as they are computed, so a long run
 * is not held in memory.
 */
#include "core/model/models.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/rtsim.hpp"
#include "app/rtsim/scenario_source.hpp"
#include "utils/number_text.hpp"

#include <ostream>

namespace rts::cli {

namespace {

constexpr double DEFAULT_STEP_S = 0.1;
constexpr double DEFAULT_MAX_TIME_S = 86400.0;

void write_state_row(std::ostream& out, const Target& target) {
    // The order must match the header line in run_path_command, which names these eleven values
    // and then the active flag.
    const double fields[] = {target._sim_time_s,
                             target._pos_x_ft,
                             target._pos_y_ft,
                             target._pos_z_ft,
                             target.current_range_nm,
                             target.current_azimuth_deg,
                             target.current_altitude_ft,
                             target.current_heading_deg,
                             target.current_pitch_deg,
                             target.current_velocity_fps,
                             target.current_vertical_velocity_fps};
    std::string row;
    for (const double field : fields) {
        row += format_real(field);
        row += ',';
    }
    // The loop above leaves a comma after the last number, and the flag completes the row.
    row += target.active ? "1\n" : "0\n";
    out << row;
}

// Generates the path straight from the trajectory and spline setting, so the target needs no reset
// and the step and time options have no influence here.
void write_vertices(std::ostream& out, const Target& target) {
    out << "t_s,x_ft,y_ft,z_ft\n";
    const auto path = generate_path_from_waypoints(target.trajectory, target.use_spline);
    for (const auto& vertex : path.vertices) {
        out << format_real(vertex.time_s) << ',' << format_real(vertex.x_ft) << ',' << format_real(vertex.y_ft) << ','
            << format_real(vertex.z_ft) << '\n';
    }
}

std::string target_ids(const Scenario& scenario) {
    std::string ids;
    for (const auto& target : scenario.get_all_targets()) {
        ids += (ids.empty() ? "" : ", ") + std::to_string(target->target_id);
    }
    return ids.empty() ? "none" : ids;
}

}  // namespace

int run_path_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--scenario-file", "--scenario", "--target", "--step", "--max-time"}, {"--vertices"});
    const auto file = options.required("--scenario-file");
    const auto target_id = options.integer("--target");
    // The option is read through integer(), which returns nothing when it is absent, so the
    // requirement is checked here and not by required().
    if (!target_id) throw CliError("--target is required");
    const double step_s = options.real("--step").value_or(DEFAULT_STEP_S);
    const double max_time_s = options.real("--max-time").value_or(DEFAULT_MAX_TIME_S);
    // A zero step would leave the simulated time where it is, and the loop below might not end.
    if (step_s <= 0.0) throw CliError("--step must be greater than 0");
    if (max_time_s < 0.0) throw CliError("--max-time must not be negative");

    const Scenario scenario = load_scenario(file, options.value("--scenario"), err);
    // The range is tested before the cast, since 4294967297 would otherwise narrow to 1 and select
    // the wrong target. An id outside the range ends in the same message as one the scenario
    // lacks.
    const auto target = *target_id >= MIN_TARGET_ID && *target_id <= MAX_TARGET_ID
                            ? scenario.get_target(static_cast<int>(*target_id))
                            : nullptr;
    if (!target) {
        throw CliError("scenario '" + scenario.name + "' has no target " + std::to_string(*target_id) +
                       " (targets: " + target_ids(scenario) + ")");
    }

    if (options.has("--vertices")) {
        write_vertices(out, *target);
        return EXIT_OK;
    }

    out << "t_s,x_ft,y_ft,z_ft,range_nm,azimuth_deg,altitude_ft,heading_deg,pitch_deg,speed_fps,vertical_speed_fps,"
           "active\n";
    // Puts the target at its start before the first row, which therefore shows the state before
    // any update.
    target->reset_simulation();
    write_state_row(out, *target);
    // A target without a path never moves and never finishes: its one row says all there is.
    if (target->_path.empty()) return EXIT_OK;
    // Both conditions are tested before the update, so the row in which the target turns inactive
    // is still written, and the last row can lie beyond --max-time by up to a step.
    while (target->active && target->_sim_time_s <= max_time_s) {
        target->update_state(step_s);
        write_state_row(out, *target);
    }
    return EXIT_OK;
}

}  // namespace rts::cli
