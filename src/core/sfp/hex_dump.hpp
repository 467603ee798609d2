#pragma once

// The hex dump every payload view of the packet inspector shows: 16 bytes a line, each line the
// offset, the bytes in hex and the same bytes as characters.

#include <cstdint>
#include <span>
#include <string>

namespace rts {

// "00000000  41 42 0A" padded to 48 characters, two blanks, "|AB.|". Bytes 32..126 show as
// themselves, every other byte as '.'. Lines are joined by line feeds, none after the last; no
// bytes give an empty text.
std::string format_hex_dump(std::span<const std::uint8_t> data);

}  // namespace rts
