/*
 * Builds the form for a manoeuvre under load and moves its values between the widgets and a
 * Waypoint, with speeds in knots on screen and in feet per second in the waypoint. write_to()
 * stores the turn as a lateral load and a direction; the turn rate stays in the panel and is
 * converted from or to that load at the speed shown. Both conversions share one flag, so that the
 * write of one does not set off the other.
 */
#include "gui/editors/dynamic_maneuver_panel.hpp"

#include "core/model/turn_conversion.hpp"
#include "core/model/units.hpp"
#include "gui/editors/number_field.hpp"
#include "gui/editors/waypoint_field_values.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

namespace rts {

namespace {

constexpr double DEFAULT_DURATION_S = 10.0;
constexpr double DEFAULT_SPEED_KN = 300.0;
// What a manoeuvre without a speed of its own is shown with, in feet per second.
constexpr double FALLBACK_SPEED_FPS = 300.0;
constexpr double DEFAULT_LATERAL_G = 1.0;
// Replaced while the panel is built: the constructor's last call derives the rate from 1.0 g at
// 300 kn.
constexpr double DEFAULT_TURN_RATE_DEG_S = 3.0;

// These two shapes have names because the label goes to the radio button and the whole shape to
// the field beside it.
const NumberFieldShape LATERAL_G_SPEC{QStringLiteral("By G-Force"), 0.0, 9.0, 0.1, 2};
const NumberFieldShape TURN_RATE_SPEC{QStringLiteral("By Turn Rate (°/s)"), 0.0, 30.0, 0.1, 2};

// Marks a conversion as writing its result for as long as it writes.
class ConversionGuard {
public:
    explicit ConversionGuard(bool& flag) : flag_(flag) { flag_ = true; }
    // Runs on every way out of the conversion, an exception included. Setting false, not the
    // earlier value, is enough, as both conversions return at once while the flag is set.
    ~ConversionGuard() { flag_ = false; }
    ConversionGuard(const ConversionGuard&) = delete;
    ConversionGuard& operator=(const ConversionGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

DynamicManeuverPanel::DynamicManeuverPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("Dynamic Maneuver Controls"), parent) {
    auto* form = new QFormLayout(this);
    duration_ = add_number_row(*form, {QStringLiteral("Duration (s):"), 0.1, 86400.0}, DEFAULT_DURATION_S);
    speed_ = add_number_row(*form, {QStringLiteral("Maneuver Speed (kn):"), 0.0, 2000.0}, DEFAULT_SPEED_KN);
    form->addRow(_build_turn_definition());
    longitudinal_g_ = add_number_row(*form, {QStringLiteral("Longitudinal Accel (g):"), -5.0, 10.0, 0.1, 2}, 0.0);
    vertical_g_ = add_number_row(*form, {QStringLiteral("Vertical Accel (g):"), -5.0, 5.0, 0.1, 2}, 0.0);
    vertical_velocity_ =
        add_number_row(*form, {QStringLiteral("Vertical Velocity (ft/s):"), -10000.0, 10000.0, 10.0, 1}, 0.0);

    // The connections need the fields to exist already. A speed step holds the turn rate and
    // recomputes the load, whichever definition is chosen.
    connect(lateral_g_, &NumberField::stepped, this, [this] { _turn_rate_from_g(); });
    connect(turn_rate_, &NumberField::stepped, this, [this] { _g_from_turn_rate(); });
    connect(speed_, &NumberField::stepped, this, [this] { _g_from_turn_rate(); });

    // Comes last because it reads the speed and both turn fields to make the first conversion.
    _on_turn_definition_chosen();
}

QWidget* DynamicManeuverPanel::_build_turn_definition() {
    auto* group = new QGroupBox(QStringLiteral("Turn Definition"), this);
    auto* grid = new QGridLayout(group);
    by_g_force_ = new QRadioButton(LATERAL_G_SPEC.label, group);
    by_turn_rate_ = new QRadioButton(TURN_RATE_SPEC.label, group);
    lateral_g_ = new NumberField(LATERAL_G_SPEC, group);
    lateral_g_->set_value(DEFAULT_LATERAL_G);
    turn_rate_ = new NumberField(TURN_RATE_SPEC, group);
    turn_rate_->set_value(DEFAULT_TURN_RATE_DEG_S);
    direction_ = new QComboBox(group);
    direction_->addItems({QStringLiteral("Left"), QStringLiteral("Right")});
    direction_->setCurrentText(QStringLiteral("Right"));

    grid->addWidget(by_g_force_, 0, 0);
    grid->addWidget(lateral_g_, 0, 1);
    grid->addWidget(by_turn_rate_, 1, 0);
    grid->addWidget(turn_rate_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Direction:"), group), 2, 0);
    grid->addWidget(direction_, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* choice = new QButtonGroup(group);
    choice->addButton(by_g_force_);
    choice->addButton(by_turn_rate_);
    // Checked before the signal is connected, so building the group starts no conversion.
    by_g_force_->setChecked(true);
    connect(choice, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        // A switch toggles two buttons, one off and one on; acting on the checked one alone
        // converts once.
        if (checked) _on_turn_definition_chosen();
    });
    return group;
}

bool DynamicManeuverPanel::turn_by_rate() const {
    return by_turn_rate_->isChecked();
}

// The field that becomes editable keeps the figure it shows, and the other is recomputed from it.
void DynamicManeuverPanel::_on_turn_definition_chosen() {
    const bool by_rate = turn_by_rate();
    lateral_g_->setEnabled(!by_rate);
    turn_rate_->setEnabled(by_rate);
    if (by_rate) {
        _g_from_turn_rate();
    } else {
        _turn_rate_from_g();
    }
}

void DynamicManeuverPanel::_turn_rate_from_g() {
    if (converting_) return;
    const auto lateral_g = lateral_g_->value();
    const auto speed_kn = speed_->value();
    // Tests for a missing number, not for zero: a load of 0.0 goes on to the conversion.
    if (!lateral_g || !speed_kn) return;
    const auto rate = turn_rate_deg_s_from_g(*lateral_g, *speed_kn);
    if (!rate) return;
    const ConversionGuard guard(converting_);
    turn_rate_->set_value(*rate);
}

void DynamicManeuverPanel::_g_from_turn_rate() {
    if (converting_) return;
    const auto rate = turn_rate_->value();
    const auto speed_kn = speed_->value();
    if (!rate || !speed_kn) return;
    const auto lateral_g = lateral_g_from_turn_rate(*rate, *speed_kn);
    if (!lateral_g) return;
    const ConversionGuard guard(converting_);
    lateral_g_->set_value(*lateral_g);
}

void DynamicManeuverPanel::fill_from(const Waypoint& waypoint) {
    duration_->set_value(value_or_fallback(waypoint.duration_s, DEFAULT_DURATION_S));
    // The fallback of 300 ft/s shows as about 177.7 kn, whereas a panel not yet filled shows 300
    // kn.
    speed_->set_value(value_or_fallback(waypoint.maneuver_speed_fps, FALLBACK_SPEED_FPS) * FPS_TO_KNOTS);
    longitudinal_g_->set_value(value_or_fallback(waypoint.longitudinal_acceleration_g, 0.0));
    lateral_g_->set_value(value_or_fallback(waypoint.lateral_acceleration_g, 0.0));
    vertical_g_->set_value(value_or_fallback(waypoint.vertical_acceleration_g, 0.0));
    vertical_velocity_->set_value(value_or_fallback(waypoint.target_vertical_velocity_fps, 0.0));
    // Without a stored direction the box keeps its earlier choice. The text must match an item,
    // since a box that is not editable ignores any other.
    if (waypoint.turn_direction) direction_->setCurrentText(QString::fromUtf8(to_text(*waypoint.turn_direction)));
    // Follows the load and the speed because it reads both fields; the chosen definition stays as
    // it was.
    _turn_rate_from_g();
}

void DynamicManeuverPanel::write_to(Waypoint& waypoint) {
    // Every field is read before the last conversion writes into one: a refusal leaves them all as
    // the operator left them.
    const double duration_s = duration_->number();
    const double speed_kn = speed_->number();
    const double longitudinal_g = longitudinal_g_->number();
    const double vertical_g = vertical_g_->number();
    const double vertical_velocity_fps = vertical_velocity_->number();
    if (turn_by_rate()) {
        turn_rate_->number();  // a rate that is not a number is refused, not passed over
        _g_from_turn_rate();   // the operator may have typed the rate without stepping it
    }
    waypoint.duration_s = duration_s;
    waypoint.maneuver_speed_fps = speed_kn * KNOTS_TO_FPS;
    waypoint.longitudinal_acceleration_g = longitudinal_g;
    // Read after the conversion above, which puts the derived load into this field when the rate
    // is chosen.
    waypoint.lateral_acceleration_g = lateral_g_->number();
    waypoint.vertical_acceleration_g = vertical_g;
    waypoint.target_vertical_velocity_fps = vertical_velocity_fps;
    // Any text but "Left" gives RIGHT, so a waypoint that had no direction has one after this.
    waypoint.turn_direction =
        direction_->currentText() == QStringLiteral("Left") ? TurnDirection::LEFT : TurnDirection::RIGHT;
}

}  // namespace rts
