#pragma once

// The "Position and State" group of the waypoint editor: a "Fly to Point" leg (where to and in how
// long), the speed that leg will need from where the previous one ends, and for a target's initial
// position its starting speed and heading.

#include "core/model/leg_geometry.hpp"
#include "core/model/waypoint.hpp"

#include <QGroupBox>

class QLabel;

namespace rts {

class NumberField;

class FlyToPointPanel : public QGroupBox {
public:
    static constexpr const char* INITIAL_POSITION_TEXT = "N/A (Initial Position)";
    static constexpr const char* INFINITE_SPEED_TEXT = "Infinite (duration <= 0)";
    static constexpr const char* CALCULATING_TEXT = "Calculating...";

    FlyToPointPanel(bool is_first_waypoint, PositionFt previous_end_ft, QWidget* parent = nullptr);

    // The fields from a waypoint; a value it lacks, or a 0, shows the fallback (an altitude of 0
    // shows 10000.0).
    void fill_from(const Waypoint& waypoint);
    // The leg's values into `waypoint` (its starting speed and heading only for an initial
    // position). Throws std::invalid_argument naming a field that holds no number.
    void write_to(Waypoint& waypoint) const;

    NumberField* duration_field() const { return duration_; }
    NumberField* range_field() const { return range_; }
    NumberField* azimuth_field() const { return azimuth_; }
    NumberField* altitude_field() const { return altitude_; }
    // Null unless the waypoint is the initial position.
    NumberField* initial_velocity_field() const { return initial_velocity_; }
    NumberField* initial_heading_field() const { return initial_heading_; }
    QLabel* resultant_speed_label() const { return resultant_speed_; }

private:
    void _update_resultant_speed();

    bool is_first_waypoint_;
    PositionFt previous_end_ft_;
    NumberField* duration_ = nullptr;
    NumberField* range_ = nullptr;
    NumberField* azimuth_ = nullptr;
    NumberField* altitude_ = nullptr;
    NumberField* initial_velocity_ = nullptr;
    NumberField* initial_heading_ = nullptr;
    QLabel* resultant_speed_ = nullptr;
};

}  // namespace rts
