/*
 * Steps the platform along its heading each time the caller passes a newer time, so the position
 * depends on the sequence of times given. The first call only sets the reference time.
 */
#include "radar_emulator/ownship_model.hpp"

#include "analysis/geo_position.hpp"
#include "radar_emulator/emulated_target.hpp"

#include <cmath>

namespace rts::emulator {

double OwnshipState::vx_mps() const {
    return ground_speed_mps * std::cos(heading_rad);
}

double OwnshipState::vy_mps() const {
    return ground_speed_mps * std::sin(heading_rad);
}

OwnshipModel::OwnshipModel(OwnshipState start) : state_(start) {
    // Brings any start heading into the range the state promises; no later step changes it.
    state_.heading_rad = normalize_angle_rad(state_.heading_rad);
}

void OwnshipModel::advance_to(double now_s) {
    if (!has_time_) {
        has_time_ = true;
        last_time_s_ = now_s;
        return;
    }
    const double dt_s = now_s - last_time_s_;
    if (dt_s <= 0.0) return;
    last_time_s_ = now_s;
    // Tested after the time is stored, and written as a negation so that a NaN speed also leaves
    // the position alone.
    if (!(state_.ground_speed_mps > 0.0)) return;
    const double distance_m = state_.ground_speed_mps * dt_s;
    // North and West along the heading; the geodesic helper wants North and East.
    const GeoPoint next =
        offset_position(state_.latitude_deg, state_.longitude_deg, distance_m * std::cos(state_.heading_rad),
                        -distance_m * std::sin(state_.heading_rad));
    state_.latitude_deg = next.latitude_deg;
    // Keeps the longitude in -180..180 after crossing the antimeridian.
    state_.longitude_deg = std::remainder(next.longitude_deg, 360.0);
}

}  // namespace rts::emulator
