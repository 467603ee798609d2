/*
 * Builds the live simulation panel, shows run data in it and reports operator actions through
 * replaceable handlers. Buttons call their handlers by way of run_handler(), which contains
 * exceptions; the owner answers by calling set_run_phase(), set_times() and the update methods.
 * The progress slider works both ways: set_progress() moves it during a run, while eventFilter()
 * watches the mouse and sends a seek when a hold ends. The flag slider_dragging_ keeps these two
 * apart. As with all Qt widgets, the methods belong on the GUI thread.
 */
#include "gui/main_window/simulation_controls.hpp"

#include "core/model/target.hpp"
#include "gui/main_window/simulation_controls_notice.hpp"
#include "gui/main_window/simulation_controls_targets_table.hpp"
#include "gui/support/kept_frame_group_box.hpp"
#include "gui/support/readout_label.hpp"
#include "utils/logger.hpp"

#include <fmt/format.h>

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace rts {

namespace {

constexpr int UPDATE_TIME_WIDTH_CHARS = 5;
constexpr int TIME_LABEL_WIDTH_CHARS = 8;
constexpr int INNER_FRAME_MARGIN_PX = 10;
constexpr int OUTER_MARGIN_PX = 4;
// Room for the line edit's frame and text margins around its characters.
constexpr int LINE_EDIT_FRAME_PX = 12;

logging::Logger& panel_logger() {
    return logging::get_logger("target_simulator.gui.simulation_controls");
}

// A throwing handler must not unwind through Qt's event loop; it is reported and the panel goes on.
template <typename... Args>
void run_handler(const std::function<void(Args...)>& handler, const char* what, Args... args) {
    // A button without a handler does nothing; calling an empty std::function would throw instead.
    if (!handler) return;
    // A copy: the handler may register another one while it runs.
    const std::function<void(Args...)> call = handler;
    try {
        call(args...);
    } catch (const std::exception& error) {
        panel_logger().error("Error in the {} handler: {}", what, error.what());
    } catch (...) {
        panel_logger().error("Error in the {} handler: unknown error", what);
    }
}

int char_width(const QWidget* widget, int chars) {
    // Measured with the widget's own font, so the reserved room grows with the font size. The
    // digit 0 stands for an average character, as these fields mostly hold digits.
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

QString seconds_text(double seconds) {
    // One decimal is kept, so 12.34 becomes "12.3s".
    return QString::fromStdString(fmt::format("{:.1f}s", seconds));
}

QLabel* value_label(QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(NO_VALUE_TEXT), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace

SimulationControls::SimulationControls(QWidget* parent)
    : KeptFrameGroupBox(QStringLiteral("Live Simulation Engine"), parent) {
    auto* layout = new QVBoxLayout(this);
    // The targets table's columns take nearly all the right pane of a 1200 px window.
    layout->setContentsMargins(OUTER_MARGIN_PX, OUTER_MARGIN_PX, OUTER_MARGIN_PX, OUTER_MARGIN_PX);
    // The builders also create the child widgets that the other methods use without null checks,
    // so all of them have to run here. The order of the calls is the order from top to bottom.
    layout->addWidget(build_control_strip());
    layout->addWidget(build_progress_row());
    layout->addWidget(build_ownship_frame());
    // The stretch factor lets the targets table take the spare height; the other rows keep their
    // own.
    layout->addWidget(build_targets_frame(), 1);
    notice_ = new NoticeStrip(this);
    layout->addWidget(notice_);
}

SimulationControls::~SimulationControls() = default;

QWidget* SimulationControls::build_control_strip() {
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);

    start_button_ = new QPushButton(QStringLiteral("Start Live"), strip);
    stop_button_ = new QPushButton(QStringLiteral("Stop Live"), strip);
    // Matches the idle phase, so the buttons are right even before the first set_run_phase() call.
    stop_button_->setEnabled(false);
    row->addWidget(start_button_);
    row->addWidget(stop_button_);
    row->addStretch(1);

    // Live runs always go at real time; the text only says so.
    row->addWidget(new QLabel(QStringLiteral("Speed:"), strip));
    row->addWidget(new QLabel(QStringLiteral("1x"), strip));
    row->addSpacing(8);

    row->addWidget(new QLabel(QStringLiteral("Update (s):"), strip));
    update_time_ = new QLineEdit(strip);
    update_time_->setFixedWidth(char_width(update_time_, UPDATE_TIME_WIDTH_CHARS) + LINE_EDIT_FRAME_PX);
    // Writes into update_time_, so it has to come after the field is created.
    set_update_time(DEFAULT_UPDATE_TIME_S);
    row->addWidget(update_time_);

    reset_button_ = new QPushButton(QStringLiteral("Reset Sim"), strip);
    reset_radar_button_ = new QPushButton(QStringLiteral("Reset Radar"), strip);
    row->addWidget(reset_button_);
    row->addWidget(reset_radar_button_);

    // The lambdas read the handler members at the moment of the click, so handlers may be set or
    // replaced at any time after construction.
    QObject::connect(start_button_, &QPushButton::clicked, this, [this] { run_handler(start_handler_, "Start Live"); });
    QObject::connect(stop_button_, &QPushButton::clicked, this, [this] { run_handler(stop_handler_, "Stop Live"); });
    QObject::connect(reset_button_, &QPushButton::clicked, this,
                     [this] { run_handler(reset_simulation_handler_, "Reset Sim"); });
    QObject::connect(reset_radar_button_, &QPushButton::clicked, this,
                     [this] { run_handler(reset_radar_handler_, "Reset Radar"); });
    return strip;
}

QWidget* SimulationControls::build_progress_row() {
    auto* progress = new QWidget(this);
    auto* row = new QHBoxLayout(progress);
    row->setContentsMargins(0, 0, 0, 0);

    slider_ = new QSlider(Qt::Horizontal, progress);
    // The slider holds whole steps; set_progress() and slider_fraction() convert between these and
    // a fraction from 0 to 1.
    slider_->setRange(0, SLIDER_STEPS);
    slider_->setValue(0);
    // Seeking is done on release only; keys would move the run without one.
    slider_->setFocusPolicy(Qt::NoFocus);
    // Mouse events for the slider now pass through eventFilter() first. Without this there would
    // be neither a hold nor a seek.
    slider_->installEventFilter(this);
    row->addWidget(slider_, 1);

    sim_elapsed_label_ = new QLabel(seconds_text(0.0), progress);
    sim_elapsed_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    make_readout(*sim_elapsed_label_, char_width(sim_elapsed_label_, TIME_LABEL_WIDTH_CHARS));
    sim_total_label_ = new QLabel(seconds_text(0.0), progress);
    sim_total_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    make_readout(*sim_total_label_, char_width(sim_total_label_, TIME_LABEL_WIDTH_CHARS));
    row->addWidget(sim_elapsed_label_);
    row->addWidget(new QLabel(QStringLiteral("/"), progress));
    row->addWidget(sim_total_label_);
    return progress;
}

QWidget* SimulationControls::build_ownship_frame() {
    auto* frame = new KeptFrameGroupBox(QStringLiteral("Ownship State"), this);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(INNER_FRAME_MARGIN_PX, INNER_FRAME_MARGIN_PX, INNER_FRAME_MARGIN_PX,
                             INNER_FRAME_MARGIN_PX);
    grid->setHorizontalSpacing(6);

    // Each value keeps room for the widest text it usually takes, so that the read-out on every
    // refresh does not redo the panel's layout.
    const auto add_pair = [&](int line, int pair, const char* caption, QLabel*& value, const char* widest) {
        // Each pair takes two grid columns: pair 1 has its caption in column 2 and its value in
        // column 3.
        grid->addWidget(new QLabel(QString::fromLatin1(caption), frame), line, pair * 2);
        // The pointer is passed by reference, so this sets the member that
        // update_ownship_display() writes to later.
        value = value_label(frame);
        // The sample holds a degree sign in some cases, so it is read as UTF-8, while the captions
        // are plain ASCII.
        make_readout(*value, QString::fromUtf8(widest));
        grid->addWidget(value, line, pair * 2 + 1, Qt::AlignLeft | Qt::AlignVCenter);
        // Equal stretch on the value columns spreads the three pairs evenly and keeps captions
        // next to their values.
        grid->setColumnStretch(pair * 2 + 1, 1);
    };
    add_pair(0, 0, "Latitude:", own_latitude_, "00.00000\u00b0 N");
    add_pair(1, 0, "Longitude:", own_longitude_, "000.00000\u00b0 W");
    add_pair(0, 1, "Altitude:", own_altitude_, "-00000.0 ft");
    add_pair(1, 1, "Heading:", own_heading_, "000.00\u00b0");
    add_pair(0, 2, "Ground Speed:", own_ground_speed_, "0000.0 kn");
    add_pair(1, 2, "Vertical Speed:", own_vertical_speed_, "+0000.0 ft/s");
    return frame;
}

QWidget* SimulationControls::build_targets_frame() {
    auto* frame = new QGroupBox(QStringLiteral("Active Targets"), this);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(INNER_FRAME_MARGIN_PX, INNER_FRAME_MARGIN_PX, INNER_FRAME_MARGIN_PX,
                               INNER_FRAME_MARGIN_PX);
    targets_tree_ = new SimulationTargetsTable(frame);
    layout->addWidget(targets_tree_);
    return frame;
}

void SimulationControls::set_start_handler(std::function<void()> handler) {
    // Replaces the former handler; an empty function turns the button's action off. Replacing it
    // from within the running handler is allowed, as run_handler() works on a copy. The other
    // setters follow the same rules.
    start_handler_ = std::move(handler);
}

void SimulationControls::set_stop_handler(std::function<void()> handler) {
    stop_handler_ = std::move(handler);
}

void SimulationControls::set_reset_simulation_handler(std::function<void()> handler) {
    reset_simulation_handler_ = std::move(handler);
}

void SimulationControls::set_reset_radar_handler(std::function<void()> handler) {
    reset_radar_handler_ = std::move(handler);
}

void SimulationControls::set_seek_handler(std::function<void(double)> handler) {
    // The handler receives the slider's position as a fraction from 0 to 1, not a time in seconds.
    seek_handler_ = std::move(handler);
}

void SimulationControls::set_run_phase(RunPhase phase) {
    // Start and Reset Radar are open only when idle and Stop only when running, so in any other
    // phase all three are off. Reset Sim is not touched here.
    const bool idle = phase == RunPhase::idle;
    start_button_->setEnabled(idle);
    stop_button_->setEnabled(phase == RunPhase::running);
    reset_radar_button_->setEnabled(idle);
}

void SimulationControls::set_progress(double fraction) {
    // During a hold, a refresh would pull the slider from under the operator's hand, so it is
    // dropped. NaN is dropped too, because clamp() would let it through and lround() has no
    // defined result for it.
    if (slider_dragging_ || std::isnan(fraction)) return;
    // Values past the ends are limited, so 1.2 shows as the full length and -0.1 as the start.
    const double limited = std::clamp(fraction, 0.0, 1.0);
    // Rounded, not cut, as floating-point products can fall just short: 0.29 * 100 comes out
    // slightly below 29, and a bare cast would make it 28. No seek follows from setValue(), since
    // seeks start only from a mouse release.
    slider_->setValue(static_cast<int>(std::lround(limited * SLIDER_STEPS)));
}

double SimulationControls::slider_fraction() const {
    // The cast comes before the division; dividing whole numbers would give 0 everywhere but at
    // the end.
    return static_cast<double>(slider_->value()) / SLIDER_STEPS;
}

void SimulationControls::set_times(double elapsed_s, double total_s) {
    set_readout_text(*sim_elapsed_label_, seconds_text(elapsed_s));
    set_readout_text(*sim_total_label_, seconds_text(total_s));
}

std::optional<double> SimulationControls::update_time_s() const {
    bool ok = false;
    const double seconds = update_time_->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
    return seconds;
}

void SimulationControls::set_update_time(double seconds) {
    // Shortest text that reads back as the same number, always with a decimal point ("1.0").
    std::string text = fmt::format("{}", seconds);
    // fmt writes 1.0 as "1", which becomes "1.0" here. Text such as "0.25" or "1e+20" already
    // shows a floating-point number, and "inf" and "nan" are caught by their letters, so none of
    // these gets a suffix.
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";
    update_time_->setText(QString::fromStdString(text));
}

void SimulationControls::update_ownship_display(const nlohmann::ordered_json& state) {
    // All six texts are made from the same state before the first label changes, so the read-out
    // does not mix two states. An empty state puts dashes back everywhere.
    const OwnshipText text = ownship_text(state);
    set_readout_text(*own_latitude_, QString::fromStdString(text.latitude));
    set_readout_text(*own_longitude_, QString::fromStdString(text.longitude));
    set_readout_text(*own_altitude_, QString::fromStdString(text.altitude));
    set_readout_text(*own_heading_, QString::fromStdString(text.heading));
    set_readout_text(*own_ground_speed_, QString::fromStdString(text.ground_speed));
    set_readout_text(*own_vertical_speed_, QString::fromStdString(text.vertical_speed));
}

void SimulationControls::update_targets_table(const std::vector<Target>& targets,
                                              const nlohmann::ordered_json& ownship_state) {
    // The panel keeps neither the targets nor the ownship state, so each refresh has to pass both.
    targets_tree_->update_rows(targets, ownship_state);
}

void SimulationControls::show_notice(const QString& message) {
    notice_->show_notice(message);
}

void SimulationControls::hide_notice() {
    notice_->hide_notice();
}

OwnshipText SimulationControls::ownship_display_text() const {
    // Read back from the labels, not from a stored state, so it returns what is on display, dashes
    // included.
    OwnshipText text;
    text.latitude = own_latitude_->text().toStdString();
    text.longitude = own_longitude_->text().toStdString();
    text.altitude = own_altitude_->text().toStdString();
    text.heading = own_heading_->text().toStdString();
    text.ground_speed = own_ground_speed_->text().toStdString();
    text.vertical_speed = own_vertical_speed_->text().toStdString();
    return text;
}

bool SimulationControls::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends an event's delivery, while the base call at the end lets it go on to the
    // slider. Only slider events are treated specially.
    if (watched == slider_) {
        const QEvent::Type type = event->type();
        // The wheel would move the slider without a seek, and the next refresh would move it back.
        if (type == QEvent::Wheel) return true;
        // The second click of a quick double click arrives as a double-click event, which the
        // slider takes as a press: it starts a hold like any other press.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
            type == QEvent::MouseButtonRelease) {
            // The type check above makes this cast valid, since all three types arrive as
            // QMouseEvent.
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // A press only raises the flag and then travels on, so the slider starts its own
                // drag. A release without a held press is left to the slider and causes no seek.
                if (type != QEvent::MouseButtonRelease) {
                    slider_dragging_ = true;
                } else if (slider_dragging_) {
                    // The slider takes the release first, so the value read is where it stopped.
                    watched->event(event);
                    on_slider_released();
                    // The slider has already handled this release through the direct event() call,
                    // which bypasses event filters and so cannot re-enter this method. Passing it
                    // on would deliver it twice.
                    return true;
                }
            }
        }
    }
    return KeptFrameGroupBox::eventFilter(watched, event);
}

void SimulationControls::on_slider_released() {
    // Lowered before the handler runs, so a set_progress() call made from within the handler
    // already takes effect.
    slider_dragging_ = false;
    // The fraction is worked out before the handler starts, so it is the release position even if
    // the handler moves the slider.
    run_handler(seek_handler_, "seek", slider_fraction());
}

}  // namespace rts
