/*
 * Copies a target's flags, signature values and part of its run-time state into a record, without
 * the path. Fields are read one by one, so a copy made during an update may mix two ticks.
 */
#include "core/model/target_record.hpp"

#include "core/model/target.hpp"

namespace rts {

TargetRecord::TargetRecord(const Target& target)
    : target_id(target.target_id),
      active(target.active),
      traceable(target.traceable),
      restart(target.restart),
      rcs(target.rcs),
      amplitude(target.amplitude),
      current_range_nm(target.current_range_nm),
      current_azimuth_deg(target.current_azimuth_deg),
      current_velocity_fps(target.current_velocity_fps),
      current_vertical_velocity_fps(target.current_vertical_velocity_fps),
      current_heading_deg(target.current_heading_deg),
      current_altitude_ft(target.current_altitude_ft) {}

}  // namespace rts
