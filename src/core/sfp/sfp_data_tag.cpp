/*
 * Builds the 8-byte block tag and turns it into bytes and back, reading and writing the same
 * fields in the same order, 2 + 1 + 1 + 4 bytes, so a change to one side must be made to the
 * other.
 */
#include "core/sfp/sfp_data_tag.hpp"

namespace rts {

DataTag DataTag::make(DataTagId id, std::uint32_t data_size) {
    DataTag tag;
    tag.ID = id;
    tag.VALID = 1;
    tag.VERSION = 1;
    tag.SIZE = data_size;
    return tag;
}

ReadResult<DataTag> DataTag::from_bytes(std::span<const std::uint8_t> bytes) {
    return read_fixed_size<DataTag>(bytes);
}

std::vector<std::uint8_t> DataTag::to_bytes() const {
    return write_fixed_size(*this);
}

DataTag DataTag::read(ByteReader& reader) {
    DataTag tag;
    reader.read_bytes(tag.ID);
    tag.VALID = reader.read_u8();
    tag.VERSION = reader.read_u8();
    tag.SIZE = reader.read_u32();
    return tag;
}

void DataTag::write(ByteWriter& writer) const {
    writer.write_bytes(ID);
    writer.write_u8(VALID);
    writer.write_u8(VERSION);
    writer.write_u32(SIZE);
}

}  // namespace rts
