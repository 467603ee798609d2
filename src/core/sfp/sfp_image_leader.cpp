/*
 * Reads and writes the block of tags and metadata that precedes the pixels of an image.
 * ImageLeaderData strings together five DataTags with the header, geo, reserved and colour map
 * data between them, handing the same reader or writer from part to part. Position alone decides
 * what a byte means, so every read must consume exactly what its matching write emits, in the same
 * order.
 */
#include "core/sfp/sfp_image_leader.hpp"

namespace rts {

ReadResult<HeaderData> HeaderData::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<HeaderData>(bytes);
}

std::vector<std::uint8_t> HeaderData::to_bytes() const {
    return write_fixed_size(*this);
}

// Only the array is passed for PRODINFO and TOD, with no count, so resizing either member moves
// every later field. The fields from RESERVED to GAP take 32 bytes: 12 for three 32-bit values, 14
// for NOMINALFRATE to STRIDE, and 6 for the rest.
HeaderData HeaderData::read(ByteReader& reader) {
    HeaderData h;
    h.TYPE = reader.read_u8();
    h.SUBTYPE = reader.read_u8();
    h.LOGCOLORS = reader.read_u8();
    h.IMG_RESERVED = reader.read_u8();
    reader.read_u32s(h.PRODINFO);
    reader.read_u16s(h.TOD);
    h.RESERVED = reader.read_u32();
    h.FCOUNTER = reader.read_u32();
    h.TIMETAG = reader.read_u32();
    h.NOMINALFRATE = reader.read_u16();
    h.FRAMETAG = reader.read_u16();
    h.OX = reader.read_u16();
    h.OY = reader.read_u16();
    h.DX = reader.read_u16();
    h.DY = reader.read_u16();
    h.STRIDE = reader.read_u16();
    h.BPP = reader.read_u8();
    h.COMP = reader.read_u8();
    h.SPARE = reader.read_u16();
    h.PALTYPE = reader.read_u8();
    h.GAP = reader.read_u8();
    return h;
}

void HeaderData::write(ByteWriter& writer) const {
    writer.write_u8(TYPE);
    writer.write_u8(SUBTYPE);
    writer.write_u8(LOGCOLORS);
    writer.write_u8(IMG_RESERVED);
    writer.write_u32s(PRODINFO);
    writer.write_u16s(TOD);
    writer.write_u32(RESERVED);
    writer.write_u32(FCOUNTER);
    writer.write_u32(TIMETAG);
    writer.write_u16(NOMINALFRATE);
    writer.write_u16(FRAMETAG);
    writer.write_u16(OX);
    writer.write_u16(OY);
    writer.write_u16(DX);
    writer.write_u16(DY);
    writer.write_u16(STRIDE);
    writer.write_u8(BPP);
    writer.write_u8(COMP);
    writer.write_u16(SPARE);
    writer.write_u8(PALTYPE);
    writer.write_u8(GAP);
}

ReadResult<GeoData> GeoData::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<GeoData>(bytes);
}

std::vector<std::uint8_t> GeoData::to_bytes() const {
    return write_fixed_size(*this);
}

// The 16-bit values come in pairs, which keeps the 32-bit fields on multiples of four: REF_X and
// REF_Y sit at 16 and 18, SCALE_X at 20, POI_X and POI_Y at 44 and 46, SPARE at 48. INVMASK is
// stored as read, and no field is skipped or changed because of it.
GeoData GeoData::read(ByteReader& reader) {
    GeoData g;
    g.INVMASK = reader.read_u32();
    g.ORIENTATION = reader.read_f32();
    g.LATITUDE = reader.read_f32();
    g.LONGITUDE = reader.read_f32();
    g.REF_X = reader.read_u16();
    g.REF_Y = reader.read_u16();
    g.SCALE_X = reader.read_f32();
    g.SCALE_Y = reader.read_f32();
    g.POI_ORIENTATION = reader.read_f32();
    g.POI_LATITUDE = reader.read_f32();
    g.POI_LONGITUDE = reader.read_f32();
    g.POI_ALTITUDE = reader.read_f32();
    g.POI_X = reader.read_u16();
    g.POI_Y = reader.read_u16();
    reader.read_u32s(g.SPARE);
    return g;
}

void GeoData::write(ByteWriter& writer) const {
    writer.write_u32(INVMASK);
    writer.write_f32(ORIENTATION);
    writer.write_f32(LATITUDE);
    writer.write_f32(LONGITUDE);
    writer.write_u16(REF_X);
    writer.write_u16(REF_Y);
    writer.write_f32(SCALE_X);
    writer.write_f32(SCALE_Y);
    writer.write_f32(POI_ORIENTATION);
    writer.write_f32(POI_LATITUDE);
    writer.write_f32(POI_LONGITUDE);
    writer.write_f32(POI_ALTITUDE);
    writer.write_u16(POI_X);
    writer.write_u16(POI_Y);
    writer.write_u32s(SPARE);
}

ReadResult<ImageLeaderData> ImageLeaderData::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<ImageLeaderData>(bytes);
}

std::vector<std::uint8_t> ImageLeaderData::to_bytes() const {
    return write_fixed_size(*this);
}

// The tags are stored but do not steer the parsing: ID, VALID and SIZE are not compared with
// anything here, and each block is read at its fixed length whatever its tag says. A caller that
// depends on them has to check them itself.
ImageLeaderData ImageLeaderData::read(ByteReader& reader) {
    ImageLeaderData l;
    l.HEADER_TAG = DataTag::read(reader);
    l.HEADER_DATA = HeaderData::read(reader);
    l.GEO_TAG = DataTag::read(reader);
    l.GEO_DATA = GeoData::read(reader);
    l.RESERVED_TAG = DataTag::read(reader);
    reader.read_bytes(l.RESERVED_DATA);
    l.CM_TAG = DataTag::read(reader);
    reader.read_u32s(l.COLOUR_MAP);
    // Reading stops after the pixel tag, which leaves the reader at the first byte behind the
    // leader.
    l.PIXEL_TAG = DataTag::read(reader);
    return l;
}

// Tags go out as they stand in the members; no SIZE is worked out from the block that follows, so
// whoever fills the structure sets them beforehand.
void ImageLeaderData::write(ByteWriter& writer) const {
    HEADER_TAG.write(writer);
    HEADER_DATA.write(writer);
    GEO_TAG.write(writer);
    GEO_DATA.write(writer);
    RESERVED_TAG.write(writer);
    writer.write_bytes(RESERVED_DATA);
    CM_TAG.write(writer);
    writer.write_u32s(COLOUR_MAP);
    PIXEL_TAG.write(writer);
}

}  // namespace rts
