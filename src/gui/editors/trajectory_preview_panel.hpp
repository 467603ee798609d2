#pragma once

// The "Trajectory Preview" group of the trajectory editor: a PPI of its own showing the trajectory
// under edit, the playback line (play, pause, stop, speed) and the progress line (a slider over the
// flight and its elapsed and total time). The panel only shows and collects: the editor decides
// what its buttons do and the preview player moves its progress.

#include <QGroupBox>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace rts {

class PPIDisplay;
class SeekSlider;

enum class PreviewState { NOT_RUNNING, RUNNING, PAUSED };

class TrajectoryPreviewPanel : public QGroupBox {
public:
    static constexpr int SLIDER_STEPS = 1000;
    static constexpr const char* PLAY_TEXT = "▶ Play";
    static constexpr const char* RESUME_TEXT = "▶ Resume";

    explicit TrajectoryPreviewPanel(double max_range_nm, QWidget* parent = nullptr);

    void set_play_handler(std::function<void()> handler) { play_handler_ = std::move(handler); }
    void set_pause_handler(std::function<void()> handler) { pause_handler_ = std::move(handler); }
    void set_stop_handler(std::function<void()> handler) { stop_handler_ = std::move(handler); }
    // With the fraction of the flight (0..1) at which the operator let go of the slider.
    void set_seek_handler(std::function<void(double)> handler) { seek_handler_ = std::move(handler); }
    // With the factor of the chosen speed (1, 2, 4, 10 or 20).
    void set_speed_handler(std::function<void(double)> handler) { speed_handler_ = std::move(handler); }

    // Which buttons can be pressed, the play button's text, and whether the speed can be chosen.
    void set_state(PreviewState state);
    // Moves the slider (limited to 0..1), unless the operator is holding it.
    void set_progress(double fraction);
    double progress() const;
    // "<elapsed>s / <total>s" with one decimal each.
    void set_times(double elapsed_s, double total_s);

    PPIDisplay* display() const { return display_; }
    QPushButton* play_button() const { return play_button_; }
    QPushButton* pause_button() const { return pause_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QComboBox* speed_combobox() const { return speed_combobox_; }
    QSlider* slider() const;
    QLabel* time_label() const { return time_label_; }

private:
    QWidget* _build_playback_line();
    QWidget* _build_progress_line();

    PPIDisplay* display_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QComboBox* speed_combobox_ = nullptr;
    SeekSlider* slider_ = nullptr;
    QLabel* time_label_ = nullptr;

    std::function<void()> play_handler_;
    std::function<void()> pause_handler_;
    std::function<void()> stop_handler_;
    std::function<void(double)> seek_handler_;
    std::function<void(double)> speed_handler_;
};

}  // namespace rts
