#pragma once

// A small synthetic picture behind the image leader, sent on flows 'M' and 'S' so the tool's
// reassembly and image views can be tried without a radar.

#include "radar_emulator/ownship_model.hpp"

#include <cstdint>
#include <vector>

namespace rts::emulator {

// Rows are wider in memory than the picture, so a viewer that ignores STRIDE shows a skewed image.
constexpr std::uint16_t TEST_IMAGE_WIDTH = 120;
constexpr std::uint16_t TEST_IMAGE_STRIDE = 128;
constexpr std::uint16_t TEST_IMAGE_HEIGHT = 96;

// The whole image payload: leader (grey colour map, sizes, frame counter, time tag, ownship
// position) and STRIDE x HEIGHT one-byte pixels: a diagonal ramp that moves with `frame_counter`,
// with a bright cross through the centre and zero padding beyond the width.
std::vector<std::uint8_t> build_test_image_payload(std::uint32_t frame_counter, std::uint32_t timetag,
                                                   const OwnshipState& ownship);

// The value of one picture pixel (column < TEST_IMAGE_WIDTH) of frame `frame_counter`.
std::uint8_t test_image_pixel(std::uint32_t frame_counter, std::uint16_t column, std::uint16_t row);

}  // namespace rts::emulator
