/*
 * Converts the 32-byte SFP header to and from bytes and looks its fields up by name. The layout
 * exists three times: in read, in write and in SFP_HEADER_FIELDS, and all three have to agree.
 * Name lookups go through the table, and a value is fetched by serialising the header and reading
 * it back at the table's offset.
 */
#include "core/sfp/sfp_header.hpp"

#include <algorithm>

namespace rts {

namespace {

// Each entry must start where the one before it ended: SFP_TOTFRGAS at 12 with width 2 puts
// SFP_FRAG at 14. A gap, overlap or wrong total stops the build, but names and the order used by
// read and write are not compared.
constexpr bool fields_tile_the_header() {
    std::size_t next = 0;
    for (const auto& field : SFP_HEADER_FIELDS) {
        if (field.offset != next) return false;
        next += field.width;
    }
    return next == SFPHeader::size();
}
static_assert(fields_tile_the_header(), "header field table must cover the 32 bytes without gaps");

const SfpHeaderField* find_field(std::string_view name) {
    const auto* found = std::find_if(SFP_HEADER_FIELDS.begin(), SFP_HEADER_FIELDS.end(),
                                     [name](const SfpHeaderField& field) { return field.name == name; });
    return found == SFP_HEADER_FIELDS.end() ? nullptr : found;
}

}  // namespace

int SFPHeader::get_field_offset(std::string_view name) {
    const auto* field = find_field(name);
    return field == nullptr ? -1 : static_cast<int>(field->offset);
}

std::optional<std::uint32_t> SFPHeader::get_field_value(std::string_view name) const {
    const auto* field = find_field(name);
    if (field == nullptr) return std::nullopt;
    // Going through the bytes avoids a second name-to-member mapping: SFP_PLSIZE is read as two
    // bytes at offset 22 of what write produced.
    const auto bytes = to_bytes();
    ByteReader reader(std::span<const std::uint8_t>(bytes).subspan(field->offset, field->width));
    switch (field->width) {
        case 1:
            return reader.read_u8();
        case 2:
            return reader.read_u16();
        // The table holds only widths 1, 2 and 4, so this branch means 4; a new width needs its
        // own case.
        default:
            return reader.read_u32();
    }
}

ReadResult<SFPHeader> SFPHeader::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<SFPHeader>(bytes);
}

std::vector<std::uint8_t> SFPHeader::to_bytes() const {
    return write_fixed_size(*this);
}

// Each call advances the reader, so the statement order is the wire layout.
SFPHeader SFPHeader::read(ByteReader& reader) {
    SFPHeader h;
    h.SFP_MARKER = reader.read_u8();
    h.SFP_DIRECTION = reader.read_u8();
    h.SFP_PROT_VER = reader.read_u8();
    h.SFP_PT_SPARE = reader.read_u8();
    h.SFP_TAG = reader.read_u8();
    h.SFP_SRC = reader.read_u8();
    h.SFP_FLOW = reader.read_u8();
    h.SFP_TID = reader.read_u8();
    h.SFP_FLAGS = reader.read_u8();
    h.SFP_WIN = reader.read_u8();
    h.SFP_ERR = reader.read_u8();
    h.SFP_ERR_INFO = reader.read_u8();
    h.SFP_TOTFRGAS = reader.read_u16();
    h.SFP_FRAG = reader.read_u16();
    h.SFP_RECTYPE = reader.read_u8();
    h.SFP_RECSPARE = reader.read_u8();
    h.SFP_PLDAP = reader.read_u8();
    h.SFP_PLEXT = reader.read_u8();
    h.SFP_RECCOUNTER = reader.read_u16();
    h.SFP_PLSIZE = reader.read_u16();
    h.SFP_TOTSIZE = reader.read_u32();
    h.SFP_PLOFFSET = reader.read_u32();
    return h;
}

void SFPHeader::write(ByteWriter& writer) const {
    writer.write_u8(SFP_MARKER);
    writer.write_u8(SFP_DIRECTION);
    writer.write_u8(SFP_PROT_VER);
    writer.write_u8(SFP_PT_SPARE);
    writer.write_u8(SFP_TAG);
    writer.write_u8(SFP_SRC);
    writer.write_u8(SFP_FLOW);
    writer.write_u8(SFP_TID);
    writer.write_u8(SFP_FLAGS);
    writer.write_u8(SFP_WIN);
    writer.write_u8(SFP_ERR);
    writer.write_u8(SFP_ERR_INFO);
    writer.write_u16(SFP_TOTFRGAS);
    writer.write_u16(SFP_FRAG);
    writer.write_u8(SFP_RECTYPE);
    writer.write_u8(SFP_RECSPARE);
    writer.write_u8(SFP_PLDAP);
    writer.write_u8(SFP_PLEXT);
    writer.write_u16(SFP_RECCOUNTER);
    writer.write_u16(SFP_PLSIZE);
    writer.write_u32(SFP_TOTSIZE);
    writer.write_u32(SFP_PLOFFSET);
}

// The 16-bit parameter limits a payload to 65535 bytes. Callers must check the length first,
// because 70000 would arrive here as 4464 and both size fields would agree on the wrong number.
SFPHeader make_single_fragment_header(std::uint8_t flow, std::uint8_t tid, std::uint16_t payload_size) {
    SFPHeader header;
    header.SFP_DIRECTION = SFP_DIRECTION_REQUEST;
    header.SFP_FLOW = flow;
    header.SFP_TID = tid;
    header.SFP_TOTFRGAS = 1;
    header.SFP_FRAG = 0;
    header.SFP_PLSIZE = payload_size;
    header.SFP_TOTSIZE = payload_size;
    header.SFP_PLOFFSET = 0;
    return header;
}

}  // namespace rts
