#pragma once

// The "Dynamic Maneuver Controls" group of the waypoint editor: a manoeuvre at a given speed under
// longitudinal, lateral and vertical loads. The turn is defined either by its lateral load in g or
// by its rate in degrees per second; the two fields are kept consistent with each other at the
// manoeuvre's speed when the operator steps a value or switches the definition (typing alone
// converts nothing), and the one not chosen cannot be edited.

#include "core/model/waypoint.hpp"

#include <QGroupBox>

class QComboBox;
class QRadioButton;

namespace rts {

class NumberField;

class DynamicManeuverPanel : public QGroupBox {
public:
    explicit DynamicManeuverPanel(QWidget* parent = nullptr);

    // The fields from a waypoint (a speed it lacks, or 0, shows 300 ft/s in knots), then the turn
    // rate from its lateral load.
    void fill_from(const Waypoint& waypoint);
    // With the turn defined by its rate, the load is derived from it first. Throws
    // std::invalid_argument naming a field that holds no number.
    void write_to(Waypoint& waypoint);

    bool turn_by_rate() const;

    NumberField* duration_field() const { return duration_; }
    NumberField* speed_field() const { return speed_; }
    QRadioButton* by_g_force_button() const { return by_g_force_; }
    QRadioButton* by_turn_rate_button() const { return by_turn_rate_; }
    NumberField* lateral_g_field() const { return lateral_g_; }
    NumberField* turn_rate_field() const { return turn_rate_; }
    QComboBox* direction_combobox() const { return direction_; }
    NumberField* longitudinal_g_field() const { return longitudinal_g_; }
    NumberField* vertical_g_field() const { return vertical_g_; }
    NumberField* vertical_velocity_field() const { return vertical_velocity_; }

private:
    QWidget* _build_turn_definition();
    void _on_turn_definition_chosen();
    // Each writes its result into the other field, unless a field cannot be read or the speed is 0.
    void _turn_rate_from_g();
    void _g_from_turn_rate();

    NumberField* duration_ = nullptr;
    NumberField* speed_ = nullptr;
    QRadioButton* by_g_force_ = nullptr;
    QRadioButton* by_turn_rate_ = nullptr;
    NumberField* lateral_g_ = nullptr;
    NumberField* turn_rate_ = nullptr;
    QComboBox* direction_ = nullptr;
    NumberField* longitudinal_g_ = nullptr;
    NumberField* vertical_g_ = nullptr;
    NumberField* vertical_velocity_ = nullptr;
    // Set while one conversion writes its result, so the other does not answer it.
    bool converting_ = false;
};

}  // namespace rts
