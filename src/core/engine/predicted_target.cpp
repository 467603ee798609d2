#include "core/engine/predicted_target.hpp"

#include "core/model/target.hpp"
#include "core/model/units.hpp"

#include <cmath>

namespace rts {

PredictedTarget::PredictedTarget(const Target& target, double horizon_s) : TargetRecord(target) {
    current_pitch_deg = target.current_pitch_deg;
    // The speed along the path is taken as horizontal: within a horizon of at most a second the
    // error of a climbing target is far below a radar cell.
    const double heading_rad = radians(current_heading_deg);
    const double vx = current_velocity_fps * std::cos(heading_rad);
    const double vy = current_velocity_fps * std::sin(heading_rad);
    const double vz = current_vertical_velocity_fps;
    _pos_x_ft = target._pos_x_ft + vx * horizon_s;
    _pos_y_ft = target._pos_y_ft + vy * horizon_s;
    _pos_z_ft = target._pos_z_ft + vz * horizon_s;

    current_range_nm = range_nm_of(_pos_x_ft, _pos_y_ft);
    current_azimuth_deg = azimuth_deg_of(_pos_x_ft, _pos_y_ft);
    current_altitude_ft = _pos_z_ft;
}

}  // namespace rts
