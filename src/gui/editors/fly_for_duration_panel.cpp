/*
 * Edits a leg flown at constant speed, heading and altitude for a set time: fill_from() loads the
 * fields from a Waypoint and write_to() stores them back, with the speed in knots on screen and in
 * feet per second in the waypoint.
 */
#include "gui/editors/fly_for_duration_panel.hpp"

#include "core/model/units.hpp"
#include "gui/editors/number_field.hpp"
#include "gui/editors/waypoint_field_values.hpp"

#include <QFormLayout>

namespace rts {

namespace {

// Duration and altitude serve twice, in a new panel and as fallbacks in fill_from(); the velocity
// and heading below are starting values only.
constexpr double DEFAULT_DURATION_S = 10.0;
constexpr double DEFAULT_VELOCITY_KN = 300.0;
constexpr double DEFAULT_HEADING_DEG = 90.0;
constexpr double DEFAULT_ALTITUDE_FT = 10000.0;

}  // namespace

FlyForDurationPanel::FlyForDurationPanel(QWidget* parent) : QGroupBox(QStringLiteral("Constant State Flight"), parent) {
    auto* form = new QFormLayout(this);
    duration_ = add_number_row(*form, {QStringLiteral("Duration (s):"), 0.1, 86400.0}, DEFAULT_DURATION_S);
    velocity_ = add_number_row(*form, {QStringLiteral("Constant Velocity (kn):"), 0.0, 2000.0}, DEFAULT_VELOCITY_KN);
    // 360 lies outside the range, so north is entered as 0.
    heading_ =
        add_number_row(*form, {QStringLiteral("Constant Heading (°):"), 0.0, 359.9, 0.1, 1}, DEFAULT_HEADING_DEG);
    altitude_ =
        add_number_row(*form, {QStringLiteral("Constant Altitude (ft):"), -1000.0, 80000.0}, DEFAULT_ALTITUDE_FT);
    vertical_velocity_ =
        add_number_row(*form, {QStringLiteral("Vertical Velocity (ft/s):"), -10000.0, 10000.0, 10.0, 1}, 0.0);
}

void FlyForDurationPanel::fill_from(const Waypoint& waypoint) {
    duration_->set_value(value_or_fallback(waypoint.duration_s, DEFAULT_DURATION_S));
    // A waypoint without a velocity shows 0 kn, not the 300 kn of a new panel.
    velocity_->set_value(value_or_fallback(waypoint.target_velocity_fps, 0.0) * FPS_TO_KNOTS);
    heading_->set_value(value_or_fallback(waypoint.target_heading_deg, 0.0));
    altitude_->set_value(value_or_fallback(waypoint.target_altitude_ft, DEFAULT_ALTITUDE_FT));
    vertical_velocity_->set_value(value_or_fallback(waypoint.target_vertical_velocity_fps, 0.0));
}

void FlyForDurationPanel::write_to(Waypoint& waypoint) const {
    waypoint.duration_s = duration_->number();
    // A field showing 300 kn is stored as about 506.3 ft/s.
    waypoint.target_velocity_fps = velocity_->number() * KNOTS_TO_FPS;
    waypoint.target_heading_deg = heading_->number();
    waypoint.target_altitude_ft = altitude_->number();
    waypoint.target_vertical_velocity_fps = vertical_velocity_->number();
}

}  // namespace rts
