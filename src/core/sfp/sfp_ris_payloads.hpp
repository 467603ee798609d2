#pragma once

// What the radar's RIS interface sends on flows 'R' and 'r': the status payload (scenario block and
// 32 target slots) and SYNC replies; and the SYNC request the tool sends to measure latency.

#include "core/sfp/sfp_data_tag.hpp"
#include "utils/byte_io.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rts {

constexpr std::size_t DSP_RIS_MAX_TGT = 32;

// Radar master mode names, indexed by the `mode` number of `RisScenario`.
constexpr std::array<std::string_view, 27> MASTER_MODE_NAMES = {
    "idle_master_mode",        "int_bit_master_mode",  "gm_master_mode",
    "dbs_master_mode",         "rws_master_mode",      "vs_master_mode",
    "acm_master_mode",         "tws_master_mode",      "sea_low_master_mode",
    "sea_high_master_mode",    "gmti_master_mode",     "bcn_master_mode",
    "sam_master_mode",         "ta_master_mode",       "wa_master_mode",
    "stt_master_mode",         "dtt_master_mode",      "sstt_master_mode",
    "acq_master_mode",         "ftt_master_mode",      "agr_master_mode",
    "sar_master_mode",         "invalid_master_mode_", "xtst_dummy_mode",
    "xtst_hw_validation_mode", "boot_master_mode",     "master_mode_id_cardinality_",
};

// The name of a master mode number, absent for a number outside the table.
std::optional<std::string_view> master_mode_name(std::uint32_t mode);

// The radar's scenario block: time tag, ownship state and antenna direction. Angles in radians,
// speeds in m/s, altitude in metres, latitude and longitude in degrees.
struct RisScenario {
    static constexpr std::string_view type_name = "RisScenario";
    static constexpr std::size_t size() { return 108; }

    std::uint32_t timetag = 0;
    std::uint32_t flags = 0;
    std::uint32_t mode = 0;
    std::array<std::uint32_t, 6> spare1 = {};
    float platform_azimuth = 0.0F;
    float vx = 0.0F;
    float vy = 0.0F;
    float vz = 0.0F;
    float baro_altitude = 0.0F;
    float true_heading = 0.0F;
    float latitude = 0.0F;
    float longitude = 0.0F;
    float ant_nav_az = 0.0F;
    float ant_nav_el = 0.0F;
    std::array<std::uint32_t, 8> spare2 = {};

    static ReadResult<RisScenario> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static RisScenario read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// One target slot; a `flags` of 0 marks the slot empty. Position in metres in the scenario frame
// (x North, y West, z up).
struct RisTarget {
    static constexpr std::string_view type_name = "RisTarget";
    static constexpr std::size_t size() { return 32; }

    std::uint32_t flags = 0;
    float heading = 0.0F;
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    std::array<std::uint32_t, 3> spare = {};

    static ReadResult<RisTarget> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static RisTarget read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// Slot i describes target id i.
using RisTargetsBlock = std::array<RisTarget, DSP_RIS_MAX_TGT>;

struct SfpRisStatusPayload {
    static constexpr std::string_view type_name = "SfpRisStatusPayload";
    static constexpr std::size_t size() { return 1148; }
    static constexpr std::size_t SCENARIO_OFFSET = 8;
    static constexpr std::size_t TARGET_TAG_OFFSET = 116;
    static constexpr std::size_t TARGETS_OFFSET = 124;
    // Payload offset of target slot `slot`.
    static constexpr std::size_t target_offset(std::size_t slot) { return TARGETS_OFFSET + RisTarget::size() * slot; }

    DataTag scenario_tag;
    RisScenario scenario;
    DataTag target_tag;
    RisTargetsBlock tgt = {};

    static ReadResult<SfpRisStatusPayload> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static SfpRisStatusPayload read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

// The body of a SYNC request or reply; on the wire it follows a DataTag with the id "SY".
struct SfpRisSyncPayload {
    static constexpr std::string_view type_name = "SfpRisSyncPayload";
    static constexpr std::size_t size() { return 16; }

    std::uint32_t flags = 0;
    std::uint32_t cc_cookie = 0;
    std::uint32_t ris_timetag = 0;
    std::int32_t tx_period_ms = 0;

    static ReadResult<SfpRisSyncPayload> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static SfpRisSyncPayload read(ByteReader& reader);
    void write(ByteWriter& writer) const;

    friend bool operator==(const SfpRisSyncPayload&, const SfpRisSyncPayload&) = default;
};

constexpr std::uint32_t SYNC_REQUEST_FLAGS = 1;
// Header, "SY" tag and SYNC body.
constexpr std::size_t SYNC_REQUEST_DATAGRAM_SIZE = 56;

// The whole SYNC request datagram for `cookie`: marker and direction '>', flow 'R', transaction id
// cookie modulo 256, one fragment carrying the tag and body.
std::vector<std::uint8_t> build_sync_request(std::uint32_t cookie);

// True when a reassembled payload starts with a DataTag whose id is "SY".
bool is_sync_reply(std::span<const std::uint8_t> payload);

// The SYNC body of a reply payload: it follows the "SY" tag at offset 8 and needs 16 bytes.
ReadResult<SfpRisSyncPayload> read_sync_reply(std::span<const std::uint8_t> payload);

}  // namespace rts
