/*
 * Pins the byte layout of the SFP wire structures with GoogleTest, comparing them with byte
 * sequences written out by hand. A typed suite first runs the same size, short-buffer and
 * round-trip checks over the fixed-size structures. Separate tests then set or read individual
 * fields to prove their offsets, their little-endian order and the limits on variable-length text.
 * Data goes both ways: `to_bytes()` output is compared with literal bytes, and literal bytes go
 * through `from_bytes()`, whose result is asserted before it is dereferenced. The tests share no
 * state beyond two small buffer helpers, so they can run in any order.
 */
#include "core/sfp/sfp_structures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Places hand-written bytes into a buffer at `offset`.
void place(Bytes& buffer, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    // `std::copy` overwrites in place and never grows the buffer, so the caller must size it
    // first: `offset` plus the number of bytes may not exceed `buffer.size()`.
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Copies the half-open range [offset, offset + count), so `slice(bytes, 136, 8)` yields bytes 136
// to 143. The range must lie inside the vector because nothing checks it here.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

// ---------------------------------------------------------------------------------------------
// Every fixed-size structure: its size, short buffers, and a lossless read/write.

template <typename T, std::size_t N>
struct Wire {
    using Type = T;
    // The size is a literal in the type list rather than taken from `T::size()`, so the two can be
    // compared and an accidental layout change fails the test.
    static constexpr std::size_t expected_size = N;
};

// The fixture holds nothing; it only carries the `Wire` pairing, which the tests unpack through
// `TypeParam::Type` and `TypeParam::expected_size`.
template <typename W>
class FixedSizeStructure : public ::testing::Test {};

using FixedSizeTypes = ::testing::Types<Wire<SFPHeader, 32>, Wire<DataTag, 8>, Wire<HeaderData, 48>, Wire<GeoData, 76>,
                                        Wire<ImageLeaderData, 1316>, Wire<RisScenario, 108>, Wire<RisTarget, 32>,
                                        Wire<SfpRisStatusPayload, 1148>, Wire<SfpRisSyncPayload, 16>>;
// A structure added to the list gets the three typed tests below. It must be default constructible
// and offer static `size()`, `type_name` and `from_bytes()`, plus a `to_bytes()` member.
TYPED_TEST_SUITE(FixedSizeStructure, FixedSizeTypes);

TYPED_TEST(FixedSizeStructure, DefaultValueWritesItsSizeInZeros) {
    using T = typename TypeParam::Type;
    EXPECT_EQ(T::size(), TypeParam::expected_size);
    // The parentheses matter: `Bytes(8, 0)` is eight zero bytes, while braces would make a
    // two-element list.
    EXPECT_EQ(T{}.to_bytes(), Bytes(TypeParam::expected_size, 0));
}

TYPED_TEST(FixedSizeStructure, ShortBufferIsRejectedNamingTheStructure) {
    using T = typename TypeParam::Type;
    // One byte less than needed, so the full buffer is the longest length that must still fail.
    // For the 8-byte DataTag the loop tries 0, 1 and 7.
    const Bytes buffer(TypeParam::expected_size - 1, 0x5A);
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, buffer.size()}) {
        const auto result = T::from_bytes(std::span<const std::uint8_t>(buffer).first(length));
        ASSERT_FALSE(result) << length;
        // The error text must contain both the structure's name and the size it needs, so changing
        // the message wording can break this test.
        EXPECT_NE(result.error().find(T::type_name), std::string::npos) << result.error();
        EXPECT_NE(result.error().find(std::to_string(TypeParam::expected_size)), std::string::npos) << result.error();
    }
}

// Compares bytes rather than field values, because a NaN never equals itself and a value
// comparison would fail on the NaN patterns even when nothing was lost.
TYPED_TEST(FixedSizeStructure, ReadsItsFirstBytesAndWritesThemBackUnchanged) {
    using T = typename TypeParam::Type;
    // Counting bytes; all ones (NaN floats, largest integers); a signalling-NaN pattern that a careless
    // float conversion would quieten.
    const std::vector<std::uint8_t (*)(std::size_t)> patterns = {
        [](std::size_t i) { return static_cast<std::uint8_t>(i * 37 + 11); },
        [](std::size_t) { return std::uint8_t{0xFF}; },
        [](std::size_t i) {
            // Read little-endian this is 0x7FA00001, a NaN whose top mantissa bit is clear.
            // Quietening it would set that bit and turn the third byte from 0xA0 into 0xE0, which
            // the byte comparison would catch. The index modulo 4 keeps the pattern in step with
            // floats at offsets divisible by four.
            constexpr std::uint8_t snan[4] = {0x01, 0x00, 0xA0, 0x7F};
            return snan[i % 4];
        },
    };
    for (std::size_t p = 0; p < patterns.size(); ++p) {
        // The seven surplus bytes show that a longer buffer is accepted and that only the
        // structure's own bytes come back.
        Bytes buffer(TypeParam::expected_size + 7);
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = patterns[p](i);
        const auto value = T::from_bytes(buffer);
        ASSERT_TRUE(value) << value.error();
        EXPECT_EQ(value->to_bytes(), slice(buffer, 0, TypeParam::expected_size)) << "pattern " << p;
    }
}

// ---------------------------------------------------------------------------------------------
// SFPHeader

TEST(SFPHeader, FragmentFieldsAreLittleEndianAtTheirOffsets) {
    // Describes the second of two 1000-byte fragments: the index counts from zero, and the payload
    // offset equals the size of the fragment before it. 1000 is 0x03E8 and is written E8 03; 2000
    // is 0x07D0 and is written D0 07.
    SFPHeader header;
    header.SFP_TOTFRGAS = 2;
    header.SFP_FRAG = 1;
    header.SFP_PLSIZE = 1000;
    header.SFP_TOTSIZE = 2000;
    header.SFP_PLOFFSET = 1000;
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0x02, 0x00, 0x01, 0x00,
                            0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0xD0, 0x07, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00};
    EXPECT_EQ(header.to_bytes(), expected);
}

TEST(SFPHeader, EveryFieldReadsFromItsOwnBytes) {
    Bytes bytes(32);
    // Byte i holds i + 1, so no two bytes are alike and none is zero. A field that is skipped,
    // shifted or byte-swapped therefore gets a different value. For example, the two bytes at
    // offset 12 are 0D 0E and must read as 0x0E0D.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const auto header = SFPHeader::from_bytes(bytes);
    ASSERT_TRUE(header);

    SFPHeader expected;
    expected.SFP_MARKER = 0x01;
    expected.SFP_DIRECTION = 0x02;
    expected.SFP_PROT_VER = 0x03;
    expected.SFP_PT_SPARE = 0x04;
    expected.SFP_TAG = 0x05;
    expected.SFP_SRC = 0x06;
    expected.SFP_FLOW = 0x07;
    expected.SFP_TID = 0x08;
    expected.SFP_FLAGS = 0x09;
    expected.SFP_WIN = 0x0A;
    expected.SFP_ERR = 0x0B;
    expected.SFP_ERR_INFO = 0x0C;
    expected.SFP_TOTFRGAS = 0x0E0D;
    expected.SFP_FRAG = 0x100F;
    expected.SFP_RECTYPE = 0x11;
    expected.SFP_RECSPARE = 0x12;
    expected.SFP_PLDAP = 0x13;
    expected.SFP_PLEXT = 0x14;
    expected.SFP_RECCOUNTER = 0x1615;
    expected.SFP_PLSIZE = 0x1817;
    expected.SFP_TOTSIZE = 0x1C1B1A19;
    expected.SFP_PLOFFSET = 0x201F1E1D;
    EXPECT_EQ(*header, expected);
}

// Offsets count bytes from the start of the header. Lookup is by exact, case-sensitive name, and
// -1 marks an unknown one, since 0 is the valid offset of the first field.
TEST(SFPHeader, FieldOffsetsByName) {
    const struct {
        std::string_view name;
        int offset;
    } cases[] = {
        {"SFP_MARKER", 0},
        {"SFP_DIRECTION", 1},
        {"SFP_FLOW", 6},
        {"SFP_TID", 7},
        {"SFP_FLAGS", 8},
        {"SFP_WIN", 9},
        {"SFP_TOTFRGAS", 12},
        {"SFP_FRAG", 14},
        {"SFP_RECCOUNTER", 20},
        {"SFP_PLSIZE", 22},
        {"SFP_TOTSIZE", 24},
        {"SFP_PLOFFSET", 28},
        // Not header fields: wrong case, a payload field, a near miss, nothing.
        {"sfp_flow", -1},
        {"ID", -1},
        {"SFP_FLOWS", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(SFPHeader::get_field_offset(c.name), c.offset) << c.name;
}

// The values have their top bits set where that matters: a sign-extending conversion would turn
// 0xBEEF into 0xFFFFBEEF. A known field left at its default gives 0, while an unknown name gives
// `std::nullopt`, so callers can tell the two apart.
TEST(SFPHeader, FieldValuesByName) {
    SFPHeader header;
    header.SFP_FLOW = 'M';
    header.SFP_FLAGS = 0x81;
    header.SFP_FRAG = 0xBEEF;
    header.SFP_TOTSIZE = 0xCAFEF00D;
    EXPECT_EQ(header.get_field_value("SFP_FLOW"), 'M');
    EXPECT_EQ(header.get_field_value("SFP_FLAGS"), 0x81U);
    EXPECT_EQ(header.get_field_value("SFP_FRAG"), 0xBEEFU);
    EXPECT_EQ(header.get_field_value("SFP_TOTSIZE"), 0xCAFEF00DU);
    EXPECT_EQ(header.get_field_value("SFP_WIN"), 0U);
    EXPECT_EQ(header.get_field_value("SFP_BOGUS"), std::nullopt);
}

TEST(SFPHeader, FlagBitsAndTheirNames) {
    const struct {
        std::uint8_t mask;
        std::size_t bit;
        std::string_view name;
    } cases[] = {
        {SFP_FLAG_ACQ_REQ, 0, "ACQ_REQ"}, {SFP_FLAG_RESENT, 1, "RESENT"}, {SFP_FLAG_TRAILER_ACK, 2, "TRAILER_ACK"},
        {SFP_FLAG_RESV3, 3, "RESV3"},     {SFP_FLAG_RESV6, 6, "RESV6"},   {SFP_FLAG_ERROR, 7, "ERROR"},
    };
    for (const auto& c : cases) {
        // The name table is indexed by bit number, not by mask: ERROR is bit 7, so its mask is
        // 0x80 and its name sits at index 7.
        EXPECT_EQ(c.mask, 1U << c.bit) << c.name;
        EXPECT_EQ(SFP_FLAG_NAMES[c.bit], c.name);
    }
}

TEST(SFPHeader, SingleFragmentHeaderOfACommand) {
    // "pause" plus its line feed behind the 144-byte control area and tag: 150 payload bytes.
    const auto header = make_single_fragment_header(SFP_FLOW_RIS, 7, 150);
    // A single fragment carries everything, so payload size and total size are both 150, the
    // fragment count is 1, and the index and payload offset stay 0.
    const Bytes expected = {0x00, '>', 0, 0, 0, 0, 'R', 7, 0,   0, 0, 0, 0x01, 0x00, 0x00, 0x00,
                            0,    0,   0, 0, 0, 0, 150, 0, 150, 0, 0, 0, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(header.to_bytes(), expected);
}

// ---------------------------------------------------------------------------------------------
// DataTag

TEST(DataTag, ToolBuiltTagLayout) {
    const auto tag = DataTag::make(TAG_ID_SYNC, 16);
    // The tag's size field holds 16, the length of the body alone, without the tag's own 8 bytes.
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(tag.to_bytes(), (Bytes{'S', 'Y', 1, 1, 16, 0, 0, 0}));

    // Four different size bytes expose a wrong byte order: 04 03 02 01 must read as 0x01020304.
    const Bytes cs = {'C', 'S', 1, 1, 0x04, 0x03, 0x02, 0x01};
    const auto read = DataTag::from_bytes(cs);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->has_id(TAG_ID_COMMAND_SCRIPT));
    EXPECT_FALSE(read->has_id(TAG_ID_SYNC));
    EXPECT_EQ(read->SIZE, 0x01020304U);
}

// ---------------------------------------------------------------------------------------------
// Command script payload

TEST(SfpCommandScriptPayload, PauseIs150BytesWithTheTextBehindTheScriptTag) {
    // The 150 bytes are a 136-byte zeroed control area, an 8-byte tag and 6 bytes of text. The
    // line feed counts towards the tag's size of 6, and no terminating zero follows it.
    const auto payload = SfpCommandScriptPayload::for_script("pause\n");
    ASSERT_TRUE(payload);
    const auto bytes = payload->to_bytes();
    ASSERT_EQ(bytes.size(), 150U);
    EXPECT_EQ(slice(bytes, 0, 136), Bytes(136, 0));
    EXPECT_EQ(slice(bytes, 136, 8), (Bytes{'C', 'S', 1, 1, 6, 0, 0, 0}));
    EXPECT_EQ(slice(bytes, 144, 6), (Bytes{'p', 'a', 'u', 's', 'e', '\n'}));
}

TEST(SfpCommandScriptPayload, TextLengthLimits) {
    const struct {
        std::size_t text_size;
        // Empty text is valid and leaves just the 144 leading bytes. The longest text is 1020
        // bytes, which gives 144 + 1020 = 1164, the value of `max_size()`; one byte more is
        // refused rather than cut off.
        bool accepted;
    } cases[] = {{0, true}, {1020, true}, {1021, false}};
    for (const auto& c : cases) {
        const auto payload = SfpCommandScriptPayload::for_script(std::string(c.text_size, 'x'));
        ASSERT_EQ(payload.has_value(), c.accepted) << c.text_size;
        if (payload) {
            EXPECT_EQ(payload->to_bytes().size(), 144 + c.text_size);
        }
    }
    EXPECT_EQ(SfpCommandScriptPayload::max_size(), 1164U);
}

TEST(SfpCommandScriptPayload, ReadsTheAnnouncedTextOnly) {
    // The script is 11 bytes long, so the payload is 155 bytes and the byte appended next is the
    // 156th.
    auto bytes = SfpCommandScriptPayload::for_script("tgtset /-s\n")->to_bytes();
    bytes.push_back(0xEE);  // trailing bytes beyond the announced size are not part of the script
    const auto payload = SfpCommandScriptPayload::from_bytes(bytes);
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(std::string(payload->script.begin(), payload->script.end()), "tgtset /-s\n");
    // Dropping the extra byte restores the original payload, which must equal what the parsed one
    // writes: the surplus byte was not kept.
    bytes.pop_back();
    EXPECT_EQ(payload->to_bytes(), bytes);
}

TEST(SfpCommandScriptPayload, RejectsTruncatedAndOversizedScripts) {
    const auto whole = SfpCommandScriptPayload::for_script("pause\n")->to_bytes();
    // The tag announces 6 bytes of text but only 5 are left after byte 144, so the announced size
    // has to be checked against the buffer.
    const auto truncated = SfpCommandScriptPayload::from_bytes(std::span<const std::uint8_t>(whole).first(149));
    ASSERT_FALSE(truncated);
    EXPECT_NE(truncated.error().find("SfpCommandScriptPayload"), std::string::npos);

    // One byte less than control area and tag together, so the tag itself is incomplete.
    EXPECT_FALSE(SfpCommandScriptPayload::from_bytes(std::span<const std::uint8_t>(whole).first(143)));

    // The buffer really holds the 1021 announced bytes, so only the text limit can cause the
    // rejection, not a shortage of data.
    Bytes oversized(144 + 1021, 'x');
    // Must run before the tag is placed, as it would otherwise wipe it out.
    std::fill(oversized.begin(), oversized.begin() + 144, 0);
    place(oversized, 136, {'C', 'S', 1, 1, 0xFD, 0x03, 0x00, 0x00});  // SIZE 1021
    EXPECT_FALSE(SfpCommandScriptPayload::from_bytes(oversized));

    // An announced size of 4294967295 would wrap in 32-bit arithmetic: 144 plus that size becomes
    // 143, which seems to fit a 144-byte buffer. The parser must reject it all the same.
    Bytes huge(144, 0);
    place(huge, 136, {'C', 'S', 1, 1, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(SfpCommandScriptPayload::from_bytes(huge));
}

// ---------------------------------------------------------------------------------------------
// SYNC

TEST(SyncRequest, Cookie300) {
    // The datagram is 32 header bytes, 8 tag bytes and 16 body bytes, 56 in all. The header's 24
    // counts tag and body. Cookie 300 is 0x012C, so its low byte 0x2C is the same 44 that appears
    // as the TID.
    const Bytes expected = {
        // header: marker '>', direction '>', flow 'R', TID 300 % 256 = 44, one fragment of 24 bytes
        '>', '>', 0, 0, 0, 0, 'R', 44, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 24, 0, 0, 0, 0, 0, 0, 0,
        // "SY" tag, valid 1, version 1, size 16
        'S', 'Y', 1, 1, 16, 0, 0, 0,
        // flags 1, cookie 300, time tag 0, period 0
        1, 0, 0, 0, 0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(build_sync_request(300), expected);
}

// The TID is a single byte and wraps, so cookies 0 and 256 both give TID 0. The body still carries
// the full 32-bit cookie, which is what tells such requests apart.
TEST(SyncRequest, TransactionIdIsTheCookieModulo256) {
    const struct {
        std::uint32_t cookie;
        std::uint8_t tid;
        Bytes cookie_bytes;
    } cases[] = {
        {0, 0, {0, 0, 0, 0}},
        {255, 255, {0xFF, 0, 0, 0}},
        {256, 0, {0, 0x01, 0, 0}},
        {4294967295U, 255, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        const auto datagram = build_sync_request(c.cookie);
        // Stops the test on a wrong length, since the fixed indexes below would otherwise read
        // outside the vector.
        ASSERT_EQ(datagram.size(), SYNC_REQUEST_DATAGRAM_SIZE);
        EXPECT_EQ(datagram[7], c.tid) << c.cookie;
        // The cookie starts at 44: 32 bytes of header, 8 of tag and 4 of flags come first.
        EXPECT_EQ(slice(datagram, 44, 4), c.cookie_bytes) << c.cookie;
        // Request and reply share the tag and body layout, so the reply reader can check the
        // request once the 32-byte header is cut away.
        const auto body = read_sync_reply(slice(datagram, 32, 24));
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(body->cc_cookie, c.cookie);
        EXPECT_EQ(body->flags, SYNC_REQUEST_FLAGS);
    }
}

TEST(SyncReply, ReadsTheBodyBehindTheSyTag) {
    // The period is signed: FB FF FF FF is 0xFFFFFFFB, which is -5 in two's complement.
    const Bytes payload = {'S',  'Y',  1,    1,    16, 0, 0, 0,  // tag
                           0x02, 0x00, 0x00, 0x00,               // flags 2
                           0x2C, 0x01, 0x00, 0x00,               // cookie 300
                           0x78, 0x56, 0x34, 0x12,               // time tag
                           0xFB, 0xFF, 0xFF, 0xFF};              // period -5 ms
    ASSERT_TRUE(is_sync_reply(payload));
    const auto reply = read_sync_reply(payload);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, (SfpRisSyncPayload{2, 300, 0x12345678, -5}));
}

// `is_sync_reply` looks at the tag and accepts an incomplete body, so a true result does not mean
// that `read_sync_reply` will succeed. Its result has to be checked separately.
TEST(SyncReply, RejectsOtherTagsAndShortBodies) {
    Bytes payload = {'S', 'Y', 1, 1, 16, 0, 0, 0};
    // 23 bytes, one short of the 8-byte tag plus 16-byte body; the zero pushed below makes it
    // complete.
    payload.resize(8 + 15, 0);
    EXPECT_TRUE(is_sync_reply(payload));
    EXPECT_FALSE(read_sync_reply(payload));

    payload.push_back(0);
    EXPECT_TRUE(read_sync_reply(payload));

    payload[1] = 'X';
    EXPECT_FALSE(is_sync_reply(payload));
    EXPECT_FALSE(read_sync_reply(payload));

    // Seven bytes cannot hold a whole tag, so even the right leading letters are not enough, and
    // an empty payload is answered with false.
    EXPECT_FALSE(is_sync_reply(Bytes{'S', 'Y', 1, 1, 16, 0, 0}));
    EXPECT_FALSE(is_sync_reply(Bytes{}));
}

// ---------------------------------------------------------------------------------------------
// RIS status

TEST(SfpRisStatusPayload, TargetSlotOffsets) {
    // Slots start at 124, after an 8-byte tag, the 108-byte scenario and a second 8-byte tag. Slot
    // 31 is at 124 + 31 * 32 = 1116 and ends at 1148, exactly the payload size.
    EXPECT_EQ(SfpRisStatusPayload::target_offset(0), 124U);
    EXPECT_EQ(SfpRisStatusPayload::target_offset(31), 1116U);
    EXPECT_EQ(SfpRisStatusPayload::target_offset(31) + RisTarget::size(), SfpRisStatusPayload::size());
}

TEST(SfpRisStatusPayload, ReadsFieldsFromTheirOffsets) {
    // Offsets below count from the start of the payload, so scenario fields lie 8 bytes further on
    // than inside `RisScenario`. The floats are exactly representable in binary, which is why they
    // can be compared with plain equality.
    Bytes bytes(1148, 0);
    place(bytes, 0, {'S', 'C', 1, 1, 108, 0, 0, 0});
    place(bytes, 8, {0x78, 0x56, 0x34, 0x12});    // timetag
    place(bytes, 16, {4, 0, 0, 0});               // mode
    place(bytes, 20, {0xAA, 0, 0, 0});            // spare1[0]
    place(bytes, 44, {0x00, 0x00, 0x80, 0x3F});   // platform_azimuth 1.0
    place(bytes, 48, {0x00, 0x00, 0x20, 0xC0});   // vx -2.5
    place(bytes, 52, {0x00, 0x00, 0x80, 0x3E});   // vy 0.25
    place(bytes, 60, {0x00, 0x40, 0x1C, 0x46});   // baro_altitude 10000
    place(bytes, 64, {0x00, 0x00, 0x00, 0xC0});   // true_heading -2.0
    place(bytes, 68, {0x00, 0x00, 0x36, 0x42});   // latitude 45.5
    place(bytes, 72, {0x00, 0x00, 0x44, 0x41});   // longitude 12.25
    place(bytes, 76, {0x00, 0x00, 0x00, 0x3F});   // ant_nav_az 0.5
    place(bytes, 84, {0xEF, 0xBE, 0xAD, 0xDE});   // spare2[0]
    place(bytes, 112, {0x01, 0x02, 0x03, 0x04});  // spare2[7]
    // The size bytes 00 04 mean 1024, the length of 32 target slots of 32 bytes.
    place(bytes, 116, {'T', 'G', 1, 1, 0x00, 0x04, 0, 0});
    place(bytes, 124, {1, 0, 0, 0});               // slot 0 flags
    place(bytes, 1116, {0xD4, 0xC3, 0xB2, 0xA1});  // slot 31 flags
    place(bytes, 1120, {0x00, 0x00, 0xC0, 0x3F});  // slot 31 heading 1.5
    place(bytes, 1124, {0x00, 0x00, 0x80, 0xBF});  // slot 31 x -1.0
    place(bytes, 1132, {0x00, 0x00, 0x00, 0x40});  // slot 31 z 2.0
    place(bytes, 1144, {0x04, 0x03, 0x02, 0x01});  // slot 31 spare[2]

    const auto payload = SfpRisStatusPayload::from_bytes(bytes);
    ASSERT_TRUE(payload) << payload.error();
    const auto& s = payload->scenario;
    EXPECT_EQ(payload->scenario_tag.SIZE, 108U);
    EXPECT_EQ(s.timetag, 0x12345678U);
    EXPECT_EQ(s.mode, 4U);
    EXPECT_EQ(s.spare1[0], 0xAAU);
    EXPECT_EQ(s.platform_azimuth, 1.0F);
    EXPECT_EQ(s.vx, -2.5F);
    EXPECT_EQ(s.vy, 0.25F);
    EXPECT_EQ(s.baro_altitude, 10000.0F);
    EXPECT_EQ(s.true_heading, -2.0F);
    EXPECT_EQ(s.latitude, 45.5F);
    EXPECT_EQ(s.longitude, 12.25F);
    EXPECT_EQ(s.ant_nav_az, 0.5F);
    EXPECT_EQ(s.spare2[0], 0xDEADBEEFU);
    EXPECT_EQ(s.spare2[7], 0x04030201U);
    EXPECT_TRUE(payload->target_tag.has_id({'T', 'G'}));
    EXPECT_EQ(payload->tgt[0].flags, 1U);
    // Slot 1 was left zero, so this shows that slots do not overlap and that the step between them
    // is right.
    EXPECT_EQ(payload->tgt[1].flags, 0U);
    const auto& last = payload->tgt[31];
    EXPECT_EQ(last.flags, 0xA1B2C3D4U);
    EXPECT_EQ(last.heading, 1.5F);
    EXPECT_EQ(last.x, -1.0F);
    // Bytes 1128 to 1131 were never set, so `y` must stay zero between the neighbouring `x` and
    // `z`.
    EXPECT_EQ(last.y, 0.0F);
    EXPECT_EQ(last.z, 2.0F);
    EXPECT_EQ(last.spare[2], 0x01020304U);

    // Writing back must reproduce the whole buffer, which also covers the fields not checked one
    // by one above.
    EXPECT_EQ(payload->to_bytes(), bytes);
}

TEST(SfpRisStatusPayload, OneByteShortIsAnError) {
    const Bytes bytes(1147, 0);
    const auto payload = SfpRisStatusPayload::from_bytes(bytes);
    ASSERT_FALSE(payload);
    // Pins the complete message, including the needed and the actual length, where the typed test
    // looks only for parts of it.
    EXPECT_EQ(payload.error(), "SfpRisStatusPayload needs 1148 bytes, buffer holds 1147");
}

TEST(MasterModes, NamesByNumber) {
    const struct {
        std::uint32_t mode;
        std::optional<std::string_view> name;
    } cases[] = {
        {0, "idle_master_mode"},      {4, "rws_master_mode"},      {21, "sar_master_mode"},
        {22, "invalid_master_mode_"}, {23, "xtst_dummy_mode"},     {26, "master_mode_id_cardinality_"},
        {27, std::nullopt},           {4294967295U, std::nullopt},
    };
    // 26 is the last number with a name here. 27 and the largest 32-bit value must give
    // `std::nullopt` instead of indexing past the names.
    for (const auto& c : cases) EXPECT_EQ(master_mode_name(c.mode), c.name) << c.mode;
}

// ---------------------------------------------------------------------------------------------
// Image leader

TEST(ImageLeaderData, BlockSizes) {
    EXPECT_EQ(ImageLeaderData::get_reserved_data_size(), 128U);
    // 256 colour entries of 4 bytes each.
    EXPECT_EQ(ImageLeaderData::get_colour_map_size(), 1024U);
}

TEST(ImageLeaderData, ReadsBlocksFromTheirOffsets) {
    // Blocks follow one another without gaps: header data starts at 8, geo data at 64, reserved
    // data at 148 and the colour map at 284, each behind its own 8-byte tag. DX is therefore at 8
    // + 36 = 44. The leader ends with the pixel tag at 1308, and the pixels themselves are not
    // part of it.
    Bytes bytes(1316, 0);
    place(bytes, 0, {'H', 'D', 1, 1, 48, 0, 0, 0});
    place(bytes, 44, {0x40, 0x01});  // DX 320
    place(bytes, 46, {0xF0, 0x00});  // DY 240
    place(bytes, 48, {0x50, 0x01});  // STRIDE 336
    place(bytes, 50, {2});           // BPP
    place(bytes, 56, {'G', 'E', 1, 1, 76, 0, 0, 0});
    place(bytes, 72, {0x00, 0x00, 0x36, 0x42});   // LATITUDE 45.5
    place(bytes, 110, {0x34, 0x12});              // POI_Y
    place(bytes, 136, {0x04, 0x03, 0x02, 0x01});  // SPARE[6]
    place(bytes, 140, {'R', 'S', 1, 1, 128, 0, 0, 0});
    place(bytes, 275, {0xAB});  // RESERVED_DATA[127]
    place(bytes, 276, {'C', 'M', 1, 1, 0x00, 0x04, 0, 0});
    place(bytes, 284, {0x11, 0x22, 0x33, 0x44});                   // COLOUR_MAP[0]
    place(bytes, 1304, {0xCC, 0xDD, 0xEE, 0xFF});                  // COLOUR_MAP[255]
    // The size uses the stride of 336, not the visible width of 320: 336 * 240 * 2 = 161280, or
    // 0x00027600, written 00 76 02 00.
    place(bytes, 1308, {'P', 'X', 1, 1, 0x00, 0x76, 0x02, 0x00});  // 336 * 240 * 2 pixel bytes

    const auto leader = ImageLeaderData::from_bytes(bytes);
    ASSERT_TRUE(leader) << leader.error();
    EXPECT_TRUE(leader->HEADER_TAG.has_id({'H', 'D'}));
    EXPECT_EQ(leader->HEADER_DATA.DX, 320);
    EXPECT_EQ(leader->HEADER_DATA.DY, 240);
    EXPECT_EQ(leader->HEADER_DATA.STRIDE, 336);
    EXPECT_EQ(leader->HEADER_DATA.BPP, 2);
    EXPECT_TRUE(leader->GEO_TAG.has_id({'G', 'E'}));
    EXPECT_EQ(leader->GEO_DATA.LATITUDE, 45.5F);
    EXPECT_EQ(leader->GEO_DATA.POI_Y, 0x1234);
    EXPECT_EQ(leader->GEO_DATA.SPARE[6], 0x01020304U);
    EXPECT_TRUE(leader->RESERVED_TAG.has_id({'R', 'S'}));
    EXPECT_EQ(leader->RESERVED_DATA[127], 0xAB);
    EXPECT_TRUE(leader->CM_TAG.has_id({'C', 'M'}));
    // Colour entries are read as little-endian 32-bit numbers, so the first byte in the buffer
    // becomes the lowest byte of the value.
    EXPECT_EQ(leader->COLOUR_MAP[0], 0x44332211U);
    EXPECT_EQ(leader->COLOUR_MAP[255], 0xFFEEDDCCU);
    EXPECT_TRUE(leader->PIXEL_TAG.has_id({'P', 'X'}));
    EXPECT_EQ(leader->PIXEL_TAG.SIZE, 336U * 240U * 2U);

    EXPECT_EQ(leader->to_bytes(), bytes);
}

TEST(HeaderData, EveryFieldReadsFromItsOwnBytes) {
    Bytes bytes(48);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const auto h = HeaderData::from_bytes(bytes);
    ASSERT_TRUE(h);

    HeaderData expected;
    expected.TYPE = 0x01;
    expected.SUBTYPE = 0x02;
    expected.LOGCOLORS = 0x03;
    expected.IMG_RESERVED = 0x04;
    // Two 32-bit words at offsets 4 and 8, followed by two 16-bit values at 12 and 14. The element
    // order matters as much as the byte order within each element.
    expected.PRODINFO = {0x08070605, 0x0C0B0A09};
    expected.TOD = {0x0E0D, 0x100F};
    expected.RESERVED = 0x14131211;
    expected.FCOUNTER = 0x18171615;
    expected.TIMETAG = 0x1C1B1A19;
    expected.NOMINALFRATE = 0x1E1D;
    expected.FRAMETAG = 0x201F;
    expected.OX = 0x2221;
    expected.OY = 0x2423;
    expected.DX = 0x2625;
    expected.DY = 0x2827;
    expected.STRIDE = 0x2A29;
    expected.BPP = 0x2B;
    expected.COMP = 0x2C;
    expected.SPARE = 0x2E2D;
    expected.PALTYPE = 0x2F;
    // The last byte, at offset 47, holds 0x30, or 48, so the listed fields account for the
    // structure up to its end.
    expected.GAP = 0x30;
    EXPECT_EQ(*h, expected);
}

// Checks the writing direction with fields set by name, so a matching mistake in reading and
// writing, which a round trip would hide, still shows up.
TEST(GeoData, FieldsAtTheirOffsets) {
    GeoData geo;
    geo.INVMASK = 0x01020304;
    geo.ORIENTATION = 1.0F;
    geo.REF_X = 0x0A0B;
    geo.REF_Y = 0x0C0D;
    geo.SCALE_Y = -2.0F;
    geo.POI_ALTITUDE = 0.5F;
    geo.POI_X = 0x1122;
    geo.SPARE[0] = 0xA1A2A3A4;
    geo.SPARE[6] = 0xB1B2B3B4;
    const auto bytes = geo.to_bytes();
    EXPECT_EQ(slice(bytes, 0, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(slice(bytes, 4, 4), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    // One slice covers two adjacent 16-bit fields, REF_X at 16 and REF_Y at 18, and so also proves
    // their order.
    EXPECT_EQ(slice(bytes, 16, 4), (Bytes{0x0B, 0x0A, 0x0D, 0x0C}));
    EXPECT_EQ(slice(bytes, 24, 4), (Bytes{0x00, 0x00, 0x00, 0xC0}));
    EXPECT_EQ(slice(bytes, 40, 4), (Bytes{0x00, 0x00, 0x00, 0x3F}));
    EXPECT_EQ(slice(bytes, 44, 2), (Bytes{0x22, 0x11}));
    EXPECT_EQ(slice(bytes, 48, 4), (Bytes{0xA4, 0xA3, 0xA2, 0xA1}));
    // SPARE starts at 48 with 4 bytes per element, so element 6 is at 48 + 24 = 72 and fills the
    // last four of the 76 bytes.
    EXPECT_EQ(slice(bytes, 72, 4), (Bytes{0xB4, 0xB3, 0xB2, 0xB1}));
}

}  // namespace
}  // namespace rts
