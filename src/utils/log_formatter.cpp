/*
 * Compiles a format text with fields such as "%(name)s" into a list of pieces once, in the
 * constructor, and then renders each record by walking that list. Compiling never fails: whatever
 * is not a known field stays in the output as literal text. Rendering changes no member, and each
 * field's value is cut to its precision before it is padded to its width.
 */
#include "utils/logger.hpp"

#include <array>
#include <ctime>

namespace rts::logging {

namespace {

// Widths count characters, not bytes, so a message with accents is padded like one without.
std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes look like 10xxxxxx, and every other byte starts a character:
        // "é" is C3 A9 and counts once.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// Byte offset after the first `characters` characters.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            // Stops at the first byte of the next character, so a cut never splits one: for "éa"
            // and one character the result is 2.
            if (seen == characters) return i;
            ++seen;
        }
    }
    return text.size();
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int read_number(std::string_view text, std::size_t& pos) {
    int value = 0;
    while (pos < text.size() && is_digit(text[pos])) {
        // Growth stops once the value reaches 10000, so it ends at 99999 at most and cannot
        // overflow; further digits are still consumed.
        if (value < 10000) value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return value;
}

std::string strftime_local(std::chrono::system_clock::time_point when, const std::string& date_format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // Fills a local struct rather than the shared one localtime uses, so threads can format times
    // concurrently.
    localtime_r(&seconds, &local);
    if (date_format.empty()) return {};
    // strftime gives 0 both for "too small" and for an empty result, so the buffer grows a few times.
    for (std::size_t size = 64; size <= 4096; size *= 4) {
        std::string buffer(size, '\0');
        const std::size_t written = std::strftime(buffer.data(), buffer.size(), date_format.c_str(), &local);
        if (written > 0) {
            buffer.resize(written);
            return buffer;
        }
    }
    // Reached when the result is empty or longer than 4095 bytes, the most the last buffer holds
    // beside the terminator.
    return {};
}

}  // namespace

// "%(asctime)s [%(levelname)-8s]" becomes four pieces: the time, the literal " [", the level name
// padded on the right to 8, and the literal "]".
LogFormatter::LogFormatter(std::string format, std::string date_format)
    : format_(std::move(format)), date_format_(std::move(date_format)) {
    const std::string_view text = format_;
    std::string literal;
    auto flush_literal = [&] {
        if (literal.empty()) return;
        pieces_.push_back(Piece{Field::LITERAL, literal, 0, false, -1});
        literal.clear();
    };

    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != '%') {
            literal += c;
            ++pos;
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == '%') {
            literal += '%';
            pos += 2;
            continue;
        }
        const std::size_t start = pos;
        const std::size_t close = text.find(')', pos);
        if (pos + 1 >= text.size() || text[pos + 1] != '(' || close == std::string_view::npos) {
            // A '%' that opens no complete "%(...)" is ordinary text. Only this one character is
            // consumed, so a real field later in the text is still found.
            literal += c;
            ++pos;
            continue;
        }
        const std::string_view key = text.substr(pos + 2, close - pos - 2);
        pos = close + 1;
        Piece piece;
        while (pos < text.size() &&
               (text[pos] == '-' || text[pos] == ' ' || text[pos] == '+' || text[pos] == '#' || text[pos] == '0')) {
            // Only '-' has an effect. The other flags are skipped so that the width after them is
            // read, which means a '0' flag still pads with blanks.
            if (text[pos] == '-') piece.left = true;
            ++pos;
        }
        piece.width = read_number(text, pos);
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            // A point without digits gives precision 0, which cuts the value to nothing.
            piece.precision = read_number(text, pos);
        }
        if (pos < text.size()) ++pos;  // the conversion letter; every field is written as text
        piece.text = std::string(text.substr(start, pos - start));

        if (key == "asctime") {
            piece.field = Field::ASCTIME;
        } else if (key == "levelname") {
            piece.field = Field::LEVELNAME;
        } else if (key == "levelno") {
            piece.field = Field::LEVELNO;
        } else if (key == "name") {
            piece.field = Field::NAME;
        } else if (key == "message") {
            piece.field = Field::MESSAGE;
        } else {
            // An unknown field joins the literal exactly as it was written, with its flags and
            // width.
            literal += piece.text;
            continue;
        }
        // The text collected before this field must become a piece first, or the output order
        // would change.
        flush_literal();
        pieces_.push_back(std::move(piece));
    }
    flush_literal();
}

std::string LogFormatter::format_time(const LogRecord& record) const {
    if (!date_format_.empty()) return strftime_local(record.created, date_format_);
    const auto since_epoch = record.created.time_since_epoch();
    // The part of a second left after whole seconds, printed with three digits: 45 ms past the
    // second gives ",045".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
    return fmt::format("{},{:03d}", strftime_local(record.created, "%Y-%m-%d %H:%M:%S"), millis);
}

std::string LogFormatter::format(const LogRecord& record) const {
    std::string line;
    for (const auto& piece : pieces_) {
        std::string value;
        switch (piece.field) {
            case Field::LITERAL:
                line += piece.text;
                // Goes on to the next piece, past the cutting and padding below, which apply to
                // fields only.
                continue;
            case Field::ASCTIME:
                value = format_time(record);
                break;
            case Field::LEVELNAME:
                value = level_name(record.level);
                break;
            case Field::LEVELNO:
                value = std::to_string(static_cast<int>(record.level));
                break;
            case Field::NAME:
                value = record.logger_name;
                break;
            case Field::MESSAGE:
                value = record.message();
                break;
        }
        // With "-8.4" the level name "WARNING" is cut to "WARN" and then gets four blanks on the
        // right. A negative precision means no cut.
        if (piece.precision >= 0) value.resize(utf8_prefix_bytes(value, static_cast<std::size_t>(piece.precision)));
        const std::size_t length = utf8_length(value);
        const std::size_t width = static_cast<std::size_t>(piece.width);
        // Compared before subtracting because the sizes are unsigned: a value longer than the
        // width would otherwise wrap to a huge padding.
        const std::size_t padding = length < width ? width - length : 0;
        if (!piece.left) line.append(padding, ' ');
        line += value;
        if (piece.left) line.append(padding, ' ');
    }
    if (!record.exception_text.empty()) {
        if (line.empty() || line.back() != '\n') line += '\n';
        line += record.exception_text;
    }
    return line;
}

}  // namespace rts::logging
