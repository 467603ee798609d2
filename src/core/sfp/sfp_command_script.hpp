#pragma once

// The payload that carries one command text to the radar on flow 'R': a zero control area, then the
// "CS" tag and the text. It is as long as its text; shorter texts are not padded.

#include "core/sfp/sfp_data_tag.hpp"
#include "utils/byte_io.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rts {

struct SfpCommandScriptPayload {
    static constexpr std::string_view type_name = "SfpCommandScriptPayload";
    static constexpr std::size_t CTRL_WORDS = 32;
    static constexpr std::size_t SCRIPT_TAG_OFFSET = 136;
    static constexpr std::size_t SCRIPT_OFFSET = 144;
    static constexpr std::size_t MAX_SCRIPT_SIZE = 1020;
    static constexpr std::size_t max_size() { return SCRIPT_OFFSET + MAX_SCRIPT_SIZE; }

    DataTag ctrl_tag;
    std::array<std::uint32_t, CTRL_WORDS> ctrl = {};
    DataTag script_tag;
    std::vector<std::uint8_t> script;

    // The payload the tool sends for `text` (already UTF-8, line feed included): tag "CS", valid 1,
    // version 1. Absent when the text is longer than MAX_SCRIPT_SIZE.
    static std::optional<SfpCommandScriptPayload> for_script(std::string_view text);

    // Bytes on the wire: 144 + the script length.
    std::size_t size() const { return SCRIPT_OFFSET + script.size(); }

    // Reads the control area, the script tag and the `SIZE` script bytes that it announces; fails on
    // a buffer shorter than that and on a `SIZE` above MAX_SCRIPT_SIZE.
    static ReadResult<SfpCommandScriptPayload> from_bytes(std::span<const std::uint8_t> bytes);
    // The script tag's `SIZE` is written as the script's length, so the bytes always agree with it.
    std::vector<std::uint8_t> to_bytes() const;
};

}  // namespace rts
