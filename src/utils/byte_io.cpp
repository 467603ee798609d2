/*
 * Converts numbers to and from little-endian bytes by shifting, whatever the host's byte order.
 * Reads go through ByteReader::take, which alone checks bounds, moves the position and records
 * failure. Writes append to the ByteWriter's vector. Signed and floating-point values travel as
 * the 32-bit pattern of the unsigned form.
 */
#include "utils/byte_io.hpp"

#include <algorithm>
#include <bit>

namespace rts {

std::span<const std::uint8_t> ByteReader::take(std::size_t count) {
    // The position never exceeds the size, so the subtraction cannot wrap, whereas position plus
    // count could overflow. With 10 bytes and position 8, a count of 3 exceeds the 2 left and
    // fails without moving the position.
    if (!ok_ || count > bytes_.size() - position_) {
        ok_ = false;
        return {};
    }
    auto view = bytes_.subspan(position_, count);
    position_ += count;
    return view;
}

std::uint8_t ByteReader::read_u8() {
    const auto view = take(1);
    return view.empty() ? 0 : view[0];
}

std::uint16_t ByteReader::read_u16() {
    const auto view = take(2);
    if (view.empty()) return 0;
    // The low byte comes first: bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(view[0] | (view[1] << 8));
}

std::uint32_t ByteReader::read_u32() {
    const auto view = take(4);
    if (view.empty()) return 0;
    // Each byte is widened to unsigned before shifting, since a promoted signed int could overflow
    // at 24 bits.
    return static_cast<std::uint32_t>(view[0]) | (static_cast<std::uint32_t>(view[1]) << 8) |
           (static_cast<std::uint32_t>(view[2]) << 16) | (static_cast<std::uint32_t>(view[3]) << 24);
}

std::int32_t ByteReader::read_i32() {
    return std::bit_cast<std::int32_t>(read_u32());
}

float ByteReader::read_f32() {
    return std::bit_cast<float>(read_u32());
}

void ByteReader::read_bytes(std::span<std::uint8_t> out) {
    const auto view = take(out.size());
    // A zero-length request also matches here, even on a failed reader, and copies nothing.
    if (view.size() == out.size()) {
        std::copy(view.begin(), view.end(), out.begin());
    } else {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
    }
}

void ByteReader::read_u16s(std::span<std::uint16_t> out) {
    // Unlike read_bytes, a short view keeps the values read before the end: 5 bytes read into
    // three values give two real ones and a zero.
    for (auto& value : out) value = read_u16();
}

void ByteReader::read_u32s(std::span<std::uint32_t> out) {
    for (auto& value : out) value = read_u32();
}

void ByteReader::skip(std::size_t count) {
    take(count);
}

void ByteWriter::write_u8(std::uint8_t value) {
    bytes_.push_back(value);
}

void ByteWriter::write_u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value & 0xFFU));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::write_u32(std::uint32_t value) {
    // Shifts of 0, 8, 16 and 24 emit the lowest byte first, so 0x11223344 becomes 44 33 22 11.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
}

void ByteWriter::write_i32(std::int32_t value) {
    write_u32(std::bit_cast<std::uint32_t>(value));
}

void ByteWriter::write_f32(float value) {
    write_u32(std::bit_cast<std::uint32_t>(value));
}

void ByteWriter::write_bytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ByteWriter::write_u16s(std::span<const std::uint16_t> values) {
    for (const auto value : values) write_u16(value);
}

void ByteWriter::write_u32s(std::span<const std::uint32_t> values) {
    for (const auto value : values) write_u32(value);
}

void ByteWriter::write_zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, std::uint8_t{0});
}

std::string short_buffer_error(std::string_view type_name, std::size_t size_needed, std::size_t size_given) {
    return fmt::format("{} needs {} bytes, buffer holds {}", type_name, size_needed, size_given);
}

}  // namespace rts
