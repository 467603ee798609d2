#pragma once

// The emulated radar's targets by id, moved on the emulator's clock. Pausing freezes their motion;
// time that passes while paused is never caught up.

#include "radar_emulator/emulated_target.hpp"

#include <cstddef>
#include <map>
#include <vector>

namespace rts::emulator {

// Ids a command may name; only 0..31 have a report slot.
constexpr int MIN_COMMAND_TARGET_ID = 0;
constexpr int MAX_COMMAND_TARGET_ID = 32;

class TargetTable {
public:
    // Moves every active target from the last call's time to `now_s` (unless paused). Every change
    // goes through here first, so each one applies at its own moment.
    void advance_to(double now_s);

    EmulatedTarget* find(int id);
    const EmulatedTarget* find(int id) const;
    // The target with this id; a new one starts at the origin, at rest, active since `now_s`.
    EmulatedTarget& find_or_create(int id, double now_s);
    // Activates or deactivates; becoming active restarts the acquisition delay.
    static void set_active(EmulatedTarget& target, bool active, double now_s);

    bool remove(int id);
    void clear();
    void deactivate_all(double now_s);
    void activate_all(double now_s);
    void set_traceable_all(bool traceable);

    void pause(double now_s);
    void resume(double now_s);
    bool paused() const { return paused_; }

    std::size_t size() const { return targets_.size(); }
    std::size_t active_count() const;
    // Copies in id order.
    std::vector<EmulatedTarget> snapshot() const;

private:
    std::map<int, EmulatedTarget> targets_;
    bool paused_ = false;
    bool has_time_ = false;
    double last_time_s_ = 0.0;
};

}  // namespace rts::emulator
