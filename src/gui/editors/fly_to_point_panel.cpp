/*
 * Turns the typed numbers into one leg of a flight path and shows the speed that leg will need.
 * The constructor builds the rows and ties the four leg fields to one recalculation, so typing and
 * fill_from both refresh the label. Writing goes through number(), where unreadable text must stop
 * the caller; the label goes through value(), where half-typed text is normal. A null
 * initial_velocity_ marks a later leg, for which speed and heading are neither shown nor stored.
 */
#include "gui/editors/fly_to_point_panel.hpp"

#include "core/model/units.hpp"
#include "gui/editors/number_field.hpp"
#include "gui/editors/waypoint_field_values.hpp"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>

namespace rts {

namespace {

constexpr double DEFAULT_DURATION_S = 10.0;
constexpr double DEFAULT_RANGE_NM = 20.0;
constexpr double DEFAULT_AZIMUTH_DEG = 0.0;
constexpr double DEFAULT_ALTITUDE_FT = 10000.0;
constexpr double DEFAULT_INITIAL_VELOCITY_KN = 300.0;
constexpr double DEFAULT_INITIAL_HEADING_DEG = 180.0;

}  // namespace

FlyToPointPanel::FlyToPointPanel(bool is_first_waypoint, PositionFt previous_end_ft, QWidget* parent)
    : QGroupBox(QStringLiteral("Position and State"), parent),
      is_first_waypoint_(is_first_waypoint),
      previous_end_ft_(previous_end_ft) {
    auto* form = new QFormLayout(this);
    duration_ = add_number_row(*form, {QStringLiteral("Duration to Point (s):"), 0.1, 86400.0}, DEFAULT_DURATION_S);
    range_ = add_number_row(*form, {QStringLiteral("Target Range (NM):"), 0.0, 1000.0}, DEFAULT_RANGE_NM);
    azimuth_ = add_number_row(*form, {QStringLiteral("Target Azimuth (°):"), -180.0, 180.0}, DEFAULT_AZIMUTH_DEG);
    altitude_ = add_number_row(*form, {QStringLiteral("Target Altitude (ft):"), -1000.0, 80000.0}, DEFAULT_ALTITUDE_FT);
    resultant_speed_ = new QLabel(QString::fromUtf8(CALCULATING_TEXT), this);
    resultant_speed_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Resultant Speed (kn):"), resultant_speed_);

    if (is_first_waypoint_) {
        auto* separator = new QFrame(this);
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Sunken);
        form->addRow(separator);
        initial_velocity_ =
            add_number_row(*form, {QStringLiteral("Initial Velocity (kn):"), 0.0, 2000.0}, DEFAULT_INITIAL_VELOCITY_KN);
        // The arrows stop at 359.9, one 0.1 step short of the full circle, which would be the same
        // heading as 0.
        initial_heading_ = add_number_row(*form, {QStringLiteral("Initial Heading (°):"), 0.0, 359.9, 0.1, 1},
                                          DEFAULT_INITIAL_HEADING_DEG);
    }

    // add_number_row has set the starting values before these connections exist, so the first text
    // comes from the explicit call below. The initial speed and heading are left out because the
    // label does not depend on them.
    for (NumberField* field : {duration_, range_, azimuth_, altitude_}) {
        connect(field, &NumberField::text_changed, this, [this] { _update_resultant_speed(); });
    }
    _update_resultant_speed();
}

void FlyToPointPanel::fill_from(const Waypoint& waypoint) {
    duration_->set_value(value_or_fallback(waypoint.duration_s, DEFAULT_DURATION_S));
    range_->set_value(value_or_fallback(waypoint.target_range_nm, 0.0));
    azimuth_->set_value(value_or_fallback(waypoint.target_azimuth_deg, 0.0));
    altitude_->set_value(value_or_fallback(waypoint.target_altitude_ft, DEFAULT_ALTITUDE_FT));
    if (initial_velocity_ != nullptr) {
        // The waypoint holds feet per second and the field knots: 300 kn is stored as about 506
        // ft/s and shown here as 300 again.
        initial_velocity_->set_value(value_or_fallback(waypoint.target_velocity_fps, 0.0) * FPS_TO_KNOTS);
        initial_heading_->set_value(value_or_fallback(waypoint.target_heading_deg, 0.0));
    }
}

// Values are stored one at a time, so a throw at the range leaves the duration already in
// `waypoint`.
void FlyToPointPanel::write_to(Waypoint& waypoint) const {
    waypoint.duration_s = duration_->number();
    waypoint.target_range_nm = range_->number();
    waypoint.target_azimuth_deg = azimuth_->number();
    waypoint.target_altitude_ft = altitude_->number();
    // A later leg carries no speed or heading of its own: they follow from distance and duration.
    if (initial_velocity_ != nullptr) {
        waypoint.target_velocity_fps = initial_velocity_->number() * KNOTS_TO_FPS;
        waypoint.target_heading_deg = initial_heading_->number();
    }
}

void FlyToPointPanel::_update_resultant_speed() {
    const auto show = [this](const QString& text) { resultant_speed_->setText(text); };
    if (is_first_waypoint_) return show(QString::fromUtf8(INITIAL_POSITION_TEXT));
    const auto duration_s = duration_->value();
    const auto range_nm = range_->value();
    const auto azimuth_deg = azimuth_->value();
    const auto altitude_ft = altitude_->value();
    if (!duration_s) return show(QString::fromUtf8(CALCULATING_TEXT));
    // Tested before the other fields, so a duration of 0 reads as infinite even while the range is
    // empty.
    if (*duration_s <= 0.0) return show(QString::fromUtf8(INFINITE_SPEED_TEXT));
    if (!range_nm || !azimuth_deg || !altitude_ft) return show(QString::fromUtf8(CALCULATING_TEXT));
    const PositionFt destination = fly_to_point_destination_ft(*range_nm, *azimuth_deg, *altitude_ft);
    const auto speed_kn = resultant_speed_kn(previous_end_ft_, destination, *duration_s);
    show(speed_kn ? QString::number(*speed_kn, 'f', 2) : QString::fromUtf8(CALCULATING_TEXT));
}

}  // namespace rts
