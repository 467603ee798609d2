#pragma once

// The content of the main window's "Simulation" tab: the live run's control strip (start, stop,
// scenario reset, radar reset, update interval), the progress slider with elapsed and total time,
// the ownship read-out, the active targets table and a dismissable notice strip. The panel runs
// nothing itself: the main window registers what the buttons and the slider do, tells it the run
// state, and feeds it the hub's ownship state and the display targets on every refresh.

#include "gui/main_window/ownship_text.hpp"
#include "gui/support/kept_frame_group_box.hpp"

#include <nlohmann/json.hpp>

#include <QGroupBox>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace rts {

class NoticeStrip;
class SimulationTargetsTable;
class Target;

enum class RunPhase {
    idle,
    starting,  // a start was requested and has not finished yet
    running,
};

class SimulationControls : public KeptFrameGroupBox {
public:
    static constexpr double DEFAULT_UPDATE_TIME_S = 1.0;
    // Steps of the slider between 0.0 and 1.0 of the run.
    static constexpr int SLIDER_STEPS = 1000;

    explicit SimulationControls(QWidget* parent = nullptr);
    ~SimulationControls() override;
    SimulationControls(const SimulationControls&) = delete;
    SimulationControls& operator=(const SimulationControls&) = delete;

    void set_start_handler(std::function<void()> handler);
    void set_stop_handler(std::function<void()> handler);
    void set_reset_simulation_handler(std::function<void()> handler);
    void set_reset_radar_handler(std::function<void()> handler);
    // Called when the operator lets go of the slider, with the fraction of the run (0..1) it shows;
    // the main window turns it into a time against the run's total duration.
    void set_seek_handler(std::function<void(double fraction)> handler);

    // Start only when idle, Stop only while running, Reset Radar only when idle; Reset Sim always.
    void set_run_phase(RunPhase phase);

    // Moves the slider to `fraction` (limited to 0..1), unless the operator is holding it: the
    // operator's choice wins until the release. A value that is not a number is ignored.
    void set_progress(double fraction);
    double slider_fraction() const;
    bool is_slider_dragging() const { return slider_dragging_; }
    // Both labels as seconds with one decimal and "s".
    void set_times(double elapsed_s, double total_s);

    // The update interval the operator typed (0 sends on every engine tick): empty when the text is
    // not a finite number of at least 0, so the caller decides what to use instead of running with a
    // nonsense interval.
    std::optional<double> update_time_s() const;
    void set_update_time(double seconds);

    // `state` is the hub's ownship record (with the radar's heading under `heading_deg`); empty
    // shows dashes.
    void update_ownship_display(const nlohmann::ordered_json& state);
    // `targets` are display targets relative to the ownship; rows are changed in place.
    void update_targets_table(const std::vector<Target>& targets, const nlohmann::ordered_json& ownship_state);

    void show_notice(const QString& message);
    void hide_notice();

    QPushButton* start_button() const { return start_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* reset_radar_button() const { return reset_radar_button_; }
    QLineEdit* update_time_field() const { return update_time_; }
    QSlider* slider() const { return slider_; }
    QLabel* elapsed_label() const { return sim_elapsed_label_; }
    QLabel* total_label() const { return sim_total_label_; }
    SimulationTargetsTable* targets_tree() const { return targets_tree_; }
    NoticeStrip* notice_strip() const { return notice_; }
    OwnshipText ownship_display_text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_control_strip();
    QWidget* build_progress_row();
    QWidget* build_ownship_frame();
    QWidget* build_targets_frame();
    void on_slider_released();

    QPushButton* start_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* reset_radar_button_ = nullptr;
    QLineEdit* update_time_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* sim_elapsed_label_ = nullptr;
    QLabel* sim_total_label_ = nullptr;
    QLabel* own_latitude_ = nullptr;
    QLabel* own_longitude_ = nullptr;
    QLabel* own_altitude_ = nullptr;
    QLabel* own_heading_ = nullptr;
    QLabel* own_ground_speed_ = nullptr;
    QLabel* own_vertical_speed_ = nullptr;
    SimulationTargetsTable* targets_tree_ = nullptr;
    NoticeStrip* notice_ = nullptr;

    bool slider_dragging_ = false;
    std::function<void()> start_handler_;
    std::function<void()> stop_handler_;
    std::function<void()> reset_simulation_handler_;
    std::function<void()> reset_radar_handler_;
    std::function<void(double)> seek_handler_;
};

}  // namespace rts
