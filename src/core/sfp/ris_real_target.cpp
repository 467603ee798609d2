/*
 * Converts active RIS target slots into records in feet, nautical miles and degrees. Range and
 * azimuth are derived from the converted x and y, so those must be set first.
 */
#include "core/sfp/ris_real_target.hpp"

#include "core/model/units.hpp"

#include <cmath>

namespace rts {

double reported_heading_deg(double raw) {
    // Raw 3.1416 is read as radians and gives 180, while 370 is read as degrees and gives 10. The
    // limit itself counts as radians: 7.0 is about 401.07 degrees, wrapped to 41.07.
    return floor_mod(std::abs(raw) <= RADIAN_HEADING_LIMIT ? degrees(raw) : raw, 360.0);
}

RealTargetRecord real_target_from_slot(int slot, const RisTarget& target) {
    RealTargetRecord record;
    record.target_id = slot;
    record._pos_x_ft = static_cast<double>(target.x) * M_TO_FT;
    record._pos_y_ft = static_cast<double>(target.y) * M_TO_FT;
    record._pos_z_ft = static_cast<double>(target.z) * M_TO_FT;
    record.current_range_nm = range_nm_of(record._pos_x_ft, record._pos_y_ft);
    record.current_azimuth_deg = azimuth_deg_of(record._pos_x_ft, record._pos_y_ft);
    record.current_altitude_ft = record._pos_z_ft;
    record.raw_heading = static_cast<double>(target.heading);
    record.current_heading_deg = reported_heading_deg(record.raw_heading);
    return record;
}

std::vector<RealTargetRecord> real_targets_of(const RisTargetsBlock& slots, std::vector<int>& inactive_slots) {
    std::vector<RealTargetRecord> records;
    records.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const int slot = static_cast<int>(i);
        if (slots[i].flags != 0) {
            records.push_back(real_target_from_slot(slot, slots[i]));
        } else {
            // Slot numbers are appended without clearing the vector, so entries the caller left in
            // it remain.
            inactive_slots.push_back(slot);
        }
    }
    return records;
}

}  // namespace rts
