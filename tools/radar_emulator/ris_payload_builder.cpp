/*
 * Turns the target table and the ownship state into the bytes of a status report, and answers SYNC
 * requests. Targets are first filtered for activity, slot range, acquisition delay and hiding; the
 * survivors travel in a report structure and are then written into the slot that matches their id.
 * Angles stay in radians and lengths in metres, narrowed from double to float on the way.
 */
#include "radar_emulator/ris_payload_builder.hpp"

namespace rts::emulator {

std::vector<TargetReport> reportable_targets(const std::vector<EmulatedTarget>& targets, double now_s,
                                             double acquisition_delay_s, const std::set<int>& hidden_ids) {
    std::vector<TargetReport> result;
    for (const auto& target : targets) {
        // Commands may name id 32, but the last slot is 31, so such a target can live in the table
        // without being reported.
        if (!target.active || target.id < 0 || target.id >= static_cast<int>(DSP_RIS_MAX_TGT)) continue;
        // With a delay of 2 s, a target active since 10 s is left out at 11.9 s and reported from
        // 12 s on.
        if (now_s - target.active_since_s < acquisition_delay_s) continue;
        if (hidden_ids.count(target.id) > 0) continue;
        result.push_back(TargetReport{target.id, target.traceable, target.x_m, target.y_m, target.z_m,
                                      normalize_angle_rad(target.heading_rad)});
    }
    return result;
}

SfpRisStatusPayload build_ris_status(const RisReport& report) {
    SfpRisStatusPayload payload;
    payload.scenario_tag = DataTag::make(RIS_SCENARIO_TAG_ID, static_cast<std::uint32_t>(RisScenario::size()));
    // The length covers the whole slot array however few targets are live, so the payload size
    // stays the same from report to report.
    payload.target_tag =
        DataTag::make(RIS_TARGETS_TAG_ID, static_cast<std::uint32_t>(RisTarget::size() * DSP_RIS_MAX_TGT));

    RisScenario& scenario = payload.scenario;
    scenario.timetag = report.timetag;
    scenario.flags = report.paused ? RIS_SCENARIO_PAUSED : 0;
    scenario.mode = RIS_REPORTED_MODE;
    const OwnshipState& ownship = report.ownship;
    scenario.platform_azimuth = static_cast<float>(ownship.heading_rad);
    scenario.vx = static_cast<float>(ownship.vx_mps());
    scenario.vy = static_cast<float>(ownship.vy_mps());
    scenario.vz = 0.0F;
    scenario.baro_altitude = static_cast<float>(ownship.altitude_m);
    scenario.true_heading = static_cast<float>(ownship.heading_rad);
    scenario.latitude = static_cast<float>(ownship.latitude_deg);
    scenario.longitude = static_cast<float>(ownship.longitude_deg);
    scenario.ant_nav_az = static_cast<float>(report.antenna_azimuth_rad);
    scenario.ant_nav_el = 0.0F;

    for (const auto& target : report.targets) {
        // Checked again because the id indexes a fixed array and a report need not come from
        // reportable_targets.
        if (target.id < 0 || target.id >= static_cast<int>(DSP_RIS_MAX_TGT)) continue;
        RisTarget& slot = payload.tgt[static_cast<std::size_t>(target.id)];
        // A traceable target gets flags 3 and an untraceable one 1, so a live slot differs from an
        // empty one even when its position is the origin.
        slot.flags = RIS_SLOT_LIVE | (target.traceable ? RIS_SLOT_TRACEABLE : 0U);
        slot.heading = static_cast<float>(target.heading_rad);
        slot.x = static_cast<float>(target.x_m);
        slot.y = static_cast<float>(target.y_m);
        slot.z = static_cast<float>(target.z_m);
    }
    return payload;
}

std::vector<std::uint8_t> build_sync_reply_payload(const SfpRisSyncPayload& request, std::uint32_t timetag,
                                                   std::int32_t tx_period_ms) {
    SfpRisSyncPayload reply;
    reply.flags = SYNC_REPLY_FLAGS;
    // The cookie goes back unchanged, which lets the requester match this reply to its request.
    reply.cc_cookie = request.cc_cookie;
    reply.ris_timetag = timetag;
    reply.tx_period_ms = tx_period_ms;
    std::vector<std::uint8_t> bytes = DataTag::make(TAG_ID_SYNC, static_cast<std::uint32_t>(reply.size())).to_bytes();
    const auto body = reply.to_bytes();
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace rts::emulator
