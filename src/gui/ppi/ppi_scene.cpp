/*
 * Turns target samples and waypoint lists into plot positions ready for painting. An update
 * replaces one category's symbols, vectors and labels, and feeds per-target trail histories that
 * outlive the update; its trail lines are then rebuilt from those histories. Display options
 * decide what an update draws, so changing one empties the drawn items until the next update.
 * Previews are held separately from the targets, and a revision counter tells the painting side
 * when a kept picture of them is stale.
 */
#include "gui/ppi/ppi_scene.hpp"

#include "core/model/scenario.hpp"
#include "core/model/trajectory.hpp"
#include "core/model/units.hpp"
#include "utils/logger.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

namespace rts {

namespace {

// The logger is looked up on the first call and the reference kept for later ones.
logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.ppi_display");
    return instance;
}

std::vector<PolarPoint> polar_path(const Path& path) {
    std::vector<PolarPoint> points;
    points.reserve(path.size());
    for (const PathVertex& vertex : path) points.push_back(polar_of_feet(vertex.x_ft, vertex.y_ft));
    return points;
}

PolarPoint waypoint_position(const Waypoint& waypoint) {
    // A Fly to Point without range or azimuth is drawn as if they were 0.
    return {radians(waypoint.target_azimuth_deg.value_or(0.0)), waypoint.target_range_nm.value_or(0.0)};
}

}  // namespace

PpiTargetSample sample_of(const Target& target) {
    return {target.target_id, target.current_range_nm.load(), target.current_azimuth_deg.load(),
            target.current_heading_deg.load(), target.active.load()};
}

std::vector<PpiTargetSample> samples_of(const std::vector<Target>& targets) {
    std::vector<PpiTargetSample> samples;
    samples.reserve(targets.size());
    for (const Target& target : targets) samples.push_back(sample_of(target));
    return samples;
}

std::vector<PpiTargetSample> samples_of(const std::vector<std::shared_ptr<Target>>& targets) {
    std::vector<PpiTargetSample> samples;
    samples.reserve(targets.size());
    for (const auto& target : targets) {
        if (target) samples.push_back(sample_of(*target));
    }
    return samples;
}

PolarPoint polar_of_feet(double x_ft, double y_ft) {
    // With x North and y West, atan2(y, x) gives the angle counter-clockwise from North: a point
    // at x = 0, y = NM_TO_FT becomes angle pi/2, range 1 NM.
    return {std::atan2(y_ft, x_ft), std::hypot(x_ft, y_ft) / NM_TO_FT};
}

TrailHistorySize trail_history_size(double seconds, int update_period_ms) {
    // Written as a negated comparison so that a NaN duration also ends here, with a length of 0,
    // instead of reaching the integer casts below.
    if (!(seconds > 0.0) || update_period_ms <= 0) return {0, 1};
    const double updates = std::ceil(seconds * 1000.0 / update_period_ms);
    if (updates <= MAX_TRAIL_POINTS) return {static_cast<int>(updates), 1};
    // Rounding the stride up keeps the length within MAX_TRAIL_POINTS. For 90 s at 100 ms there
    // are 900 updates; 900 / 600 = 1.5 gives stride 2 and length 450. For 300 s there are 3000
    // updates, giving stride 5 and length 600.
    const int stride = static_cast<int>(std::ceil(updates / MAX_TRAIL_POINTS));
    return {static_cast<int>(std::ceil(updates / stride)), stride};
}

PpiScene::PpiScene(int trail_length, double scan_limit_deg)
    : trail_length_(std::max(0, trail_length)), scan_limit_deg_(scan_limit_deg) {}

void PpiScene::update_category(PpiCategory category, const std::vector<PpiTargetSample>& targets,
                               double selected_range_nm) {
    const std::size_t c = index(category);
    PpiCategoryItems& drawn = items_[c];
    drawn.targets.clear();
    drawn.trail_lines.clear();
    // X marks belong to simulated targets alone, so an update of the real category must leave them
    // in place.
    if (category == PpiCategory::SIMULATED) finished_markers_.clear();

    const bool points = points_shown_[c];
    const bool trail = trail_shown_[c];
    // At a selected range of 40 NM the vector is 2 NM long.
    const double vector_length_nm = selected_range_nm * HEADING_VECTOR_FRACTION;

    for (const PpiTargetSample& target : targets) {
        // This test comes before the trail is touched, so a position that is not finite never
        // enters a history, where it would stay for many updates.
        if (!std::isfinite(target.range_nm) || !std::isfinite(target.azimuth_deg)) continue;
        const PolarPoint position{radians(target.azimuth_deg), target.range_nm};

        // The history also grows while just the points are shown, so a trail switched on later has
        // its past positions at once. Inactive targets add nothing to theirs.
        if (target.active && (points || trail)) append_to_trail(c, target.target_id, position);
        if (!points) continue;

        if (target.active) {
            // A heading that is not a number leaves the target without a vector rather than with a
            // line to nowhere.
            const PolarPoint vector_end = std::isfinite(target.heading_deg)
                                              ? heading_vector_end(position, target.heading_deg, vector_length_nm)
                                              : position;
            // The label sits farther out on the target's own radial by half a vector length: with
            // a 2 NM vector, a target at 10 NM has its label anchored at 11 NM.
            const PolarPoint label_anchor{position.angle_rad, position.range_nm + vector_length_nm / 2.0};
            drawn.targets.push_back({target.target_id, true, position, vector_end, label_anchor});
        } else if (category == PpiCategory::SIMULATED) {
            // Vector end and label anchor collapse onto the position, as a finished target has
            // neither. An inactive real target reaches no branch and is not drawn.
            drawn.targets.push_back({target.target_id, false, position, position, position});
            finished_markers_.push_back({target.target_id, position});
        }
    }

    // Runs after the loop so that the lines already end at this update's positions.
    if (trail) {
        for (const auto& [target_id, history] : trails_[c]) {
            std::vector<PolarPoint> line = history.line();
            if (line.size() > 1) drawn.trail_lines.push_back({target_id, std::move(line)});
        }
    }
}

void PpiScene::append_to_trail(std::size_t category, int target_id, PolarPoint position) {
    TrailHistory& history = trails_[category][target_id];
    history.newest = position;
    // The first position is kept at once and the counter is not advanced for it. With stride 5,
    // updates 1, 6 and 11 are kept; those between only move `newest`.
    if (history.kept.empty() || ++history.updates_since_kept >= trail_stride_) {
        history.kept.push_back(position);
        history.updates_since_kept = 0;
    }
    while (history.kept.size() > static_cast<std::size_t>(trail_length_)) history.kept.pop_front();
}

std::vector<PolarPoint> PpiScene::TrailHistory::line() const {
    std::vector<PolarPoint> points(kept.begin(), kept.end());
    // Between kept updates `newest` is ahead of the last kept position and is added so the line
    // reaches the target; a line can thus have one point more than the trail length. With nothing
    // kept, as at length 0, the line stays empty.
    if (!points.empty() && newest != points.back()) {
        points.push_back(newest);
    }
    return points;
}

// Positions already kept retain their old spacing; the new stride applies from the next append.
// Lines already drawn change only with the next update.
void PpiScene::set_trail_history(int length, int stride) {
    trail_length_ = std::max(0, length);
    trail_stride_ = std::max(1, stride);
    for (auto& histories : trails_) {
        for (auto& [target_id, history] : histories) {
            while (history.kept.size() > static_cast<std::size_t>(trail_length_)) history.kept.pop_front();
            if (history.kept.empty()) history.updates_since_kept = 0;
        }
    }
}

// Slot 0 is simulated and slot 1 real, matching index(), which update_category uses to read the
// same flags.
bool PpiScene::display_option(PpiDisplayOption option) const {
    switch (option) {
        case PpiDisplayOption::SIM_POINTS:
            return points_shown_[0];
        case PpiDisplayOption::REAL_POINTS:
            return points_shown_[1];
        case PpiDisplayOption::SIM_TRAIL:
            return trail_shown_[0];
        case PpiDisplayOption::REAL_TRAIL:
            return trail_shown_[1];
    }
    return false;
}

bool PpiScene::set_display_option(PpiDisplayOption option, bool on) {
    bool* flag = nullptr;
    switch (option) {
        case PpiDisplayOption::SIM_POINTS:
            flag = &points_shown_[0];
            break;
        case PpiDisplayOption::REAL_POINTS:
            flag = &points_shown_[1];
            break;
        case PpiDisplayOption::SIM_TRAIL:
            flag = &trail_shown_[0];
            break;
        case PpiDisplayOption::REAL_TRAIL:
            flag = &trail_shown_[1];
            break;
    }
    // The pointer is still null if the value matches no enumerator; that counts as no change.
    if (flag == nullptr || *flag == on) return false;
    *flag = on;
    clear_all_targets();
    return true;
}

void PpiScene::clear_all_targets() {
    for (auto& drawn : items_) {
        drawn.targets.clear();
        drawn.trail_lines.clear();
    }
    finished_markers_.clear();
}

void PpiScene::clear_trails() {
    for (auto& histories : trails_) histories.clear();
    clear_all_targets();
    clear_finished_trajectory_markers();
}

void PpiScene::clear_finished_trajectory_markers() {
    finished_markers_.clear();
}

// Reads the history itself, so it gives a result even while trail lines are not shown.
std::vector<PolarPoint> PpiScene::trail(PpiCategory category, int target_id) const {
    const auto& histories = trails_[index(category)];
    const auto found = histories.find(target_id);
    if (found == histories.end()) return {};
    return found->second.line();
}

bool PpiScene::set_ownship_heading(double heading_deg) {
    // NaN compares unequal to everything, so without the finite test it would be stored and
    // reported as a change.
    if (!std::isfinite(heading_deg) || heading_deg == ownship_heading_deg_) return false;
    ownship_heading_deg_ = heading_deg;
    return true;
}

void PpiScene::set_antenna_azimuth(std::optional<double> azimuth_deg) {
    if (!azimuth_deg || !std::isfinite(*azimuth_deg)) {
        antenna_azimuth_deg_.reset();
        return;
    }
    antenna_azimuth_deg_ = antenna_display_azimuth_deg(*azimuth_deg);
}

bool PpiScene::draw_trajectory_preview(const std::vector<Waypoint>& waypoints, bool use_spline) {
    // Clearing comes before the checks, so a rejected or failing trajectory leaves no earlier
    // preview on the plot.
    clear_previews();
    clear_trails();
    if (waypoints.empty() || waypoints.front().maneuver_type != ManeuverType::FLY_TO_POINT) return false;

    TimedPath path;
    try {
        path = generate_path_from_waypoints(waypoints, use_spline);
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "Failed to draw trajectory preview");
        return false;
    }
    if (path.vertices.empty()) return false;

    trajectory_preview_.path = polar_path(path.vertices);
    for (const Waypoint& waypoint : waypoints) {
        if (waypoint.maneuver_type == ManeuverType::FLY_TO_POINT) {
            trajectory_preview_.waypoint_marks.push_back(waypoint_position(waypoint));
        }
    }
    // The first waypoint is known to be a "Fly to Point" from the check at the top, so it is also
    // the first of the marks.
    trajectory_preview_.start = waypoint_position(waypoints.front());
    ++preview_revision_;
    return true;
}

// Unlike the trajectory preview, this leaves trails and drawn targets alone.
void PpiScene::draw_scenario_preview(const Scenario* scenario) {
    clear_previews();
    if (scenario == nullptr) return;
    for (const auto& target : scenario->get_all_targets()) {
        try {
            // Thrown inside the loop's own try, so a null entry is logged like a failed path, with
            // "?" as its id, and the loop goes on.
            if (!target) throw std::invalid_argument("no target");
            const TimedPath path = generate_path_from_waypoints(target->trajectory, target->use_spline);
            if (path.vertices.empty()) continue;
            scenario_preview_.push_back({target->target_id, polar_path(path.vertices)});
        } catch (const std::exception& error) {
            const std::string id = target ? std::to_string(target->target_id) : "?";
            logger().log_exception(logging::Level::ERROR, error, "Failed to draw preview for target {}", id);
        }
    }
    // clear_previews already advanced the revision, but the paths were added after that, so it
    // advances again.
    ++preview_revision_;
}

void PpiScene::clear_previews() {
    trajectory_preview_ = {};
    scenario_preview_.clear();
    ++preview_revision_;
}

}  // namespace rts
