// The texts and pictures the packet inspector makes of what the radar sends: hex dumps, the raw
// header view, JSON re-indenting, the history rows, the RIS tables in their three modes, and the
// image decoding, fitting and resampling.

#include "core/sfp/hex_dump.hpp"
#include "core/sfp/image_payload_decoder.hpp"
#include "core/sfp/json_payload_view.hpp"
#include "core/sfp/raw_history_rows.hpp"
#include "core/sfp/ris_debug_views.hpp"
#include "core/sfp/ris_table_rows.hpp"
#include "core/sfp/sfp_header_view.hpp"
#include "core/sfp/sfp_image_leader.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;

// Takes the characters as they are, without a terminating zero, so the size equals the length of
// the text.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Counts up from first and wraps after 255, as the element type is one byte: three bytes from 0x41
// give 41 42 43.
Bytes counting_bytes(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// --- Hex dump

TEST(HexDump, LinesOfSixteenWithOffsetHexAndCharacters) {
    struct Case {
        const char* name;
        Bytes data;
        std::string expected;
    };
    // A line is an eight-digit offset, two blanks, the hex column filled to 48 characters, two
    // blanks and the text between bars. Three bytes take 8 characters of hex, hence 40 blanks of
    // padding; one byte takes 2, hence 46. A line break stands between lines but not after the
    // last.
    const std::vector<Case> cases = {
        {"empty data gives no text", {}, ""},
        {"three bytes, padded hex column", {0x41, 0x42, 0x0A}, "00000000  41 42 0A" + std::string(40, ' ') + "  |AB.|"},
        {"printable bounds: 0x1F and 0x7F are dots, blank and tilde themselves",
         {0x1F, 0x20, 0x7E, 0x7F, 0xFF},
         "00000000  1F 20 7E 7F FF" + std::string(34, ' ') + "  |. ~..|"},
        // Sixteen bytes fill 47 characters of the 48.
        {"17 bytes: the second line holds one byte, its text in the same column", counting_bytes(17, 0x30),
         "00000000  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F   |0123456789:;<=>?|\n"
         "00000010  40" +
             std::string(46, ' ') + "  |@|"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_hex_dump(c.data), c.expected) << c.name;
}

TEST(HexDump, OffsetsCountOnPastOneLine) {
    // Forty bytes make lines of 16, 16 and 8. The last one starts at byte 32, which is 20 in hex,
    // and three lines have two breaks between them.
    const std::string dump = format_hex_dump(Bytes(40, 0));
    EXPECT_EQ(dump.substr(dump.rfind('\n') + 1, 8), "00000020");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2);
}

// --- Raw packet view

SFPHeader sample_header() {
    // Describes the second of two fragments: 17 bytes at offset 1000 complete a total of 1017.
    // Fields not set here are expected as zero in the formatted text, so a new default in
    // SFPHeader would show up there.
    SFPHeader header;
    header.SFP_DIRECTION = '>';
    header.SFP_FLOW = 'R';
    header.SFP_TID = 36;
    header.SFP_FLAGS = 0x81;
    header.SFP_TOTFRGAS = 2;
    header.SFP_FRAG = 1;
    header.SFP_PLSIZE = 17;
    header.SFP_TOTSIZE = 1017;
    header.SFP_PLOFFSET = 1000;
    return header;
}

TEST(RawPacketView, HeaderFieldsTwoALineFlagsNamedAndTheBodyDumped) {
    Bytes datagram = sample_header().to_bytes();
    const Bytes body = counting_bytes(17, 0x41);
    datagram.insert(datagram.end(), body.begin(), body.end());

    const std::string text = format_raw_packet(datagram, UdpEndpoint{"127.0.0.1", 60003});
    // Labels are padded to 12 characters and the left cell to 37, so the right column stays in
    // line even beside the longer SFP_RECCOUNTER. Character fields appear as numbers: '>' is 62
    // and 'R' is 82. The flags come twice, once as a number among the fields and once with their
    // names. The dump covers the body alone, so its offsets start at zero and not at the header.
    const std::string expected =
        "From ('127.0.0.1', 60003)\n"
        "\n"
        "SFP Header:\n"
        "\n"
        "SFP_MARKER  : 0 (0x0)                SFP_DIRECTION: 62 (0x3E)\n"
        "SFP_PROT_VER: 0 (0x0)                SFP_PT_SPARE: 0 (0x0)\n"
        "SFP_TAG     : 0 (0x0)                SFP_SRC     : 0 (0x0)\n"
        "SFP_FLOW    : 82 (0x52)              SFP_TID     : 36 (0x24)\n"
        "SFP_FLAGS   : 129 (0x81)             SFP_WIN     : 0 (0x0)\n"
        "SFP_ERR     : 0 (0x0)                SFP_ERR_INFO: 0 (0x0)\n"
        "SFP_TOTFRGAS: 2 (0x2)                SFP_FRAG    : 1 (0x1)\n"
        "SFP_RECTYPE : 0 (0x0)                SFP_RECSPARE: 0 (0x0)\n"
        "SFP_PLDAP   : 0 (0x0)                SFP_PLEXT   : 0 (0x0)\n"
        "SFP_RECCOUNTER: 0 (0x0)              SFP_PLSIZE  : 17 (0x11)\n"
        "SFP_TOTSIZE : 1017 (0x3F9)           SFP_PLOFFSET: 1000 (0x3E8)\n"
        "SFP_FLAGS       : 129 (0x81)  [ACQ_REQ] [ ] [ ] [ ] [ ] [ ] [ ] [ERROR]\n"
        "\n"
        "BODY (hex):\n" +
        format_hex_dump(body);
    EXPECT_EQ(text, expected);
}

// A header takes 32 bytes, so 20 cannot be read as one. The reason replaces the field table and
// the sender line, and the dump then starts at the first byte of the datagram.
TEST(RawPacketView, APacketShorterThanAHeaderIsDumpedWhole) {
    const Bytes datagram = counting_bytes(20);
    EXPECT_EQ(format_raw_packet(datagram, UdpEndpoint{"10.0.0.7", 5}),
              "Failed to format raw packet: Packet smaller than SFP header\n\nRaw dump:\n" + format_hex_dump(datagram));
}

// An empty body dumps to an empty text, so nothing may follow the title, not even a blank line.
TEST(RawPacketView, AHeaderWithoutBodyEndsAfterTheBodyTitle) {
    const std::string text = format_raw_packet(sample_header().to_bytes(), UdpEndpoint{"127.0.0.1", 1});
    EXPECT_TRUE(text.ends_with("[ERROR]\n\nBODY (hex):\n")) << text;
}

TEST(SfpFlagNames, EachBitNamedWhenSetAndBlankWhenClear) {
    struct Case {
        std::uint8_t flags;
        const char* expected;
    };
    // Names run from the lowest bit to the highest. 0x06 sets bits 1 and 2 and so fills the second
    // and third place; 0x81 sets bits 0 and 7, the first and the last. A clear bit keeps its
    // brackets, so the position still tells which bit it is.
    const Case cases[] = {
        {0x00, "[ ] [ ] [ ] [ ] [ ] [ ] [ ] [ ]"},
        {0x81, "[ACQ_REQ] [ ] [ ] [ ] [ ] [ ] [ ] [ERROR]"},
        {0x06, "[ ] [RESENT] [TRAILER_ACK] [ ] [ ] [ ] [ ] [ ]"},
        {0x78, "[ ] [ ] [ ] [RESV3] [RESV4] [RESV5] [RESV6] [ ]"},
    };
    // The cast makes a failure print the flags as a number; a std::uint8_t would be streamed as a
    // character.
    for (const auto& c : cases) EXPECT_EQ(format_sfp_flag_names(c.flags), c.expected) << int(c.flags);
}

// --- JSON payload view

TEST(JsonPayloadView, DocumentsReIndentedByTwoWithNonAsciiEscaped) {
    // "b" stays ahead of "a": keys keep the order in which they arrived and are not sorted. The
    // escaped letter is decoded by the parser and escaped again on output, so the text is plain
    // ASCII.
    EXPECT_EQ(format_json_payload(bytes_of(R"({"b":1,"a":"caf\u00e9","list":[1.5,true]})")),
              "{\n  \"b\": 1,\n  \"a\": \"caf\\u00e9\",\n  \"list\": [\n    1.5,\n    true\n  ]\n}");
    // Raw UTF-8 in the payload comes out escaped as well.
    EXPECT_EQ(format_json_payload(bytes_of("{\"name\":\"\xC3\xA9\"}")), "{\n  \"name\": \"\\u00e9\"\n}");
}

TEST(JsonPayloadView, WhatDoesNotParseIsShownAsHexWithTheReason) {
    // A broken object, an empty payload, bytes that are not UTF-8, and a string whose two-byte
    // character is cut short by the closing quote. Each must come back as text, without an
    // exception leaving the formatter.
    for (const Bytes& payload : {bytes_of("{bad"), Bytes{}, Bytes{0xFF, 0xFE, 0x7B}, bytes_of("[\"\xC3\"]")}) {
        const std::string text = format_json_payload(payload);
        ASSERT_TRUE(text.starts_with("--- FAILED TO PARSE JSON ---\n")) << text;
        const auto hex_title = text.find("\n\n--- RAW HEX DUMP ---\n");
        ASSERT_NE(hex_title, std::string::npos) << text;
        // The parser's reason stands between the two titles.
        EXPECT_GT(hex_title, std::string("--- FAILED TO PARSE JSON ---\n").size()) << text;
        // 23 is the length of the hex title with its two leading line breaks and the one after it,
        // so the rest must be exactly the dump. For the empty payload that rest is empty.
        EXPECT_EQ(text.substr(hex_title + 23), format_hex_dump(payload));
    }
}

// --- History rows

RawHistoryEntry history_entry(std::chrono::system_clock::time_point ts, Bytes raw) {
    // Goes through make_history_entry, so the rows are tested on entries that the production code
    // built from raw bytes.
    return make_history_entry(raw, UdpEndpoint{"127.0.0.1", 60003}, ts);
}

TEST(RawHistoryRows, UtcTimeWithMillisecondsCutFlowTidAndSize) {
    using namespace std::chrono;
    // The variable holds 12:34:56. Adding 789999 microseconds shows whether milliseconds are cut
    // or rounded: the row must say .789 and not .790.
    const auto noon = sys_days{2025y / 1 / 1} + 12h + 34min + 56s;
    Bytes mfd = make_single_fragment_header('M', 7, 1000).to_bytes();
    // Grows the 32-byte header by the 1000 payload bytes it announces. The size column shows the
    // length of the datagram as received, header included.
    mfd.resize(1032);
    Bytes ris_alt = make_single_fragment_header('r', 255, 0).to_bytes();

    const std::vector<RawHistoryEntry> history = {
        history_entry(noon + 789999us, mfd),
        history_entry(noon + 1s, ris_alt),
        history_entry(noon + 2s + 5ms, Bytes(10, 0)),
    };
    // The input runs from oldest to newest and the rows come back reversed. Flow 'M' has a name,
    // while 'r' is shown by its code 114. Ten bytes are too few for a header, so that row leaves
    // flow and TID blank but still gives its size.
    const auto rows = raw_history_rows_newest_first(history);
    const std::vector<RawHistoryRow> expected = {
        {"12:34:58.005", "", "", "10B"},
        {"12:34:57.000", "114", "255", "32B"},
        {"12:34:56.789", "MFD", "7", "1032B"},
    };
    EXPECT_EQ(rows, expected);
}

// --- RIS tables

constexpr float HALF_PI = static_cast<float>(std::numbers::pi / 2.0);

// Values are picked so that their conversions are easy to check by hand: a quarter turn is 90
// degrees, 1000 m is 3280.84 ft and 1852 m is one nautical mile. Slots 3 and 5 alone have flags
// set, and later tests refer to them by number. Changing a value here changes expected texts in
// several tests.
SfpRisStatusPayload sample_status() {
    SfpRisStatusPayload status;
    status.scenario.timetag = 123456;
    status.scenario.flags = 3;
    status.scenario.mode = 4;
    status.scenario.spare1 = {1, 2, 3, 4, 5, 6};
    status.scenario.platform_azimuth = HALF_PI;
    status.scenario.vx = 10.0F;
    status.scenario.vy = -2.5F;
    status.scenario.vz = 0.0F;
    status.scenario.baro_altitude = 1000.0F;
    status.scenario.true_heading = 0.0F;
    status.scenario.latitude = -33.5F;
    status.scenario.longitude = 12.25F;
    status.scenario.ant_nav_az = -HALF_PI;
    status.scenario.ant_nav_el = 0.0F;
    status.tgt[3].flags = 0x1A;
    status.tgt[3].heading = HALF_PI;
    status.tgt[3].x = 1000.0F;
    status.tgt[3].y = -500.0F;
    status.tgt[3].z = 300.0F;
    status.tgt[5].flags = 1;
    status.tgt[5].x = 0.0F;
    status.tgt[5].y = 1852.0F;
    return status;
}

// What the router hands the inspector, decoded as the inspector decodes it.
Json status_document(const SfpRisStatusPayload& status) {
    // The status goes through its JSON text and back, so the tables see the number types that the
    // decoder produces. EXPECT is used because a GoogleTest ASSERT cannot stand in a function that
    // returns a value.
    const std::string text = ris_status_json(status);
    Json document;
    std::string error;
    EXPECT_TRUE(decode_ris_status(bytes_of(text), document, error)) << error;
    return document;
}

// Searches the ordered name and value pairs. An absent field yields a marker with its name, so the
// comparison fails with a readable message and nothing is thrown.
std::string scenario_value(const RisTables& tables, const std::string& field) {
    for (const auto& [name, value] : tables.scenario) {
        if (name == field) return value;
    }
    return "<missing " + field + ">";
}

TEST(RisTables, SimplifiedScenarioInFeetDegreesAndModeNames) {
    const RisTables tables = build_ris_tables(status_document(sample_status()), RisViewMode::SIMPLIFIED, 2);
    ASSERT_FALSE(tables.failure) << *tables.failure;
    // The whole list is compared, so the order of the rows counts as well as their texts. Speeds
    // go from metres to feet per second: 10 gives 32.81 and -2.5 gives -8.20. Latitude and
    // longitude lose their sign to a letter, so -33.5 reads 33° 30' S.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"timetag", "123456"},
        {"flags", "3"},
        {"mode", "4 (rws)"},
        {"spare1", "[1, 2, 3, 4, 5, 6]"},
        {"platform_azimuth", "90.00°"},
        {"vx", "32.81 ft/s"},
        {"vy", "-8.20 ft/s"},
        {"vz", "0.00 ft/s"},
        {"baro_altitude", "3280.84 ft"},
        {"true_heading", "0.00°"},
        {"latitude", "33° 30' 0.00\" S"},
        {"longitude", "12° 15' 0.00\" E"},
        {"ant_nav_az", "-90.00°"},
        {"ant_nav_el", "0.00°"},
        {"spare2", "[0, 0, 0, 0, 0, 0, 0, 0]"},
    };
    EXPECT_EQ(tables.scenario, expected);
}

TEST(RisTables, DecimalsZeroGiveWholeNumbersWithTheirUnits) {
    const RisTables tables = build_ris_tables(status_document(sample_status()), RisViewMode::SIMPLIFIED, 0);
    // Without decimals the point goes too, and values are rounded, not cut: 32.81 becomes 33 and
    // 3280.84 becomes 3281.
    EXPECT_EQ(scenario_value(tables, "platform_azimuth"), "90°");
    EXPECT_EQ(scenario_value(tables, "vx"), "33 ft/s");
    EXPECT_EQ(scenario_value(tables, "baro_altitude"), "3281 ft");
    EXPECT_EQ(tables.targets.at(3).x, "3281 ft");
    EXPECT_EQ(tables.targets.at(3).heading, "90°");
}

TEST(RisTables, ModeNamesOnlyForNumbersOfTheTable) {
    struct Case {
        Json mode;
        const char* expected;
    };
    // The names cover 0 to 26, so 27 is the first number left bare. 4000000000 does not fit a
    // signed 32-bit integer and must not wrap into the table's range or turn negative. 4.0 equals
    // a known mode but is no integer, so it gets no name, and a text passes through unchanged.
    const std::vector<Case> cases = {
        {0, "0 (idle)"},
        {22, "22 (invalid_)"},
        {23, "23 (xtst_dummy_mode)"},
        {26, "26 (master_mode_id_cardinality_)"},
        {27, "27"},
        {4000000000U, "4000000000"},
        {4.0, "4.0"},
        {"rws", "rws"},
    };
    for (const auto& c : cases) {
        const Json document = {{"scenario", {{"mode", c.mode}}}, {"targets", Json::array()}};
        EXPECT_EQ(scenario_value(build_ris_tables(document, RisViewMode::SIMPLIFIED, 2), "mode"), c.expected)
            << c.mode.dump();
    }
}

TEST(RisTables, RawAndPolarScenarioAsReceived) {
    // Both modes leave the scenario unconverted. Arrays are joined with blanks here, where the
    // simplified table keeps brackets and commas.
    for (const RisViewMode mode : {RisViewMode::RAW, RisViewMode::POLAR}) {
        const RisTables tables = build_ris_tables(status_document(sample_status()), mode, 2);
        EXPECT_EQ(scenario_value(tables, "mode"), "4");
        EXPECT_EQ(scenario_value(tables, "spare1"), "1 2 3 4 5 6");
        EXPECT_EQ(scenario_value(tables, "vx"), "10.0");
        // Single precision values arrive as their exact double value.
        EXPECT_EQ(scenario_value(tables, "platform_azimuth"), "1.5707963705062866");
        EXPECT_EQ(scenario_value(tables, "latitude"), "-33.5");
    }
}

TEST(RisTables, ScenarioValuesThatDoNotConvertAreShownAsReceived) {
    // Each field fails alone: a value that cannot be converted is shown in its received form, the
    // others go on and the table reports no failure. A field the view does not know, such as
    // extra, is listed too.
    const Json document = {
        {"scenario", {{"vx", "fast"}, {"latitude", nullptr}, {"true_heading", Json::array({1, 2})}, {"extra", 7}}},
        {"targets", Json::array()}};
    const RisTables tables = build_ris_tables(document, RisViewMode::SIMPLIFIED, 2);
    EXPECT_FALSE(tables.failure);
    EXPECT_EQ(scenario_value(tables, "vx"), "fast");
    EXPECT_EQ(scenario_value(tables, "latitude"), "null");
    EXPECT_EQ(scenario_value(tables, "true_heading"), "1 2");
    EXPECT_EQ(scenario_value(tables, "extra"), "7");
}

TEST(RisTables, AllThirtyTwoSlotsListedEmptyOnesWithFlagsZero) {
    for (const RisViewMode mode : {RisViewMode::SIMPLIFIED, RisViewMode::RAW, RisViewMode::POLAR}) {
        const RisTables tables = build_ris_tables(status_document(sample_status()), mode, 2);
        ASSERT_EQ(tables.targets.size(), 32U);
        // The index column is the slot number, so unused slots must not be dropped: slot 5 would
        // otherwise move up. Flags are written in upper-case hex without leading zeros.
        for (std::size_t i = 0; i < tables.targets.size(); ++i) {
            EXPECT_EQ(tables.targets[i].index, std::to_string(i));
            if (i != 3 && i != 5) {
                EXPECT_EQ(tables.targets[i].flags, "0x0") << i;
            }
        }
        EXPECT_EQ(tables.targets[3].flags, "0x1A");
    }
}

TEST(RisTables, TargetRowsInEachMode) {
    const Json document = status_document(sample_status());
    struct Case {
        RisViewMode mode;
        OwnshipPositionFt ownship;
        std::size_t slot;
        RisTargetRow expected;
    };
    // The last three columns change meaning with the mode: feet when simplified, plain metres with
    // three decimals when raw, and range, bearing and height in polar. Raw and polar both keep the
    // heading in radians with six decimals.
    const std::vector<Case> cases = {
        {RisViewMode::SIMPLIFIED, {}, 3, {"3", "0x1A", "90.00°", "3280.84 ft", "-1640.42 ft", "984.25 ft"}},
        {RisViewMode::RAW, {}, 3, {"3", "0x1A", "1.570796", "1000.000", "-500.000", "300.000"}},
        // A slot 1852 m along y from an ownship at the origin: about 1 NM at 90 degrees.
        {RisViewMode::POLAR, {}, 5, {"5", "0x1", "0.000000", "1.00 NM", "90.00°", "0.00 ft"}},
        // The ownship's x is taken from the y side and its y from the x side.
        {RisViewMode::POLAR, {6076.12, 0.0}, 5, {"5", "0x1", "0.000000", "0.00 NM", "-90.00°", "0.00 ft"}},
        {RisViewMode::POLAR, {0.0, 6076.12}, 5, {"5", "0x1", "0.000000", "1.41 NM", "135.00°", "0.00 ft"}},
    };
    for (const auto& c : cases) {
        // In the second polar case 1852 m is slightly less than the ownship's 6076.12 ft. The
        // difference of a few thousandths of a foot prints as 0.00 NM, but its negative sign turns
        // the bearing to -90. In the third case the offsets are about -6076 and +6076 ft, which
        // gives 1.41 NM at 135 degrees.
        const RisTables tables = build_ris_tables(document, c.mode, 2, c.ownship);
        ASSERT_FALSE(tables.failure);
        EXPECT_EQ(tables.targets.at(c.slot), c.expected) << static_cast<int>(c.mode) << " slot " << c.slot;
    }
}

TEST(RisTables, SlotsThatDoNotConvertFallBackAndAFailureKeepsTheRowsBefore) {
    // Four equal rows, except that row 2 has a text where its flags belong. The steps below spoil
    // one field of row 1 at a time and repair it afterwards, so the number of rows kept tells
    // where filling stopped.
    Json document = {{"scenario", Json::object()},
                     {"targets",
                      {{{"flags", 1}, {"heading", 0.5}, {"x", 1.0}, {"y", 2.0}, {"z", 3.0}},
                       {{"flags", 1}, {"heading", 0.5}, {"x", 1.0}, {"y", 2.0}, {"z", 3.0}},
                       {{"flags", "many"}, {"heading", 0.5}, {"x", 1.0}, {"y", 2.0}, {"z", 3.0}},
                       {{"flags", 1}, {"heading", 0.5}, {"x", 1.0}, {"y", 2.0}, {"z", 3.0}}}}};
    // A row whose simplified values fail falls back to the raw form...
    document["targets"][1]["z"] = nullptr;
    RisTables tables = build_ris_tables(document, RisViewMode::SIMPLIFIED, 2);
    ASSERT_TRUE(tables.failure);
    // ...which fails as well here (z is no number), so filling stops at row 1; row 2's flags would
    // have stopped it anyway.
    ASSERT_EQ(tables.targets.size(), 1U);
    // Row 0 was finished before the failure and keeps its simplified form: 0.5 rad is 28.65
    // degrees.
    EXPECT_EQ(tables.targets[0].heading, "28.65°");

    document["targets"][1]["z"] = 3.0;
    document["targets"][1]["x"] = "far";
    for (const RisViewMode mode : {RisViewMode::SIMPLIFIED, RisViewMode::POLAR}) {
        tables = build_ris_tables(document, mode, 2);
        ASSERT_EQ(tables.targets.size(), 1U) << "x is no number in the raw form either";
    }
    document["targets"][1]["x"] = 1.0;
    document["targets"][1]["heading"] = "north";
    // Polar shows the heading as received only when it is a number; a text makes the raw form fail.
    tables = build_ris_tables(document, RisViewMode::POLAR, 2);
    EXPECT_EQ(tables.targets.size(), 1U);

    // Row 1 is whole again, so rows 0 and 1 are listed and row 2 stops the filling. Row 3 is valid
    // but comes after the failure and does not appear.
    document["targets"][1]["heading"] = 0.5;
    tables = build_ris_tables(document, RisViewMode::RAW, 2);
    ASSERT_TRUE(tables.failure);
    EXPECT_EQ(tables.targets.size(), 2U) << "the rows before the slot with text flags stay";
}

TEST(RisTables, DocumentsOfTheWrongShapeFailWithoutRows) {
    // The document is no object, the scenario is no object, the targets are no list, or a target
    // is no object. Each ends in a set failure text and not in an exception.
    for (const Json& document :
         {Json::array(), Json{{"scenario", 5}}, Json{{"targets", "none"}}, Json{{"targets", Json::array({1})}}}) {
        const RisTables tables = build_ris_tables(document, RisViewMode::RAW, 2);
        EXPECT_TRUE(tables.failure) << document.dump();
        EXPECT_TRUE(tables.targets.empty());
    }
}

TEST(DegreesMinutesSeconds, EdgeCases) {
    struct Case {
        double value;
        GeoAxis axis;
        const char* expected;
    };
    // The sign only picks the letter, and zero counts as north or east. For 45.999999 the seconds
    // are 59.9964, which two decimals turn into 60.00 while the minutes stay at 59. For -179.9997
    // the fraction 0.9997 gives 59.982 minutes, and 0.982 of a minute is 58.92 seconds.
    const Case cases[] = {
        {-33.5, GeoAxis::LATITUDE, "33° 30' 0.00\" S"},
        {12.25, GeoAxis::LONGITUDE, "12° 15' 0.00\" E"},
        // Rounded in the text only: nothing carries into the minutes.
        {45.999999, GeoAxis::LATITUDE, "45° 59' 60.00\" N"},
        {-0.5, GeoAxis::LONGITUDE, "0° 30' 0.00\" W"},
        {0.0, GeoAxis::LATITUDE, "0° 0' 0.00\" N"},
        {0.0, GeoAxis::LONGITUDE, "0° 0' 0.00\" E"},
        {-179.9997, GeoAxis::LONGITUDE, "179° 59' 58.92\" W"},
    };
    for (const auto& c : cases) EXPECT_EQ(degrees_minutes_seconds(c.value, c.axis), c.expected) << c.value;
    // A value that is not a number has no degrees to show, so it raises an exception that the
    // caller has to expect.
    EXPECT_THROW(degrees_minutes_seconds(std::nan(""), GeoAxis::LATITUDE), std::invalid_argument);
}

TEST(MasterModes, ShortNamesWithoutTheSuffix) {
    EXPECT_EQ(master_mode_short_name(4), "rws");
    EXPECT_EQ(master_mode_short_name(21), "sar");
    EXPECT_EQ(master_mode_short_name(22), "invalid_");
    EXPECT_EQ(master_mode_short_name(25), "boot");
    EXPECT_EQ(master_mode_short_name(26), "master_mode_id_cardinality_");
    // Numbers on either side of the table give an empty result, a negative one included, so
    // callers must check before they use the name.
    EXPECT_FALSE(master_mode_short_name(27));
    EXPECT_FALSE(master_mode_short_name(-1));
}

TEST(RisViewModes, NamesRoundTrip) {
    for (const auto name : RIS_VIEW_MODE_NAMES) {
        const auto mode = ris_view_mode_from_name(name);
        ASSERT_TRUE(mode);
        // Uses the enumerator's value as an index, which ties the order of RisViewMode to the
        // order of RIS_VIEW_MODE_NAMES.
        EXPECT_EQ(RIS_VIEW_MODE_NAMES[static_cast<std::size_t>(*mode)], name);
    }
    EXPECT_FALSE(ris_view_mode_from_name("Polar"));
}

// --- Images

Bytes image_payload(std::uint16_t width, std::uint16_t height, std::uint16_t stride, std::uint8_t bpp,
                    const std::vector<std::uint16_t>& pixels) {
    // The leader states the sizes and the pixel values follow, low byte first. Nothing checks that
    // the two agree, which lets the tests build payloads that are too short or contradict their
    // own leader.
    ImageLeaderData leader;
    leader.HEADER_DATA.DX = width;
    leader.HEADER_DATA.DY = height;
    leader.HEADER_DATA.STRIDE = stride;
    leader.HEADER_DATA.BPP = bpp;
    Bytes payload = leader.to_bytes();
    for (const std::uint16_t value : pixels) {
        payload.push_back(static_cast<std::uint8_t>(value & 0xFFU));
        // Only a depth of 2 writes the high byte. With 3 each value still adds one byte, which is
        // enough because that depth is refused in any case.
        if (bpp == 2) payload.push_back(static_cast<std::uint8_t>(value >> 8U));
    }
    return payload;
}

TEST(ImagePayload, SixteenBitPixelsKeepTheWidthAndIgnoreTheStridePadding) {
    // Four pixels wide with a stride of five: the fifth value of each row is not part of the image
    // (it would be the maximum otherwise).
    const auto decoded = decode_image_payload(image_payload(4, 2, 5, 2,
                                                            {0, 100, 200, 300, 65535,  //
                                                             400, 500, 600, 700, 65535}));
    ASSERT_TRUE(decoded.image) << decoded.error;
    EXPECT_EQ(decoded.image->width, 4);
    EXPECT_EQ(decoded.image->height, 2);
    // The range runs from 0 to 700, so 100 becomes 100 * 255 / 700 = 36.4, shown as 36, and 200
    // becomes 72.9, shown as 73. Had the padding counted, the maximum would be 65535 and 700 would
    // come out near 3.
    EXPECT_EQ(decoded.image->pixels, (Bytes{0, 36, 73, 109, 146, 182, 219, 255}));
}

TEST(ImagePayload, EightBitPixelsStretchedBetweenTheirMinimumAndMaximum) {
    const auto decoded = decode_image_payload(image_payload(3, 1, 3, 1, {10, 20, 30}));
    ASSERT_TRUE(decoded.image) << decoded.error;
    // The middle value lies halfway, at 127.5, and comes out as 128.
    EXPECT_EQ(decoded.image->pixels, (Bytes{0, 128, 255}));
}

TEST(ImagePayload, OneValueEverywhereShowsBlack) {
    // With equal minimum and maximum there is no range to divide by, so the pixels become 0 at
    // either depth and do not keep their 200.
    for (const std::uint8_t bpp : {1, 2}) {
        const auto decoded = decode_image_payload(image_payload(2, 2, 2, bpp, {200, 200, 200, 200}));
        ASSERT_TRUE(decoded.image) << decoded.error;
        EXPECT_EQ(decoded.image->pixels, Bytes(4, 0));
    }
}

TEST(ImagePayload, RefusalsNameTheirReason) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* error;
    };
    // A 4 by 4 image of two-byte pixels needs 32 bytes after the leader. Taking one away tests the
    // exact limit of the length check.
    Bytes truncated = image_payload(4, 4, 4, 2, std::vector<std::uint16_t>(16, 1));
    truncated.pop_back();
    // The stride case carries all the bytes its leader asks for, so only the rule that a stride
    // must reach the width can refuse it. The last case asks for 65535 * 65535 * 2 = 8589672450
    // bytes, more than 32 bits can hold. It must be refused by its length without that memory
    // being needed.
    const std::vector<Case> cases = {
        {"shorter than the leader", Bytes(ImageLeaderData::size() - 1, 0),
         "Payload smaller than ImageLeaderData header."},
        {"no width", image_payload(0, 2, 2, 1, {1, 2, 3, 4}), "Invalid image dimensions"},
        {"no height", image_payload(2, 0, 2, 1, {1, 2}), "Invalid image dimensions"},
        {"three bytes a pixel", image_payload(1, 1, 1, 3, {1, 2, 3}), "Invalid image dimensions"},
        {"stride below the width", image_payload(4, 1, 3, 1, {1, 2, 3, 4}), "Invalid image dimensions"},
        {"one byte missing", truncated, "Incomplete image data"},
        {"leader promises far more", image_payload(65535, 65535, 65535, 2, {1, 2, 3}), "Incomplete image data"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_image_payload(c.payload);
        EXPECT_FALSE(decoded.image) << c.name;
        EXPECT_EQ(decoded.error, c.error) << c.name;
    }
}

TEST(ImageFit, ScaledDownToTheAreaNeverUp) {
    struct Case {
        PixelSize image;
        PixelSize area;
        PixelSize expected;
    };
    // The smaller of the two side ratios scales both sides: 200 by 600 in a square of 150 uses
    // 0.25 and gives 50 by 150. 300 by 7 is halved to 3.5 and cut to 3, while 3000 by 1 would fall
    // to 0.05 and is held at 1. An area with a side of 0 or 1 leaves the image at its own size.
    const Case cases[] = {
        {{120, 96}, {150, 150}, {120, 96}},    // fits: own size
        {{150, 150}, {150, 150}, {150, 150}},  // exactly fits
        {{300, 200}, {150, 150}, {150, 100}}, {{200, 600}, {150, 150}, {50, 150}},
        {{300, 7}, {150, 150}, {150, 3}},   // cut to whole pixels, not rounded
        {{3000, 1}, {150, 150}, {150, 1}},  // never below one pixel
        {{300, 200}, {1, 1}, {300, 200}},   // area not laid out yet
        {{300, 200}, {150, 0}, {300, 200}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted_image_size(c.image, c.area), c.expected) << c.image.width << "x" << c.image.height;
    }
}

// Asks value for each pixel as (column, row) and stores row after row, so a pixel sits at row *
// width + column.
GreyImage grey(int width, int height, const std::function<std::uint8_t(int, int)>& value) {
    GreyImage image;
    image.width = width;
    image.height = height;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) image.pixels.push_back(value(column, row));
    }
    return image;
}

TEST(ImageResample, FlatStaysFlatAndEdgesStayApart) {
    const GreyImage flat = resample_lanczos(grey(300, 200, [](int, int) { return 77; }), {150, 100});
    EXPECT_EQ(flat.width, 150);
    EXPECT_EQ(flat.height, 100);
    // Holds only if the filter weights add up to one everywhere, including the borders, where part
    // of the filter lies outside the image. Otherwise the outer pixels would drift away from 77.
    EXPECT_EQ(flat.pixels, Bytes(150 * 100, 77));

    // Left half black, right half white, halved: the far columns keep their value, the edge lies
    // in the middle.
    const GreyImage halves =
        resample_lanczos(grey(200, 20, [](int column, int) { return column < 100 ? 0 : 255; }), {100, 10});
    // Lanczos weights can be negative and ripple next to a sharp edge. The exact values are
    // therefore checked ten columns or more from the middle, and columns 49 and 50, on either side
    // of the edge, only have to rise.
    for (int row = 0; row < halves.height; ++row) {
        EXPECT_EQ(halves.at(0, row), 0);
        EXPECT_EQ(halves.at(40, row), 0);
        EXPECT_EQ(halves.at(60, row), 255);
        EXPECT_EQ(halves.at(99, row), 255);
        EXPECT_LT(halves.at(49, row), halves.at(50, row));
    }
    // A single bright column among twenty reduced by ten still shows as a brighter column.
    const GreyImage line =
        resample_lanczos(grey(200, 10, [](int column, int) { return column == 105 ? 255 : 0; }), {20, 1});
    // The result is one row high, so the position in pixels is the column. Source column 105 falls
    // into the group 100 to 109, which becomes output column 10.
    EXPECT_EQ(std::max_element(line.pixels.begin(), line.pixels.end()) - line.pixels.begin(), 10);
    // One bright column in ten is dimmed by the averaging but must not vanish, as it could if only
    // every tenth column were picked.
    EXPECT_GT(line.at(10, 0), 0);
}

TEST(ImageResample, NoSizeGivesNoImage) {
    const GreyImage source = grey(4, 4, [](int, int) { return 1; });
    // One side of zero is enough to give an empty image, and so is a source without pixels. Both
    // are answered before a scale could be formed from a zero size.
    EXPECT_TRUE(resample_lanczos(source, {0, 3}).pixels.empty());
    EXPECT_TRUE(resample_lanczos(GreyImage{}, {3, 3}).pixels.empty());
}

}  // namespace
}  // namespace rts
