/*
 * Keeps the targets in a map ordered by id and moves the active ones by the time elapsed between
 * calls. Switching a target on stamps its start time, from which the acquisition delay is
 * measured.
 */
#include "radar_emulator/target_table.hpp"

namespace rts::emulator {

void TargetTable::advance_to(double now_s) {
    if (!has_time_) {
        has_time_ = true;
        last_time_s_ = now_s;
        return;
    }
    const double dt_s = now_s - last_time_s_;
    // A clock never runs back; a caller that hands an older time moves nothing.
    if (dt_s <= 0.0) return;
    last_time_s_ = now_s;
    // The time is stored before this check, which is what drops the paused span: paused at 10 s
    // and resumed at 25 s, a step to 26 s moves targets by 1 s.
    if (paused_) return;
    for (auto& [id, target] : targets_) {
        if (target.active) dead_reckon(target, dt_s);
    }
}

EmulatedTarget* TargetTable::find(int id) {
    const auto entry = targets_.find(id);
    return entry == targets_.end() ? nullptr : &entry->second;
}

const EmulatedTarget* TargetTable::find(int id) const {
    const auto entry = targets_.find(id);
    return entry == targets_.end() ? nullptr : &entry->second;
}

EmulatedTarget& TargetTable::find_or_create(int id, double now_s) {
    // An existing entry is left untouched, keeping its position and start time. Map nodes do not
    // move, so the returned reference holds until that target is removed or the table cleared.
    const auto [entry, created] = targets_.try_emplace(id);
    if (created) {
        entry->second.id = id;
        entry->second.active_since_s = now_s;
    }
    return entry->second;
}

void TargetTable::set_active(EmulatedTarget& target, bool active, double now_s) {
    // Activating a target that is already active keeps its start time, so a repeated command does
    // not make it vanish from reports for another delay.
    if (active && !target.active) target.active_since_s = now_s;
    target.active = active;
}

bool TargetTable::remove(int id) {
    return targets_.erase(id) > 0;
}

void TargetTable::clear() {
    targets_.clear();
}

void TargetTable::deactivate_all(double now_s) {
    for (auto& [id, target] : targets_) set_active(target, false, now_s);
}

void TargetTable::activate_all(double now_s) {
    for (auto& [id, target] : targets_) set_active(target, true, now_s);
}

void TargetTable::set_traceable_all(bool traceable) {
    for (auto& [id, target] : targets_) target.traceable = traceable;
}

void TargetTable::pause(double now_s) {
    // Motion up to this moment is applied first; setting the flag earlier would lose it.
    advance_to(now_s);
    paused_ = true;
}

void TargetTable::resume(double now_s) {
    // Must run while still paused, so that the paused span is used up without moving anything.
    advance_to(now_s);
    paused_ = false;
}

std::size_t TargetTable::active_count() const {
    std::size_t count = 0;
    for (const auto& [id, target] : targets_) {
        if (target.active) ++count;
    }
    return count;
}

std::vector<EmulatedTarget> TargetTable::snapshot() const {
    std::vector<EmulatedTarget> result;
    result.reserve(targets_.size());
    for (const auto& [id, target] : targets_) result.push_back(target);
    return result;
}

}  // namespace rts::emulator
