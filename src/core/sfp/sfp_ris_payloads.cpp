/*
 * Converts the RIS status and SYNC payloads between wire bytes and structs, and builds the SYNC
 * request datagram. Each struct has a read and a write that name its fields in wire order, while
 * from_bytes and to_bytes pass the whole block to the fixed-size helpers. Nested blocks share one
 * reader or writer, so each starts where the previous one stopped. A request built here carries a
 * cookie in its body, and read_sync_reply extracts the same body layout from a reassembled reply.
 */
#include "core/sfp/sfp_ris_payloads.hpp"

#include "core/sfp/sfp_header.hpp"

namespace rts {

// Valid numbers are 0 to 26. The table's marker entries count as names too, so 22 gives
// "invalid_master_mode_", while 27 gives nullopt.
std::optional<std::string_view> master_mode_name(std::uint32_t mode) {
    if (mode >= MASTER_MODE_NAMES.size()) return std::nullopt;
    return MASTER_MODE_NAMES[mode];
}

ReadResult<RisScenario> RisScenario::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<RisScenario>(bytes);
}

std::vector<std::uint8_t> RisScenario::to_bytes() const {
    return write_fixed_size(*this);
}

// The order of the reads is the wire layout: 12 bytes of integers, 24 spare, 40 of floats and 32
// spare make the 108 of size(). A field added or moved here must change in write() and size() as
// well.
RisScenario RisScenario::read(ByteReader& reader) {
    RisScenario s;
    s.timetag = reader.read_u32();
    s.flags = reader.read_u32();
    s.mode = reader.read_u32();
    reader.read_u32s(s.spare1);
    s.platform_azimuth = reader.read_f32();
    s.vx = reader.read_f32();
    s.vy = reader.read_f32();
    s.vz = reader.read_f32();
    s.baro_altitude = reader.read_f32();
    s.true_heading = reader.read_f32();
    s.latitude = reader.read_f32();
    s.longitude = reader.read_f32();
    s.ant_nav_az = reader.read_f32();
    s.ant_nav_el = reader.read_f32();
    reader.read_u32s(s.spare2);
    return s;
}

// Mirrors read() field for field. The spare words are written from the struct, so a block that was
// read keeps their values.
void RisScenario::write(ByteWriter& writer) const {
    writer.write_u32(timetag);
    writer.write_u32(flags);
    writer.write_u32(mode);
    writer.write_u32s(spare1);
    writer.write_f32(platform_azimuth);
    writer.write_f32(vx);
    writer.write_f32(vy);
    writer.write_f32(vz);
    writer.write_f32(baro_altitude);
    writer.write_f32(true_heading);
    writer.write_f32(latitude);
    writer.write_f32(longitude);
    writer.write_f32(ant_nav_az);
    writer.write_f32(ant_nav_el);
    writer.write_u32s(spare2);
}

ReadResult<RisTarget> RisTarget::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<RisTarget>(bytes);
}

std::vector<std::uint8_t> RisTarget::to_bytes() const {
    return write_fixed_size(*this);
}

RisTarget RisTarget::read(ByteReader& reader) {
    RisTarget t;
    t.flags = reader.read_u32();
    t.heading = reader.read_f32();
    t.x = reader.read_f32();
    t.y = reader.read_f32();
    t.z = reader.read_f32();
    reader.read_u32s(t.spare);
    return t;
}

void RisTarget::write(ByteWriter& writer) const {
    writer.write_u32(flags);
    writer.write_f32(heading);
    writer.write_f32(x);
    writer.write_f32(y);
    writer.write_f32(z);
    writer.write_u32s(spare);
}

ReadResult<SfpRisStatusPayload> SfpRisStatusPayload::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<SfpRisStatusPayload>(bytes);
}

std::vector<std::uint8_t> SfpRisStatusPayload::to_bytes() const {
    return write_fixed_size(*this);
}

SfpRisStatusPayload SfpRisStatusPayload::read(ByteReader& reader) {
    SfpRisStatusPayload p;
    p.scenario_tag = DataTag::read(reader);
    p.scenario = RisScenario::read(reader);
    p.target_tag = DataTag::read(reader);
    // Empty slots are read as well, because a slot's position is its target id. Slot 31 starts at
    // 124 + 32 * 31 = 1116 and ends at 1148, the payload's size.
    for (auto& target : p.tgt) target = RisTarget::read(reader);
    return p;
}

void SfpRisStatusPayload::write(ByteWriter& writer) const {
    scenario_tag.write(writer);
    scenario.write(writer);
    target_tag.write(writer);
    for (const auto& target : tgt) target.write(writer);
}

ReadResult<SfpRisSyncPayload> SfpRisSyncPayload::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<SfpRisSyncPayload>(bytes);
}

std::vector<std::uint8_t> SfpRisSyncPayload::to_bytes() const {
    return write_fixed_size(*this);
}

SfpRisSyncPayload SfpRisSyncPayload::read(ByteReader& reader) {
    SfpRisSyncPayload p;
    p.flags = reader.read_u32();
    p.cc_cookie = reader.read_u32();
    p.ris_timetag = reader.read_u32();
    p.tx_period_ms = reader.read_i32();
    return p;
}

void SfpRisSyncPayload::write(ByteWriter& writer) const {
    writer.write_u32(flags);
    writer.write_u32(cc_cookie);
    writer.write_u32(ris_timetag);
    writer.write_i32(tx_period_ms);
}

std::vector<std::uint8_t> build_sync_request(std::uint32_t cookie) {
    // 8 bytes of tag and 16 of body give 24; the 32-byte header brings the datagram to 56.
    constexpr auto payload_size = static_cast<std::uint16_t>(DataTag::size() + SfpRisSyncPayload::size());
    // Cookies 44 and 300 both give transaction id 44, so only the full cookie in the body tells
    // such requests apart.
    auto header = make_single_fragment_header(SFP_FLOW_RIS, static_cast<std::uint8_t>(cookie % 256U), payload_size);
    header.SFP_MARKER = SFP_MARKER_SYNC;

    SfpRisSyncPayload body;
    body.flags = SYNC_REQUEST_FLAGS;
    body.cc_cookie = cookie;

    ByteWriter writer(SYNC_REQUEST_DATAGRAM_SIZE);
    header.write(writer);
    DataTag::make(TAG_ID_SYNC, static_cast<std::uint32_t>(SfpRisSyncPayload::size())).write(writer);
    body.write(writer);
    return writer.take();
}

bool is_sync_reply(std::span<const std::uint8_t> payload) {
    const auto tag = DataTag::from_bytes(payload);
    return tag && tag->has_id(TAG_ID_SYNC);
}

// The tag check must come first: it fails for a payload shorter than a tag, which keeps the
// subspan below within bounds.
ReadResult<SfpRisSyncPayload> read_sync_reply(std::span<const std::uint8_t> payload) {
    if (!is_sync_reply(payload)) return ReadResult<SfpRisSyncPayload>::failure("payload does not start with a SY tag");
    return SfpRisSyncPayload::from_bytes(payload.subspan(DataTag::size()));
}

}  // namespace rts
