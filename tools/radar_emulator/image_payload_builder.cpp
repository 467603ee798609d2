/*
 * Builds one synthetic image as a flat byte vector: the serialized leader first, then the pixels
 * row by row. Each tag in the leader carries the byte size of its block, and the leader is
 * serialized only once all its fields are set. Pixel values depend on nothing but frame, column
 * and row, so expected bytes can be computed without building a payload.
 */
#include "radar_emulator/image_payload_builder.hpp"

#include "core/sfp/sfp_image_leader.hpp"

namespace rts::emulator {

namespace {

constexpr std::uint8_t CROSS_VALUE = 255;

DataTag tag(char first, char second, std::size_t size) {
    return DataTag::make({static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)},
                         static_cast<std::uint32_t>(size));
}

}  // namespace

std::uint8_t test_image_pixel(std::uint32_t frame_counter, std::uint16_t column, std::uint16_t row) {
    if (column == TEST_IMAGE_WIDTH / 2 || row == TEST_IMAGE_HEIGHT / 2) return CROSS_VALUE;
    // The mask keeps the low byte: frame 10, column 119, row 95 gives 119 + 95 + 80 = 294, stored
    // as 38. Each frame adds 8, so the ramp repeats every 32 frames.
    return static_cast<std::uint8_t>((column + row + frame_counter * 8U) & 0xFFU);
}

std::vector<std::uint8_t> build_test_image_payload(std::uint32_t frame_counter, std::uint32_t timetag,
                                                   const OwnshipState& ownship) {
    // Includes the row padding: 128 x 96 = 12288 bytes. PIXEL_TAG announces this size, so the
    // loops at the end must append exactly as many.
    constexpr std::size_t PIXEL_BYTES = std::size_t{TEST_IMAGE_STRIDE} * TEST_IMAGE_HEIGHT;

    ImageLeaderData leader;
    leader.HEADER_TAG = tag('H', 'D', HeaderData::size());
    HeaderData& header = leader.HEADER_DATA;
    header.FCOUNTER = frame_counter;
    header.TIMETAG = timetag;
    header.DX = TEST_IMAGE_WIDTH;
    header.DY = TEST_IMAGE_HEIGHT;
    header.STRIDE = TEST_IMAGE_STRIDE;
    header.BPP = 1;

    leader.GEO_TAG = tag('G', 'E', GeoData::size());
    leader.GEO_DATA.ORIENTATION = static_cast<float>(ownship.heading_rad);
    leader.GEO_DATA.LATITUDE = static_cast<float>(ownship.latitude_deg);
    leader.GEO_DATA.LONGITUDE = static_cast<float>(ownship.longitude_deg);
    leader.GEO_DATA.REF_X = TEST_IMAGE_WIDTH / 2;
    leader.GEO_DATA.REF_Y = TEST_IMAGE_HEIGHT / 2;

    leader.RESERVED_TAG = tag('R', 'E', ImageLeaderData::get_reserved_data_size());
    leader.CM_TAG = tag('C', 'M', ImageLeaderData::get_colour_map_size());
    for (std::uint32_t level = 0; level < leader.COLOUR_MAP.size(); ++level) {
        // Three equal bytes make a grey: level 128 gives 0x808080.
        leader.COLOUR_MAP[level] = (level << 16) | (level << 8) | level;
    }
    leader.PIXEL_TAG = tag('P', 'X', PIXEL_BYTES);

    std::vector<std::uint8_t> payload = leader.to_bytes();
    payload.reserve(payload.size() + PIXEL_BYTES);
    for (std::uint16_t row = 0; row < TEST_IMAGE_HEIGHT; ++row) {
        for (std::uint16_t column = 0; column < TEST_IMAGE_STRIDE; ++column) {
            payload.push_back(column < TEST_IMAGE_WIDTH ? test_image_pixel(frame_counter, column, row) : 0);
        }
    }
    return payload;
}

}  // namespace rts::emulator
