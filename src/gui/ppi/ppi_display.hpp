#pragma once

// The plan position indicator: a polar plot centred on the ownship with the simulated targets (green)
// and the targets the radar reports (red), their heading vectors, ids and trails, the ownship symbol,
// the scan sector, the antenna direction and trajectory previews, under a strip of controls (range,
// antenna animation, north-up or heading-up, points and trails, legend).
//
// The widget keeps no target data beyond the trails: each update replaces what a category shows.
// Every operation runs on the GUI thread; updates only ask for a repaint, which Qt merges, so several
// updates within one refresh cost one paint.

#include "core/model/target.hpp"
#include "core/model/waypoint.hpp"
#include "gui/ppi/ppi_geometry.hpp"
#include "gui/ppi/ppi_scene.hpp"

#include <QWidget>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rts {

class PpiCanvas;
class PpiControlStrip;
class Scenario;

class PPIDisplay : public QWidget {
    Q_OBJECT

public:
    static constexpr double DEFAULT_MAX_RANGE_NM = 100.0;
    static constexpr double DEFAULT_SCAN_LIMIT_DEG = 60.0;
    static constexpr int TRAIL_LENGTH = PpiScene::TRAIL_LENGTH;
    static constexpr std::size_t REAL_UPDATE_HISTORY_SIZE = 10000;

    // Monotonic seconds; monotonic_seconds() unless a test gives its own.
    using MonotonicClock = std::function<double()>;

    // A largest range or scan limit that is not a usable number is replaced by its default (and
    // logged): the plot cannot be scaled to nothing.
    explicit PPIDisplay(QWidget* parent = nullptr, double max_range_nm = DEFAULT_MAX_RANGE_NM,
                        double scan_limit_deg = DEFAULT_SCAN_LIMIT_DEG, std::optional<int> trail_length = std::nullopt);
    ~PPIDisplay() override;

    // Replace what the category shows with these display targets (id, range, azimuth, heading and
    // `active` are used). The real variant also records the call for get_real_update_rate.
    void update_simulated_targets(const std::vector<Target>& targets);
    void update_simulated_targets(const std::vector<std::shared_ptr<Target>>& targets);
    void update_real_targets(const std::vector<Target>& targets);
    void update_real_targets(const std::vector<std::shared_ptr<Target>>& targets);

    // Heading in degrees counter-clockwise from North; a change re-orients the plot.
    void update_ownship_state(double heading_deg);
    // Antenna azimuth counter-clockwise from North; nothing, or "Animate Antenna" off, hides the line.
    void render_antenna_line(std::optional<double> az_deg);
    // Calls of update_real_targets per second over the last window (the plain count for a window of
    // 0 or less).
    double get_real_update_rate(double window_seconds = 1.0) const;

    // New largest range and scan half-width. The selected range stays when still offered, otherwise
    // the new largest range is selected. False (and nothing changed) for a range that is not a
    // positive number or a limit that is not a number.
    bool reconfigure_radar(double max_range_nm, double scan_limit_deg);

    void clear_all_targets();
    void clear_trails();
    void clear_finished_trajectory_markers();
    // Paths of every target of the scenario; none clears the previews.
    void draw_scenario_preview(const Scenario* scenario);
    void draw_trajectory_preview(const std::vector<Waypoint>& waypoints, bool use_spline);
    void clear_previews();

    // For the refresh loop, which asks it for one more repaint at the end of every refresh.
    QWidget* canvas() const;
    bool animate_antenna_var() const;
    void set_animate_antenna_var(bool on);
    PpiDisplayMode display_mode_var() const;
    void set_display_mode_var(PpiDisplayMode mode);

    double max_range() const { return max_range_nm_; }
    double scan_limit_deg() const { return scene_.scan_limit_deg(); }
    double selected_range_nm() const { return selected_range_nm_; }
    double ownship_heading_deg() const { return scene_.ownship_heading_deg(); }
    // The ranges the combobox offers, ascending.
    std::vector<double> range_choices() const;
    // Selects a range as the operator does in the combobox; false when it is not offered.
    bool select_range(double range_nm);

    bool display_option(PpiDisplayOption option) const { return scene_.display_option(option); }
    // Ticks or unticks the option's checkbox, as the operator does.
    void set_display_option(PpiDisplayOption option, bool on);

    // How long trails reach back, as the operator picks it in "Trail:"; false when the length is not
    // offered. The trail keeps as many positions as updates come in that time.
    bool set_trail_history_s(int seconds);
    int trail_history_s() const;
    std::vector<int> trail_history_choices_s() const;
    // The period of the updates that extend the trails (the refresh period of the window).
    void set_update_period_ms(int period_ms);

    const PpiScene& scene() const { return scene_; }
    PpiGeometry plot_geometry() const;
    // How often the canvas has rendered its frame, and its background (frame, scan sector, previews).
    int static_layer_renders() const;
    int background_layer_renders() const;

    void set_clock_for_testing(MonotonicClock clock) { clock_ = std::move(clock); }

private:
    void connect_controls();
    void fill_range_choices();
    void apply_selected_range();
    void reorient();
    void request_redraw();
    void update_category(PpiCategory category, const std::vector<PpiTargetSample>& targets);
    void record_real_update();
    void on_display_option_toggled(PpiDisplayOption option, bool on);
    void apply_trail_history();

    double max_range_nm_;
    double selected_range_nm_;
    PpiDisplayMode display_mode_ = PpiDisplayMode::NORTH_UP;
    int update_period_ms_ = 100;
    PpiScene scene_;
    MonotonicClock clock_;
    std::deque<double> real_update_times_;

    PpiControlStrip* controls_ = nullptr;
    PpiCanvas* canvas_ = nullptr;
};

}  // namespace rts
