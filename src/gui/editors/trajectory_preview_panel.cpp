#include "gui/editors/trajectory_preview_panel.hpp"

#include "gui/editors/seek_slider.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "utils/logger.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace rts {

namespace {

constexpr int SPEED_WIDTH_CHARS = 4;
constexpr int TIME_WIDTH_CHARS = 15;
constexpr int SPEED_FACTORS[] = {1, 2, 4, 10, 20};

logging::Logger& panel_logger() {
    return logging::get_logger("target_simulator.gui.trajectory_editor");
}

// A throwing handler must not unwind through Qt's event loop; it is reported and the panel goes on.
template <typename... Args>
void run_handler(const std::function<void(Args...)>& handler, const char* what, Args... args) {
    if (!handler) return;
    const std::function<void(Args...)> call = handler;  // the handler may replace itself
    try {
        call(args...);
    } catch (const std::exception& error) {
        panel_logger().error("Error in the preview's {} handler: {}", what, error.what());
    } catch (...) {
        panel_logger().error("Error in the preview's {} handler: unknown error", what);
    }
}

int char_width(const QWidget* widget, int chars) {
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

}  // namespace

TrajectoryPreviewPanel::TrajectoryPreviewPanel(double max_range_nm, QWidget* parent)
    : QGroupBox(QStringLiteral("Trajectory Preview"), parent) {
    auto* layout = new QVBoxLayout(this);
    display_ = new PPIDisplay(this, max_range_nm, PPIDisplay::DEFAULT_SCAN_LIMIT_DEG);
    layout->addWidget(display_, 1);
    layout->addWidget(_build_playback_line());
    layout->addWidget(_build_progress_line());
    set_times(0.0, 0.0);
    set_state(PreviewState::NOT_RUNNING);
}

QWidget* TrajectoryPreviewPanel::_build_playback_line() {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    play_button_ = new QPushButton(QString::fromUtf8(PLAY_TEXT), line);
    pause_button_ = new QPushButton(QStringLiteral("⏸ Pause"), line);
    stop_button_ = new QPushButton(QStringLiteral("■ Stop"), line);
    speed_combobox_ = new QComboBox(line);
    for (const int factor : SPEED_FACTORS) speed_combobox_->addItem(QStringLiteral("%1x").arg(factor), factor);
    speed_combobox_->setCurrentIndex(0);
    // Room for "20x" and the drop-down arrow.
    speed_combobox_->setMinimumContentsLength(SPEED_WIDTH_CHARS);
    speed_combobox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    row->addWidget(play_button_);
    row->addWidget(pause_button_);
    row->addWidget(stop_button_);
    row->addSpacing(10);
    row->addWidget(new QLabel(QStringLiteral("Speed:"), line));
    row->addWidget(speed_combobox_);
    row->addStretch(1);

    // The editor's buttons are not the dialog's default: Enter is for "OK".
    for (QPushButton* button : {play_button_, pause_button_, stop_button_}) button->setAutoDefault(false);
    connect(play_button_, &QPushButton::clicked, this, [this] { run_handler(play_handler_, "play"); });
    connect(pause_button_, &QPushButton::clicked, this, [this] { run_handler(pause_handler_, "pause"); });
    connect(stop_button_, &QPushButton::clicked, this, [this] { run_handler(stop_handler_, "stop"); });
    connect(speed_combobox_, &QComboBox::activated, this,
            [this](int index) { run_handler(speed_handler_, "speed", speed_combobox_->itemData(index).toDouble()); });
    return line;
}

QWidget* TrajectoryPreviewPanel::_build_progress_line() {
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    slider_ = new SeekSlider(SLIDER_STEPS, line);
    time_label_ = new QLabel(line);
    time_label_->setFixedWidth(char_width(time_label_, TIME_WIDTH_CHARS));
    time_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(slider_, 1);
    row->addWidget(time_label_);
    connect(slider_, &SeekSlider::released_at, this,
            [this](double fraction) { run_handler(seek_handler_, "seek", fraction); });
    return line;
}

void TrajectoryPreviewPanel::set_state(PreviewState state) {
    const bool idle = state == PreviewState::NOT_RUNNING;
    play_button_->setText(QString::fromUtf8(state == PreviewState::PAUSED ? RESUME_TEXT : PLAY_TEXT));
    const std::pair<QWidget*, bool> enabled[] = {
        {play_button_, state != PreviewState::RUNNING},
        {pause_button_, state == PreviewState::RUNNING},
        {stop_button_, !idle},
        // The factor is given to the engine at its start: it can only be chosen before one.
        {speed_combobox_, idle},
        // Without a flight there is nothing to seek in.
        {slider_, !idle},
    };
    // A button that goes off while it has the focus hands it to its counterpart ("Play" to "Pause"
    // and back, "Stop" to "Play"), not to whatever widget comes next (such as "Cancel", which would
    // then answer Enter).
    QWidget* handover = nullptr;
    if (play_button_->hasFocus() && state == PreviewState::RUNNING) handover = pause_button_;
    if ((pause_button_->hasFocus() || stop_button_->hasFocus()) && state != PreviewState::RUNNING) {
        handover = play_button_;
    }
    for (const auto& [widget, on] : enabled) {
        if (on) widget->setEnabled(true);
    }
    if (handover != nullptr) handover->setFocus(Qt::OtherFocusReason);
    for (const auto& [widget, on] : enabled) {
        if (!on) widget->setEnabled(false);
    }
}

void TrajectoryPreviewPanel::set_progress(double fraction) {
    slider_->set_fraction(fraction);
}

double TrajectoryPreviewPanel::progress() const {
    return slider_->fraction();
}

void TrajectoryPreviewPanel::set_times(double elapsed_s, double total_s) {
    time_label_->setText(QStringLiteral("%1s / %2s").arg(elapsed_s, 0, 'f', 1).arg(total_s, 0, 'f', 1));
}

QSlider* TrajectoryPreviewPanel::slider() const {
    return slider_;
}

}  // namespace rts
