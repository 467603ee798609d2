/*
 * Checks the bytes the emulator sends, mostly by reading them back with the core SFP types that
 * describe the same layouts. Targets are first filtered by reportable_targets, then placed in a
 * RisReport and serialized by build_ris_status. Images and other large payloads are cut up by
 * fragment_payload and put together again by SfpReassembler. SYNC replies, JSON status and the
 * numbered binary payload are checked on their own. Sizes and offsets written as plain numbers are
 * part of the wire format, so a change to them changes what a receiver sees.
 */
#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_image_leader.hpp"
#include "core/sfp/sfp_reassembler.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "radar_emulator/image_payload_builder.hpp"
#include "radar_emulator/ris_payload_builder.hpp"
#include "radar_emulator/sfp_fragmenter.hpp"
#include "radar_emulator/side_flow_payloads.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace rts::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;

// By default the target is active from time zero, so with no acquisition delay it is reportable at
// once.
EmulatedTarget emulated(int id, double x, double y, double z, double heading_rad, bool active = true,
                        double active_since_s = 0.0) {
    EmulatedTarget target;
    target.id = id;
    target.x_m = x;
    target.y_m = y;
    target.z_m = z;
    target.heading_rad = heading_rad;
    target.active = active;
    target.active_since_s = active_since_s;
    return target;
}

// Goes through the serialized bytes rather than the payload object, so a test sees the values
// after narrowing to float and packing. The whole status payload is 1148 bytes.
SfpRisStatusPayload round_trip(const RisReport& report) {
    const Bytes bytes = build_ris_status(report).to_bytes();
    EXPECT_EQ(bytes.size(), 1148U);
    auto parsed = SfpRisStatusPayload::from_bytes(bytes);
    EXPECT_TRUE(parsed.has_value());
    return *parsed;
}

// --- RIS status ---

TEST(RisStatusPayload, SlotIHoldsTargetIdIAndEveryOtherSlotIsEmpty) {
    RisReport report;
    // Ids 0 and 31 are the first and last slots, 5 leaves gaps around it, 32 is one past the end
    // and 6 is inactive. The last two must not show up in any slot.
    report.targets = reportable_targets(
        {emulated(0, 1.0, 2.0, 3.0, 0.5), emulated(5, -1500.25, 2500.5, 1200.0, 4.0), emulated(31, 9.0, 9.0, 9.0, 1.0),
         emulated(32, 7.0, 7.0, 7.0, 1.0), emulated(6, 7.0, 7.0, 7.0, 1.0, false)},
        10.0, 0.0);
    const Bytes bytes = build_ris_status(report).to_bytes();
    const auto payload = *SfpRisStatusPayload::from_bytes(bytes);

    for (std::size_t slot = 0; slot < DSP_RIS_MAX_TGT; ++slot) {
        SCOPED_TRACE(slot);
        const bool live = slot == 0 || slot == 5 || slot == 31;
        EXPECT_EQ(payload.tgt[slot].flags != 0, live);
        if (!live) {
            // Looks at the raw 32 bytes of the slot, so stale data in a field the checks do not
            // name would also be caught.
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(SfpRisStatusPayload::target_offset(slot));
            EXPECT_TRUE(std::all_of(start, start + 32, [](std::uint8_t b) { return b == 0; }));
        }
    }
    const RisTarget& five = payload.tgt[5];
    EXPECT_EQ(five.flags, RIS_SLOT_LIVE | RIS_SLOT_TRACEABLE);
    // These coordinates are exact in a float, so the narrowing from double loses nothing.
    EXPECT_FLOAT_EQ(five.x, -1500.25F);
    EXPECT_FLOAT_EQ(five.y, 2500.5F);
    EXPECT_FLOAT_EQ(five.z, 1200.0F);
    // 4.0 rad is more than PI and must arrive unchanged, as headings run from 0 to 2 PI rather
    // than from -PI to PI.
    EXPECT_FLOAT_EQ(five.heading, 4.0F);
}

TEST(RisStatusPayload, ReportableTargetsWaitForTheAcquisitionDelayAndNormalizeTheHeading) {
    const std::vector<EmulatedTarget> targets = {emulated(1, 0, 0, 0, -PI / 2.0, true, 0.0),
                                                 emulated(2, 0, 0, 0, 0.0, true, 4.0)};
    // At 5 s with a 2 s delay, target 1 has been active for 5 s and is reported, while target 2
    // has only 1 s behind it and must wait.
    const auto at_five = reportable_targets(targets, 5.0, 2.0);
    ASSERT_EQ(at_five.size(), 1U);
    EXPECT_EQ(at_five[0].id, 1);
    // -PI / 2 plus a full turn is 1.5 PI.
    EXPECT_NEAR(at_five[0].heading_rad, 1.5 * PI, 1e-12);
    // Target 2 is now exactly 2 s old, which shows that the delay limit itself counts as acquired.
    EXPECT_EQ(reportable_targets(targets, 6.0, 2.0).size(), 2U);
    // The last argument holds the ids to hide. Id 7 matches no target and changes nothing.
    const auto without_one = reportable_targets(targets, 6.0, 2.0, {1, 7});
    ASSERT_EQ(without_one.size(), 1U);
    EXPECT_EQ(without_one[0].id, 2);
}

TEST(RisStatusPayload, ScenarioBlockCarriesOwnshipAndAntennaInRadiansMetresAndMetresPerSecond) {
    RisReport report;
    // Above 2^31, so the tag would come out wrong if it passed through a signed 32-bit field.
    report.timetag = 4000000000U;
    report.paused = true;
    report.ownship.latitude_deg = 44.5;
    report.ownship.longitude_deg = -8.25;
    report.ownship.altitude_m = 2500.0;
    // Flying West at 100 m/s: all of it on y.
    report.ownship.heading_rad = PI / 2.0;
    report.ownship.ground_speed_mps = 100.0;
    report.antenna_azimuth_rad = -0.5;

    const auto payload = round_trip(report);
    const RisScenario& scenario = payload.scenario;
    EXPECT_EQ(scenario.timetag, 4000000000U);
    EXPECT_EQ(scenario.flags, RIS_SCENARIO_PAUSED);
    EXPECT_FLOAT_EQ(scenario.latitude, 44.5F);
    EXPECT_FLOAT_EQ(scenario.longitude, -8.25F);
    EXPECT_FLOAT_EQ(scenario.baro_altitude, 2500.0F);
    EXPECT_FLOAT_EQ(scenario.true_heading, static_cast<float>(PI / 2.0));
    EXPECT_NEAR(scenario.vx, 0.0F, 1e-5);
    EXPECT_FLOAT_EQ(scenario.vy, 100.0F);
    // The antenna angle keeps its sign, unlike the target headings, which are brought into 0 to 2
    // PI.
    EXPECT_FLOAT_EQ(scenario.ant_nav_az, -0.5F);
    EXPECT_TRUE(payload.scenario_tag.VALID == 1 && payload.target_tag.VALID == 1);
    // The tool tells SYNC replies from status by the first tag.
    EXPECT_FALSE(is_sync_reply(build_ris_status(report).to_bytes()));
}

// --- SYNC reply ---

TEST(SyncReplyPayload, EchoesTheCookieWithTheTimeTagAndPeriod) {
    SfpRisSyncPayload request;
    request.flags = SYNC_REQUEST_FLAGS;
    request.cc_cookie = 0xDEADBEEF;
    // The cookie comes from the request, while the time tag and the period in milliseconds are
    // supplied by the caller.
    const Bytes reply = build_sync_reply_payload(request, 123456U, 50);

    // Size and kind are fatal checks because the body is read from these bytes next.
    ASSERT_EQ(reply.size(), 24U);
    ASSERT_TRUE(is_sync_reply(reply));
    const auto body = read_sync_reply(reply);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->cc_cookie, 0xDEADBEEFU);
    EXPECT_EQ(body->ris_timetag, 123456U);
    EXPECT_EQ(body->tx_period_ms, 50);
    EXPECT_EQ(body->flags, SYNC_REPLY_FLAGS);
}

// --- Fragmentation and images ---

TEST(Fragmenter, HeadersDescribeEveryFragment) {
    struct Case {
        std::size_t payload_size;
        std::size_t chunk;
        std::size_t fragments;
    };
    // The rows cover the edges of the division: 1024 bytes fill one chunk exactly, 1025 need a
    // second fragment of a single byte, and a chunk larger than the payload still gives one
    // fragment.
    const Case cases[] = {{1, 1024, 1}, {1024, 1024, 1}, {1025, 1024, 2}, {5000, 1000, 5}, {1148, 65535, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload_size);
        Bytes payload(c.payload_size);
        // The byte counter wraps after 255, so the payload is a repeating ramp rather than a
        // constant fill.
        std::iota(payload.begin(), payload.end(), std::uint8_t{0});
        const auto datagrams = fragment_payload('M', 77, payload, c.chunk);
        ASSERT_EQ(datagrams.size(), c.fragments);
        // Tracks where the next fragment must begin. It grows by each fragment's size, so the loop
        // also proves there are no gaps or overlaps.
        std::size_t offset = 0;
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            const auto header = *SFPHeader::from_bytes(datagrams[i]);
            // Full chunks except for the last, which takes what is left: for 1025 bytes the second
            // pass gives min(1024, 1) = 1.
            const std::size_t size = std::min(c.chunk, c.payload_size - offset);
            EXPECT_EQ(header.SFP_FLOW, 'M');
            EXPECT_EQ(header.SFP_TID, 77);
            EXPECT_EQ(header.SFP_TOTFRGAS, c.fragments);
            EXPECT_EQ(header.SFP_FRAG, i);
            EXPECT_EQ(header.SFP_PLSIZE, size);
            EXPECT_EQ(header.SFP_TOTSIZE, c.payload_size);
            EXPECT_EQ(header.SFP_PLOFFSET, offset);
            // Each datagram is a 32-byte header followed directly by its part of the payload.
            EXPECT_EQ(datagrams[i].size(), 32 + size);
            EXPECT_TRUE(std::equal(datagrams[i].begin() + 32, datagrams[i].end(),
                                   payload.begin() + static_cast<std::ptrdiff_t>(offset)));
            offset += size;
        }
    }
    // An empty payload produces no datagrams at all, not a lone header.
    EXPECT_TRUE(fragment_payload('M', 0, Bytes{}).empty());
}

TEST(TestImage, FragmentsReassembleToTheImageInAnyOrderAfterTheFirst) {
    OwnshipState ownship;
    ownship.latitude_deg = 45.0;
    const Bytes image = build_test_image_payload(3, 999, ownship);
    auto datagrams = fragment_payload('S', 3, image);
    // Fatal, since with a single datagram the shuffle would have nothing to reorder.
    ASSERT_GT(datagrams.size(), 1U);

    std::mt19937 shuffle_order(7);
    // Starts at the second element, so the first fragment still arrives first. The fixed seed
    // keeps the order the same from run to run.
    std::shuffle(datagrams.begin() + 1, datagrams.end(), shuffle_order);
    SfpReassembler reassembler;
    std::optional<SfpCompletedPayload> completed;
    for (const auto& datagram : datagrams) {
        // Checked before each fragment is added, so completion may come only with the last one.
        ASSERT_FALSE(completed.has_value());
        const std::span<const std::uint8_t> bytes(datagram);
        // The header is parsed from the front, and the reassembler gets only the bytes behind it.
        completed = reassembler.add_fragment(*SFPHeader::from_bytes(bytes), bytes.subspan(32));
    }
    ASSERT_TRUE(completed.has_value());
    EXPECT_EQ(completed->key.flow, 'S');
    EXPECT_EQ(completed->data, image);
}

TEST(TestImage, LeaderDescribesThePicture) {
    OwnshipState ownship;
    const Bytes image = build_test_image_payload(2, 42, ownship);
    const auto leader = *ImageLeaderData::from_bytes(image);
    const HeaderData& header = leader.HEADER_DATA;
    EXPECT_EQ(header.DX, TEST_IMAGE_WIDTH);
    EXPECT_EQ(header.DY, TEST_IMAGE_HEIGHT);
    EXPECT_EQ(header.STRIDE, TEST_IMAGE_STRIDE);
    EXPECT_EQ(header.BPP, 1);
    EXPECT_EQ(header.FCOUNTER, 2U);
    EXPECT_EQ(header.TIMETAG, 42U);
    // Rows are stored at the stride, so the padding at their ends counts towards the size. The
    // explicit std::size_t makes the product be computed in that type.
    ASSERT_EQ(image.size(), ImageLeaderData::size() + std::size_t{TEST_IMAGE_STRIDE} * TEST_IMAGE_HEIGHT);
    EXPECT_EQ(leader.PIXEL_TAG.SIZE, std::size_t{TEST_IMAGE_STRIDE} * TEST_IMAGE_HEIGHT);

    // Pixels follow the leader row by row. Columns are not limited to the picture width, so the
    // padding can be read too.
    auto pixel = [&](std::size_t column, std::size_t row) {
        return image[ImageLeaderData::size() + row * TEST_IMAGE_STRIDE + column];
    };
    EXPECT_EQ(pixel(3, 4), test_image_pixel(2, 3, 4));
    // The middle column is drawn at full brightness.
    EXPECT_EQ(pixel(TEST_IMAGE_WIDTH / 2, 10), 255);
    // The first column past the width is padding and must be zero, as must the very last byte of
    // the image below.
    EXPECT_EQ(pixel(TEST_IMAGE_WIDTH, 10), 0);
    EXPECT_EQ(pixel(TEST_IMAGE_STRIDE - 1, TEST_IMAGE_HEIGHT - 1), 0);
    // The ramp moves from one frame to the next.
    EXPECT_NE(test_image_pixel(2, 3, 4), test_image_pixel(3, 3, 4));
}

// --- Extra flows ---

TEST(SideFlows, JsonStatusCarriesTheAntennaInRadians) {
    JsonStatus status;
    status.timetag = 77;
    status.antenna_azimuth_rad = -0.75;
    status.reported_targets = 3;
    // Parsing throws on malformed text, which would fail the test before any field is compared.
    const auto document = nlohmann::json::parse(build_json_status(status));
    EXPECT_DOUBLE_EQ(document.at("ant_nav_az").get<double>(), -0.75);
    EXPECT_EQ(document.at("timetag").get<int>(), 77);
    EXPECT_EQ(document.at("targets").get<int>(), 3);
    // The status must stay on one line.
    EXPECT_EQ(build_json_status(status).find('\n'), std::string::npos);
}

TEST(SideFlows, BinaryPayloadIsRecognisableAndNumbered) {
    const Bytes first = build_binary_payload(1, 500);
    const Bytes second = build_binary_payload(2, 500);
    ASSERT_EQ(first.size(), BINARY_PAYLOAD_SIZE);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "EMUB");
    // The low byte of the sequence number follows the four marker characters, and the time tag
    // begins at offset 8.
    EXPECT_EQ(first[4], 1);
    // 500 is 0x01F4, so its low byte 0xF4 comes first.
    EXPECT_EQ(first[8], 0xF4);  // 500 little-endian
    // Both use the same time tag, so the difference comes from the number alone.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace rts::emulator
