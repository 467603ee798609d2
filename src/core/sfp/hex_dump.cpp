/*
 * Builds the whole dump in one string, sized up front, by walking the data in 16-byte steps and
 * padding a short last line so that its character column stays aligned.
 */
#include "core/sfp/hex_dump.hpp"

#include <algorithm>
#include <cstddef>

namespace rts {

namespace {

constexpr std::size_t BYTES_PER_LINE = 16;
// Room for 16 bytes as "XX " less the last blank.
constexpr std::size_t HEX_COLUMN_WIDTH = 48;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void append_hex_byte(std::string& out, std::uint8_t byte) {
    out.push_back(HEX_DIGITS[byte >> 4U]);
    out.push_back(HEX_DIGITS[byte & 0x0FU]);
}

}  // namespace

std::string format_hex_dump(std::span<const std::uint8_t> data) {
    std::string out;
    // Rounds up, so 17 bytes count as 2 lines. The reserve adds up one line: offset, gap, hex
    // column, gap, characters, and 3 for the two bars and the line feed.
    const std::size_t lines = (data.size() + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    out.reserve(lines * (8 + 2 + HEX_COLUMN_WIDTH + 2 + BYTES_PER_LINE + 3));
    for (std::size_t offset = 0; offset < data.size(); offset += BYTES_PER_LINE) {
        if (offset != 0) out.push_back('\n');
        const auto line = data.subspan(offset, std::min(BYTES_PER_LINE, data.size() - offset));
        // Writes the low 32 bits of the offset, highest digit first, so 32 becomes "00000020".
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(HEX_DIGITS[(offset >> shift) & 0x0FU]);
        out.append("  ");
        const std::size_t hex_start = out.size();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i != 0) out.push_back(' ');
            append_hex_byte(out, line[i]);
        }
        // A full line has written 47 characters and gets 1 blank; a line of 3 bytes has written 8
        // and gets 40.
        out.append(HEX_COLUMN_WIDTH - (out.size() - hex_start), ' ');
        out.append("  |");
        for (const std::uint8_t byte : line) out.push_back(byte >= 32 && byte <= 126 ? static_cast<char>(byte) : '.');
        out.push_back('|');
    }
    return out;
}

}  // namespace rts
