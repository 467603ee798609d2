#pragma once

// The emulated radar's own platform: fixed, or moving at a constant ground speed along a constant
// heading (a rhumb-like path stepped along WGS84 geodesics).

namespace rts::emulator {

struct OwnshipState {
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double altitude_m = 0.0;
    // From North, positive toward West, in [0, 2*pi).
    double heading_rad = 0.0;
    double ground_speed_mps = 0.0;

    // Velocity along North (x) and West (y).
    double vx_mps() const;
    double vy_mps() const;
};

class OwnshipModel {
public:
    explicit OwnshipModel(OwnshipState start);

    // Moves from the last call's time to `now_s`; an older time changes nothing.
    void advance_to(double now_s);
    const OwnshipState& state() const { return state_; }

private:
    OwnshipState state_;
    bool has_time_ = false;
    double last_time_s_ = 0.0;
};

}  // namespace rts::emulator
