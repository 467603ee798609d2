#pragma once

// What the emulated radar reports on flow 'R': the RIS status payload (ownship, antenna, 32 target
// slots) and the reply to a SYNC request.

#include "core/sfp/sfp_ris_payloads.hpp"
#include "radar_emulator/ownship_model.hpp"
#include "radar_emulator/target_table.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace rts::emulator {

// Slot `flags` of a reported target: bit 0 live (always set), bit 1 traceable.
constexpr std::uint32_t RIS_SLOT_LIVE = 1U << 0;
constexpr std::uint32_t RIS_SLOT_TRACEABLE = 1U << 1;
// Scenario `flags`: bit 0 set while the targets are paused.
constexpr std::uint32_t RIS_SCENARIO_PAUSED = 1U << 0;
// The master mode reported: "rws".
constexpr std::uint32_t RIS_REPORTED_MODE = 4;
// Tag ids of the two blocks; never "SY", which would make the payload a SYNC reply.
constexpr DataTagId RIS_SCENARIO_TAG_ID = {'S', 'C'};
constexpr DataTagId RIS_TARGETS_TAG_ID = {'T', 'G'};

// SYNC reply `flags`: the reply is valid.
constexpr std::uint32_t SYNC_REPLY_FLAGS = 1;

struct TargetReport {
    int id = 0;
    bool traceable = true;
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 0.0;
    double heading_rad = 0.0;
};

struct RisReport {
    std::uint32_t timetag = 0;
    bool paused = false;
    OwnshipState ownship;
    double antenna_azimuth_rad = 0.0;
    std::vector<TargetReport> targets;
};

// The targets that fill a report at `now_s`: active ones with a slot (ids 0..31) that have been
// active for at least `acquisition_delay_s` and are not hidden, in id order.
std::vector<TargetReport> reportable_targets(const std::vector<EmulatedTarget>& targets, double now_s,
                                             double acquisition_delay_s, const std::set<int>& hidden_ids = {});

// Slot i holds target id i; slots without a target stay all zero.
SfpRisStatusPayload build_ris_status(const RisReport& report);

// The "SY" tag and SYNC body answering `request`: its cookie, the radar's time tag now, and the
// status period.
std::vector<std::uint8_t> build_sync_reply_payload(const SfpRisSyncPayload& request, std::uint32_t timetag,
                                                   std::int32_t tx_period_ms);

}  // namespace rts::emulator
