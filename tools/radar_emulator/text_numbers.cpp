/*
 * Converts whole words to numbers, independent of the locale, and returns nothing on any failure,
 * so callers need not tell a bad value from a real zero.
 */
#include "radar_emulator/text_numbers.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace rts::emulator {

namespace {

// from_chars refuses a leading '+', which people type; a second sign after it is still refused.
std::string_view without_plus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') return text.substr(1);
    return text;
}

template <typename T>
std::optional<T> parse_whole(std::string_view text) {
    if (text.empty()) return std::nullopt;
    T value{};
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Both tests are needed: the error covers text with no number or one out of range, while the
    // end check refuses trailing characters, as in "12ab".
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse_real(std::string_view text) {
    const auto value = parse_whole<double>(without_plus(text));
    // from_chars accepts "inf" and "nan" as doubles.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    return parse_whole<std::int64_t>(without_plus(text));
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // Stricter than the two parsers above: "+5" is refused here but read as 5 there.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    return parse_whole<std::uint64_t>(text);
}

}  // namespace rts::emulator
