/*
 * Checks the little-endian writer and reader for binary structures, and the helpers that read and
 * write a whole fixed-size structure. Both work in sequence, each call moving on by the size of
 * its type. The reader does not throw on short input: it yields zeros and remembers the failure,
 * so a caller can do a run of reads and ask ok() once at the end.
 */
#include "utils/byte_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteWriter, WritesLittleEndian) {
    ByteWriter writer;
    writer.write_u8(0xAB);
    writer.write_u16(0x1234);
    writer.write_u32(0xDEADBEEF);
    writer.write_i32(-2);
    writer.write_f32(1.0F);
    writer.write_f32(-2.5F);
    writer.write_zeros(2);
    writer.write_u16s(std::vector<std::uint16_t>{0x0102, 0x0304});
    // The signed -2 is FE FF FF FF. The float 1.0 has the bits 3F800000, stored as 00 00 80 3F,
    // and -2.5 has C0200000. The list of 16-bit values is written without a count in front.
    const Bytes expected = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                            0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x02, 0x01, 0x04, 0x03};
    // bytes() is looked at first, because take() hands the content over.
    EXPECT_EQ(writer.bytes(), expected);
    EXPECT_EQ(writer.take(), expected);
}

TEST(ByteReader, ReadsWhatTheWriterWrote) {
    const Bytes bytes = {0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF,
                         0xFF, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC0, 0x7F, 0x07};
    ByteReader reader(bytes);
    EXPECT_EQ(reader.read_u8(), 0xAB);
    EXPECT_EQ(reader.read_u16(), 0x1234);
    EXPECT_EQ(reader.read_u32(), 0xDEADBEEFU);
    EXPECT_EQ(reader.read_i32(), -2);
    EXPECT_EQ(reader.read_f32(), 1.0F);
    // The bytes 00 00 C0 7F form 7FC00000, a NaN, which equals nothing, not even itself, so it
    // needs its own test.
    EXPECT_TRUE(std::isnan(reader.read_f32()));
    EXPECT_EQ(reader.remaining(), 1U);
    EXPECT_EQ(reader.read_u8(), 0x07);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.position(), bytes.size());
}

TEST(ByteReader, ReadPastTheEndFailsForGoodAndYieldsZero) {
    const Bytes bytes = {0x01, 0x02, 0x03};
    ByteReader reader(bytes);
    EXPECT_EQ(reader.read_u32(), 0U);
    EXPECT_FALSE(reader.ok());
    // The bytes are still there, but a failed run of reads must not resume half-way.
    EXPECT_EQ(reader.read_u8(), 0U);
    EXPECT_FALSE(reader.ok());
    // Three bytes were never read, yet nothing counts as remaining after a failure.
    EXPECT_EQ(reader.remaining(), 0U);
}

TEST(ByteReader, ShortBulkReadZeroesTheTarget) {
    const Bytes bytes = {0x01, 0x02, 0x03};
    ByteReader reader(bytes);
    // Filled with nines so that the zeros afterwards must come from the failed read; the three
    // bytes that were there are not copied either.
    std::uint8_t out[4] = {9, 9, 9, 9};
    reader.read_bytes(out);
    EXPECT_FALSE(reader.ok());
    for (const auto value : out) EXPECT_EQ(value, 0U);
}

TEST(ByteReader, SkipBeyondTheEndFails) {
    const Bytes bytes = {0x01, 0x02};
    ByteReader reader(bytes);
    reader.skip(1);
    EXPECT_EQ(reader.read_u8(), 0x02);
    // The position is already at the end, so skipping one byte fails although no value is asked
    // for.
    reader.skip(1);
    EXPECT_FALSE(reader.ok());
}

// A small structure with the members the fixed-size helpers work with. size() counts the bytes in
// the stream, 1 + 2 = 3, which can differ from sizeof because of padding. The braces in read()
// guarantee evaluation from left to right, so a is read before b.
struct Pair {
    static constexpr std::string_view type_name = "Pair";
    static constexpr std::size_t size() { return 3; }
    std::uint8_t a = 0;
    std::uint16_t b = 0;
    static Pair read(ByteReader& reader) { return {reader.read_u8(), reader.read_u16()}; }
    void write(ByteWriter& writer) const {
        writer.write_u8(a);
        writer.write_u16(b);
    }
};

TEST(ReadFixedSize, ReadsThePrefixAndNamesTheStructureWhenShort) {
    const Bytes bytes = {0x05, 0x01, 0x02, 0xFF};
    const auto pair = read_fixed_size<Pair>(bytes);
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(pair->a, 0x05);
    // The bytes 01 02 give 0x0201. The fourth byte lies beyond the structure and is ignored, not
    // an error.
    EXPECT_EQ(pair->b, 0x0201);
    EXPECT_EQ(write_fixed_size(*pair), Bytes(bytes.begin(), bytes.begin() + 3));

    const auto short_read = read_fixed_size<Pair>(std::span<const std::uint8_t>(bytes).first(2));
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), "Pair needs 3 bytes, buffer holds 2");
}

}  // namespace
}  // namespace rts
