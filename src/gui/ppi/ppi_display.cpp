/*
 * Joins the control strip, the scene and the canvas into one widget. The scene holds what is shown
 * and the canvas draws it by reference; this code turns control signals and outside calls into
 * changes of the scene or the view, followed by a repaint request. The selected range and the
 * display mode are kept here and reach the canvas through reorient, together with the ownship
 * heading. Setters such as select_range and set_display_mode_var only move the control and let its
 * signal do the rest, so the program and the operator take the same path.
 */
#include "gui/ppi/ppi_display.hpp"

#include "core/model/scenario.hpp"
#include "gui/ppi/ppi_canvas.hpp"
#include "gui/ppi/ppi_control_strip.hpp"
#include "utils/logger.hpp"
#include "utils/monotonic_clock.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QString>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <exception>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.ppi_display");
    return instance;
}

// Rejects NaN and infinity as well as zero and negative values.
bool usable_range(double range_nm) {
    return std::isfinite(range_nm) && range_nm > 0.0;
}

}  // namespace

// Members are initialised in the order the class declares them, so selected_range_nm_ can copy the
// already corrected maximum: a NaN range gives 100 for both. A trail_length passed in holds until
// a trail history or an update period is set, since both work out a new length.
PPIDisplay::PPIDisplay(QWidget* parent, double max_range_nm, double scan_limit_deg, std::optional<int> trail_length)
    : QWidget(parent),
      max_range_nm_(usable_range(max_range_nm) ? max_range_nm : DEFAULT_MAX_RANGE_NM),
      selected_range_nm_(max_range_nm_),
      scene_(trail_length.value_or(TRAIL_LENGTH),
             std::isfinite(scan_limit_deg) ? scan_limit_deg : DEFAULT_SCAN_LIMIT_DEG),
      clock_(monotonic_seconds) {
    if (!usable_range(max_range_nm)) {
        logger().warning("Unusable PPI range {} NM; using {} NM", max_range_nm, DEFAULT_MAX_RANGE_NM);
    }
    if (!std::isfinite(scan_limit_deg)) {
        logger().warning("Unusable scan limit {}; using {}°", scan_limit_deg, DEFAULT_SCAN_LIMIT_DEG);
    }

    controls_ = new PpiControlStrip(this);
    canvas_ = new PpiCanvas(scene_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controls_);
    layout->addWidget(canvas_, 1);

    // The choices must be there before apply_selected_range reads the current one. That last call
    // gives the canvas its first real view, as its range is 0 until then.
    fill_range_choices();
    connect_controls();
    apply_selected_range();
}

PPIDisplay::~PPIDisplay() = default;

void PPIDisplay::connect_controls() {
    connect(controls_->range_combo, &QComboBox::currentIndexChanged, this, [this](int) { apply_selected_range(); });
    // The refresh loop reads the flag and shows or hides the line; here only a repaint.
    connect(controls_->animate_antenna, &QCheckBox::toggled, this, [this](bool) { request_redraw(); });
    connect(controls_->display_mode, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* button, bool on) {
        // Switching modes makes the group report twice, once for the button that goes off and once
        // for the one that comes on. Only the second counts, so a switch re-orients the plot once.
        if (!on) return;
        display_mode_ = button == controls_->heading_up ? PpiDisplayMode::HEADING_UP : PpiDisplayMode::NORTH_UP;
        reorient();
    });
    const struct {
        QCheckBox* box;
        PpiDisplayOption option;
    } options[] = {{controls_->sim_points, PpiDisplayOption::SIM_POINTS},
                   {controls_->real_points, PpiDisplayOption::REAL_POINTS},
                   {controls_->sim_trail, PpiDisplayOption::SIM_TRAIL},
                   {controls_->real_trail, PpiDisplayOption::REAL_TRAIL}};
    for (const auto& entry : options) {
        // Copied so that the lambda owns its value; the table it comes from is gone when this
        // method returns.
        const PpiDisplayOption option = entry.option;
        connect(entry.box, &QCheckBox::toggled, this,
                [this, option](bool on) { on_display_option_toggled(option, on); });
    }
    connect(controls_->trail_history, &QComboBox::currentIndexChanged, this, [this](int) { apply_trail_history(); });
}

bool PPIDisplay::set_trail_history_s(int seconds) {
    // Only a length stored in the list matches: 60 finds the second entry, while 45 gives -1 and
    // leaves everything as it was.
    const int index = controls_->trail_history->findData(seconds);
    if (index < 0) return false;
    controls_->trail_history->setCurrentIndex(index);
    apply_trail_history();  // also when the entry was already selected: the period may be new
    return true;
}

int PPIDisplay::trail_history_s() const {
    return controls_->trail_history->currentData().toInt();
}

std::vector<int> PPIDisplay::trail_history_choices_s() const {
    std::vector<int> choices;
    for (int i = 0; i < controls_->trail_history->count(); ++i) choices.push_back(controls_->trail_history->itemData(i).toInt());
    return choices;
}

void PPIDisplay::set_update_period_ms(int period_ms) {
    // A period of zero or less cannot be turned into a number of updates, so the previous one
    // stays, 100 ms at the start.
    if (period_ms <= 0) return;
    update_period_ms_ = period_ms;
    apply_trail_history();
}

void PPIDisplay::apply_trail_history() {
    // The size depends on both values, so a change of either one must come through here: 60 s at
    // 100 ms spans 600 updates, at 50 ms it spans 1200. The stride goes to the scene together with
    // the length, as the two belong to one calculation.
    const TrailHistorySize size = trail_history_size(trail_history_s(), update_period_ms_);
    scene_.set_trail_history(size.length, size.stride);
    request_redraw();
}

void PPIDisplay::fill_range_choices() {
    // Clearing and refilling move the current index, and each move would signal
    // apply_selected_range, which would overwrite selected_range_nm_ with a passing entry before
    // the lookup below can use it.
    const QSignalBlocker blocker(controls_->range_combo);
    controls_->range_combo->clear();
    for (double range : selectable_ranges(max_range_nm_)) {
        controls_->range_combo->addItem(QString::fromStdString(range_label_text(range)), range);
    }
    // Keeps the operator's choice if the new list still has it. With 80 selected and a new maximum
    // of 40, the first lookup fails and the second selects 40.
    int index = controls_->range_combo->findData(selected_range_nm_);
    if (index < 0) index = controls_->range_combo->findData(max_range_nm_);
    controls_->range_combo->setCurrentIndex(index);
}

void PPIDisplay::apply_selected_range() {
    const QVariant chosen = controls_->range_combo->currentData();
    // An empty combobox has no valid data; the last range is then kept, where a conversion would
    // have made it 0.
    if (chosen.isValid()) selected_range_nm_ = chosen.toDouble();
    reorient();
}

void PPIDisplay::reorient() {
    // set_view asks for a repaint only when the range or the rotation changes. A new heading may
    // leave both as they were and still alter the background, so the request after it is needed.
    canvas_->set_view(selected_range_nm_, plot_rotation_deg(display_mode_, scene_.ownship_heading_deg()));
    request_redraw();
}

void PPIDisplay::request_redraw() {
    canvas_->update();
}

std::vector<double> PPIDisplay::range_choices() const {
    std::vector<double> ranges;
    for (int i = 0; i < controls_->range_combo->count(); ++i) {
        ranges.push_back(controls_->range_combo->itemData(i).toDouble());
    }
    return ranges;
}

bool PPIDisplay::select_range(double range_nm) {
    const int index = controls_->range_combo->findData(range_nm);
    if (index < 0) return false;
    // The index signal runs apply_selected_range. Choosing the range that is already current sends
    // no signal and still returns true.
    controls_->range_combo->setCurrentIndex(index);
    return true;
}

bool PPIDisplay::reconfigure_radar(double max_range_nm, double scan_limit_deg) {
    // Both values are checked before either is stored, so one bad value cannot leave half of a new
    // configuration behind.
    if (!usable_range(max_range_nm) || !std::isfinite(scan_limit_deg)) {
        logger().warning("Ignoring radar configuration with range {} NM and scan limit {}°", max_range_nm,
                         scan_limit_deg);
        return false;
    }
    max_range_nm_ = max_range_nm;
    scene_.set_scan_limit_deg(scan_limit_deg);
    fill_range_choices();
    // Called by hand because fill_range_choices blocks the combobox's signals, so the range it
    // picked has not reached the canvas yet.
    apply_selected_range();
    return true;
}

void PPIDisplay::update_simulated_targets(const std::vector<Target>& targets) {
    // Both overloads reduce their targets to samples here, so the scene sees one form whichever
    // container the caller holds.
    update_category(PpiCategory::SIMULATED, samples_of(targets));
}

void PPIDisplay::update_simulated_targets(const std::vector<std::shared_ptr<Target>>& targets) {
    update_category(PpiCategory::SIMULATED, samples_of(targets));
}

void PPIDisplay::update_real_targets(const std::vector<Target>& targets) {
    // Recorded before the targets are looked at: the rate counts calls, so an update with an empty
    // list counts too.
    record_real_update();
    update_category(PpiCategory::REAL, samples_of(targets));
}

void PPIDisplay::update_real_targets(const std::vector<std::shared_ptr<Target>>& targets) {
    record_real_update();
    update_category(PpiCategory::REAL, samples_of(targets));
}

void PPIDisplay::update_category(PpiCategory category, const std::vector<PpiTargetSample>& targets) {
    scene_.update_category(category, targets, selected_range_nm_);
    request_redraw();
}

void PPIDisplay::record_real_update() {
    // New times go to the back and old ones leave at the front, which keeps the deque in ascending
    // order. At 20 calls a second its 10000 entries reach back 500 s, the longest window that can
    // then be counted in full.
    real_update_times_.push_back(clock_());
    while (real_update_times_.size() > REAL_UPDATE_HISTORY_SIZE) real_update_times_.pop_front();
}

double PPIDisplay::get_real_update_rate(double window_seconds) const {
    try {
        const double cutoff = clock_() - window_seconds;
        std::size_t count = 0;
        // Walks back from the newest time and stops at the first one before the cutoff, which is
        // enough because the times ascend. With calls at 8.9, 9.2 and 9.6, a clock of 10.0 and a
        // window of 1 s, the cutoff is 9.0, two calls count and the rate is 2 per second.
        for (auto it = real_update_times_.rbegin(); it != real_update_times_.rend() && *it >= cutoff; ++it) ++count;
        const auto updates = static_cast<double>(count);
        return window_seconds > 0.0 ? updates / window_seconds : updates;
    } catch (const std::exception&) {
        // A status read-out never fails; a broken clock reads as no updates.
        return 0.0;
    }
}

void PPIDisplay::update_ownship_state(double heading_deg) {
    // The scene tells whether the heading changed, so repeating the same heading costs no repaint.
    if (scene_.set_ownship_heading(heading_deg)) reorient();
}

void PPIDisplay::render_antenna_line(std::optional<double> az_deg) {
    try {
        // With the box unticked the azimuth is replaced by nothing, so the caller can keep sending
        // angles without checking the box itself.
        scene_.set_antenna_azimuth(animate_antenna_var() ? az_deg : std::nullopt);
        request_redraw();
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "Error rendering antenna line");
    }
}

void PPIDisplay::clear_all_targets() {
    scene_.clear_all_targets();
    request_redraw();
}

void PPIDisplay::clear_trails() {
    scene_.clear_trails();
    request_redraw();
}

void PPIDisplay::clear_finished_trajectory_markers() {
    scene_.clear_finished_trajectory_markers();
    request_redraw();
}

void PPIDisplay::draw_scenario_preview(const Scenario* scenario) {
    // The repaint alone would reuse the cached background; the canvas sees a new preview through
    // the scene's preview_revision, which is part of the background's key.
    scene_.draw_scenario_preview(scenario);
    request_redraw();
}

void PPIDisplay::draw_trajectory_preview(const std::vector<Waypoint>& waypoints, bool use_spline) {
    scene_.draw_trajectory_preview(waypoints, use_spline);
    request_redraw();
}

void PPIDisplay::clear_previews() {
    scene_.clear_previews();
    request_redraw();
}

QWidget* PPIDisplay::canvas() const {
    return canvas_;
}

bool PPIDisplay::animate_antenna_var() const {
    return controls_->animate_antenna->isChecked();
}

void PPIDisplay::set_animate_antenna_var(bool on) {
    // Qt signals a toggle only when the state really changes, so setting the same value again
    // causes no repaint.
    controls_->animate_antenna->setChecked(on);
}

PpiDisplayMode PPIDisplay::display_mode_var() const {
    return display_mode_;
}

// display_mode_ is not set here: checking the button fires the group's signal, whose handler
// stores the mode and re-orients the plot. Asking for the current mode changes nothing.
void PPIDisplay::set_display_mode_var(PpiDisplayMode mode) {
    (mode == PpiDisplayMode::HEADING_UP ? controls_->heading_up : controls_->north_up)->setChecked(true);
}

void PPIDisplay::set_display_option(PpiDisplayOption option, bool on) {
    // Stays null for a value outside the four cases, and the call then does nothing.
    QCheckBox* box = nullptr;
    switch (option) {
        case PpiDisplayOption::SIM_POINTS:
            box = controls_->sim_points;
            break;
        case PpiDisplayOption::REAL_POINTS:
            box = controls_->real_points;
            break;
        case PpiDisplayOption::SIM_TRAIL:
            box = controls_->sim_trail;
            break;
        case PpiDisplayOption::REAL_TRAIL:
            box = controls_->real_trail;
            break;
    }
    if (box != nullptr) box->setChecked(on);
}

void PPIDisplay::on_display_option_toggled(PpiDisplayOption option, bool on) {
    // Runs for the operator's clicks and for set_display_option alike; a repaint follows only if
    // the scene reports a change.
    if (scene_.set_display_option(option, on)) request_redraw();
}

PpiGeometry PPIDisplay::plot_geometry() const {
    return canvas_->plot_geometry();
}

int PPIDisplay::static_layer_renders() const {
    return canvas_->static_layer_renders();
}

int PPIDisplay::background_layer_renders() const {
    return canvas_->background_layer_renders();
}

}  // namespace rts
