#pragma once

// Text from a file, a datagram or a command line, fit to be echoed in a message that may end up on
// a terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace rts {

// Control characters (which could move a terminal's cursor, recolour or clear its screen), raw
// bytes 0x00-0x1f and 0x7f as well as the UTF-8 encoded C1 controls U+0080-U+009F, are written as
// "\xHH" escapes of their bytes; the text is cut after `max_chars` bytes (never inside a UTF-8
// character) with "..." appended.
std::string printable_text(std::string_view text, std::size_t max_chars = std::string_view::npos);

// The same for text of several lines: line feeds and tabs stay as they are.
std::string printable_lines(std::string_view text);

}  // namespace rts
