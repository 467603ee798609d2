#pragma once

// What the PPI shows, kept apart from painting: the trails, the items drawn for each category
// (symbols, heading vectors, labels, trail lines, the X marks of finished targets), the previews, the
// ownship heading, the scan sector and the antenna direction, with the display options that decide
// what an update draws. The widget turns operator actions into calls here and paints the result.
//
// All positions are plot positions (angle in radians, range in NM) in the north-referenced frame;
// heading-up presentation happens only when painting.

#include "core/model/target.hpp"
#include "core/model/waypoint.hpp"
#include "gui/ppi/ppi_geometry.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace rts {

class Scenario;

enum class PpiCategory { SIMULATED, REAL };

enum class PpiDisplayOption { SIM_POINTS, REAL_POINTS, SIM_TRAIL, REAL_TRAIL };

// The values of a display target the PPI uses, each read once: the engine may be moving the target
// while the GUI reads it, and the symbol, vector and trail of one update must agree.
struct PpiTargetSample {
    int target_id = 0;
    double range_nm = 0.0;
    double azimuth_deg = 0.0;
    double heading_deg = 0.0;
    bool active = true;
};

PpiTargetSample sample_of(const Target& target);
std::vector<PpiTargetSample> samples_of(const std::vector<Target>& targets);
// Null entries are skipped.
std::vector<PpiTargetSample> samples_of(const std::vector<std::shared_ptr<Target>>& targets);

// One target as drawn: a circle at `position`, its heading vector to `vector_end` and its id label
// whose lower edge stands at `label_anchor`. An inactive one is the faded circle of a finished
// simulated target, without vector or label.
struct PpiTargetItem {
    int target_id = 0;
    bool active = true;
    PolarPoint position;
    PolarPoint vector_end;
    PolarPoint label_anchor;
};

struct PpiTrailLine {
    int target_id = 0;
    std::vector<PolarPoint> points;
};

struct PpiCategoryItems {
    std::vector<PpiTargetItem> targets;
    std::vector<PpiTrailLine> trail_lines;

    bool empty() const { return targets.empty() && trail_lines.empty(); }
};

// The yellow X over a finished simulated target.
struct PpiFinishedMarker {
    int target_id = 0;
    PolarPoint position;
};

// One trajectory under edit: its path, a plus at every "Fly to Point" waypoint and its start.
struct PpiTrajectoryPreview {
    std::vector<PolarPoint> path;
    std::vector<PolarPoint> waypoint_marks;
    std::optional<PolarPoint> start;

    bool empty() const { return path.empty() && waypoint_marks.empty() && !start; }
};

// The path of one target of a loaded scenario; it starts at points.front().
struct PpiPreviewPath {
    int target_id = 0;
    std::vector<PolarPoint> points;
};

// A path point given in feet (x North, y West) as a plot position.
PolarPoint polar_of_feet(double x_ft, double y_ft);

// How many positions a trail keeps, and one every how many updates, to cover `seconds` of history
// at one update every `update_period_ms`. Up to MAX_TRAIL_POINTS every update is kept; a longer
// history keeps every n-th, so a five-minute trail costs no more to draw than a one-minute one.
struct TrailHistorySize {
    int length = 0;
    int stride = 1;

    bool operator==(const TrailHistorySize&) const = default;
};
inline constexpr int MAX_TRAIL_POINTS = 600;
TrailHistorySize trail_history_size(double seconds, int update_period_ms);

class PpiScene {
public:
    static constexpr int TRAIL_LENGTH = 100;
    // Heading vectors are this fraction of the selected range long.
    static constexpr double HEADING_VECTOR_FRACTION = 1.0 / 20.0;

    // A negative length keeps no trail at all.
    explicit PpiScene(int trail_length = TRAIL_LENGTH, double scan_limit_deg = 60.0);

    int trail_length() const { return trail_length_; }
    // Keeps `length` positions of each trail, one every `stride` updates, so that a long history stays
    // cheap to draw; the newest position always ends the line. Trails gathered so far are cut to the
    // new length. A stride below 1 counts as 1, a negative length as 0.
    void set_trail_history(int length, int stride);
    int trail_stride() const { return trail_stride_; }

    // Replaces what is drawn for the category with the given targets. Active targets extend their
    // trail while the category's points or trail are shown; with points shown each active target
    // gets symbol, vector and label, and a finished simulated target its faded circle and X; with the
    // trail shown every trail of the category with more than one position gets its line, whether or
    // not its target is in this update. Targets whose position is not a number are left out.
    void update_category(PpiCategory category, const std::vector<PpiTargetSample>& targets, double selected_range_nm);

    bool display_option(PpiDisplayOption option) const;
    // Changing an option removes everything drawn for both categories; the next update draws with
    // the new options. False when the option already had that value.
    bool set_display_option(PpiDisplayOption option, bool on);

    // Symbols, vectors, labels, X marks and trail lines of both categories; trails and previews stay.
    void clear_all_targets();
    // The trail histories too.
    void clear_trails();
    void clear_finished_trajectory_markers();

    const PpiCategoryItems& items(PpiCategory category) const { return items_[index(category)]; }
    const std::vector<PpiFinishedMarker>& finished_trajectory_markers() const { return finished_markers_; }
    // The trail's line, oldest position first; empty for an id without trail.
    std::vector<PolarPoint> trail(PpiCategory category, int target_id) const;

    // Ownship heading in degrees counter-clockwise from North. False when unchanged or not a number.
    bool set_ownship_heading(double heading_deg);
    double ownship_heading_deg() const { return ownship_heading_deg_; }
    void set_scan_limit_deg(double scan_limit_deg) { scan_limit_deg_ = scan_limit_deg; }
    double scan_limit_deg() const { return scan_limit_deg_; }

    // Shows the antenna line at the azimuth brought into (-180, 180]; nothing (or a value that is not
    // a number) hides it.
    void set_antenna_azimuth(std::optional<double> azimuth_deg);
    const std::optional<double>& antenna_azimuth_deg() const { return antenna_azimuth_deg_; }

    // Clears previews and trails, then shows the trajectory when it starts with a "Fly to Point"
    // waypoint and gives a path. False when nothing is shown.
    bool draw_trajectory_preview(const std::vector<Waypoint>& waypoints, bool use_spline);
    // Clears the previews and shows the path of every target of the scenario (none: nothing). A
    // target whose path fails is logged and left out; the others are still shown.
    void draw_scenario_preview(const Scenario* scenario);
    void clear_previews();

    const PpiTrajectoryPreview& trajectory_preview() const { return trajectory_preview_; }
    const std::vector<PpiPreviewPath>& scenario_preview() const { return scenario_preview_; }
    // Changes whenever the previews may have changed, so that a picture of them can be kept until then.
    std::uint64_t preview_revision() const { return preview_revision_; }

private:
    struct TrailHistory {
        std::deque<PolarPoint> kept;  // one position every stride updates
        PolarPoint newest;
        int updates_since_kept = 0;

        std::vector<PolarPoint> line() const;
    };

    static std::size_t index(PpiCategory category) { return category == PpiCategory::SIMULATED ? 0 : 1; }
    void append_to_trail(std::size_t category, int target_id, PolarPoint position);

    int trail_length_;
    int trail_stride_ = 1;
    double scan_limit_deg_;
    double ownship_heading_deg_ = 0.0;
    std::optional<double> antenna_azimuth_deg_;

    // Indexed by category: points shown, trail shown.
    std::array<bool, 2> points_shown_ = {true, true};
    std::array<bool, 2> trail_shown_ = {false, false};

    std::array<std::map<int, TrailHistory>, 2> trails_;
    std::array<PpiCategoryItems, 2> items_;
    std::vector<PpiFinishedMarker> finished_markers_;

    PpiTrajectoryPreview trajectory_preview_;
    std::vector<PpiPreviewPath> scenario_preview_;
    std::uint64_t preview_revision_ = 0;
};

}  // namespace rts
