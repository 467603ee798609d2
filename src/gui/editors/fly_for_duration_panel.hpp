#pragma once

// The "Constant State Flight" group of the waypoint editor: a "Fly for Duration" leg at a constant
// speed, heading and altitude, optionally climbing or descending.

#include "core/model/waypoint.hpp"

#include <QGroupBox>

namespace rts {

class NumberField;

class FlyForDurationPanel : public QGroupBox {
public:
    explicit FlyForDurationPanel(QWidget* parent = nullptr);

    // The fields from a waypoint; a value it lacks, or a 0, shows the fallback.
    void fill_from(const Waypoint& waypoint);
    // Throws std::invalid_argument naming a field that holds no number.
    void write_to(Waypoint& waypoint) const;

    NumberField* duration_field() const { return duration_; }
    NumberField* velocity_field() const { return velocity_; }
    NumberField* heading_field() const { return heading_; }
    NumberField* altitude_field() const { return altitude_; }
    NumberField* vertical_velocity_field() const { return vertical_velocity_; }

private:
    NumberField* duration_ = nullptr;
    NumberField* velocity_ = nullptr;
    NumberField* heading_ = nullptr;
    NumberField* altitude_ = nullptr;
    NumberField* vertical_velocity_ = nullptr;
};

}  // namespace rts
