/*
 * Turns doubles into text that reads back to the same value, and typed whole numbers into an int.
 * format_real wraps append_real, which takes the shortest digits from std::to_chars and places the
 * decimal point itself. parse_whole_number works in the other direction and touches its output
 * only on success.
 */
#include "utils/number_text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rts {

std::string format_real(double value) {
    std::string text;
    append_real(text, value);
    return text;
}

void append_real(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }

    // Shortest round-trip digits in scientific form ("-d.ddde+XX"), then laid out by the decimal
    // exponent.
    char scientific[64];
    const auto result = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char* cursor = scientific;
    if (*cursor == '-') {
        out += '-';
        ++cursor;
    }
    // The shortest form of a double has at most 17 significant digits, so 32 is ample. 18520.0
    // arrives as 1.852e+04 and leaves the digits 1852 with exponent 4.
    char digits[32];
    std::size_t digit_count = 0;
    for (; *cursor != 'e'; ++cursor) {
        if (*cursor != '.') digits[digit_count++] = *cursor;
    }
    ++cursor;  // past the 'e'
    const bool negative_exponent = *cursor == '-';
    ++cursor;  // past the exponent's sign, always written by to_chars
    int magnitude = 0;
    std::from_chars(cursor, result.ptr, magnitude);
    const int exponent = negative_exponent ? -magnitude : magnitude;

    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digit_count > 1) {
            out += '.';
            out.append(digits + 1, digit_count - 1);
        }
        out += negative_exponent ? "e-" : "e+";
        // Pads the exponent to at least two digits: 1e-05, but 1e+100.
        if (magnitude < 10) out += '0';
        char exponent_text[8];
        const auto end = std::to_chars(exponent_text, exponent_text + sizeof exponent_text, magnitude).ptr;
        out.append(exponent_text, end);
        return;
    }
    if (exponent < 0) {
        out += "0.";
        // For 0.00012 the exponent is -4, so three zeros go between the point and the digits 12.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, digit_count);
        return;
    }
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    // 18520.0 has 4 digits but 5 integer places: one zero is filled in, then .0 follows. 123.45
    // has 5 digits and 3 integer places, so the point goes after 123.
    if (digit_count <= integer_digits) {
        out.append(digits, digit_count);
        out.append(integer_digits - digit_count, '0');
        out += ".0";
    } else {
        out.append(digits, integer_digits);
        out += '.';
        out.append(digits + integer_digits, digit_count - integer_digits);
    }
}

std::string format_fixed2(double value) {
    return fmt::format("{:.2f}", value);
}

}  // namespace rts

namespace rts {

bool parse_whole_number(std::string_view text, int& number) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars takes a minus but not a plus.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars would accept the minus left over from +-5, so a second sign is turned away
        // here.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return false;
    }
    if (text.empty()) return false;
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be consumed: 60.5 stops at the dot and fails, as does a value outside
    // int.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    number = parsed;
    return true;
}

}  // namespace rts
