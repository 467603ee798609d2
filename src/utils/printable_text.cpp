/*
 * Replaces terminal control bytes with visible escapes and leaves other bytes as they are. Both
 * public functions share escaped; printable_text shortens its input before escaping, and
 * printable_lines keeps line feeds and tabs.
 */
#include "utils/printable_text.hpp"

#include <fmt/format.h>

namespace rts {

namespace {

bool is_control(unsigned char byte, bool keep_lines) {
    if (keep_lines && (byte == '\n' || byte == '\t')) return false;
    return byte < 0x20 || byte == 0x7f;
}

// U+0080-U+009F in UTF-8: 0xC2 followed by 0x80-0x9F.
bool is_c1_control(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

std::string escaped(std::string_view text, bool keep_lines) {
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (is_control(byte, keep_lines)) {
            printable += fmt::format("\\x{:02x}", byte);
        } else if (is_c1_control(text, i)) {
            printable += fmt::format("\\x{:02x}\\x{:02x}", byte, static_cast<unsigned char>(text[i + 1]));
            // Both bytes are already written, so the second must not be visited again.
            ++i;
        } else {
            printable += text[i];
        }
    }
    return printable;
}

}  // namespace

std::string printable_text(std::string_view text, std::size_t max_chars) {
    bool cut = false;
    if (text.size() > max_chars) {
        // The limit applies before escaping, so the result can be longer than max_chars. Stepping
        // back over continuation bytes keeps characters whole: the bytes 61 c3 a9 cut at 2 would
        // split the last character, so the end moves to 1.
        std::size_t end = max_chars;
        while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string printable = escaped(text, false);
    if (cut) printable += "...";
    return printable;
}

std::string printable_lines(std::string_view text) {
    return escaped(text, true);
}

}  // namespace rts
