/*
 * Turns a window's size and optional position into one line of text and back. Parsing eats the
 * text from the front: take_number reads a number and drops it from the view, and the parser
 * checks the separator before it asks for the next one. Text left over at the end refuses the
 * whole, so a caller gets a full geometry or nothing.
 */
#include "gui/support/window_geometry.hpp"

#include <charconv>
#include <string_view>

namespace rts {

namespace {

// Reads an optionally signed whole number at the front of `text` and drops it from there.
std::optional<int> take_number(std::string_view& text, bool signed_allowed) {
    bool negative = false;
    if (signed_allowed && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return negative ? -value : value;
}

}  // namespace

std::optional<WindowGeometry> parse_window_geometry(const std::string& text) {
    std::string_view rest = text;
    WindowGeometry geometry;
    const auto width = take_number(rest, false);
    if (!width || rest.empty() || rest.front() != 'x') return std::nullopt;
    rest.remove_prefix(1);
    const auto height = take_number(rest, false);
    // from_chars takes a minus sign by itself, so "-5x10" gets this far with a width of -5 and is
    // refused here.
    if (!height || *width <= 0 || *height <= 0) return std::nullopt;
    geometry.width = *width;
    geometry.height = *height;
    if (rest.empty()) return geometry;
    // The position: each coordinate brings its own sign, "+-8" being a negative one.
    if (rest.front() != '+' && rest.front() != '-') return std::nullopt;
    const bool x_negative = rest.front() == '-';
    rest.remove_prefix(1);
    const auto x = take_number(rest, true);
    if (!x || rest.empty() || (rest.front() != '+' && rest.front() != '-')) return std::nullopt;
    const bool y_negative = rest.front() == '-';
    rest.remove_prefix(1);
    // In "1280x960+40+-8" the second plus only separates: y_negative is false, take_number reads
    // -8 with its own sign, and y ends as -8.
    const auto y = take_number(rest, true);
    if (!y || !rest.empty()) return std::nullopt;
    geometry.x = x_negative ? -*x : *x;
    geometry.y = y_negative ? -*y : *y;
    return geometry;
}

std::string format_window_geometry(const WindowGeometry& geometry) {
    std::string text = std::to_string(geometry.width) + "x" + std::to_string(geometry.height);
    // A coordinate that is not set is written as 0, so parsing brings it back as a set 0.
    const int x = geometry.x.value_or(0);
    const int y = geometry.y.value_or(0);
    text += (x < 0 ? "-" : "+") + std::to_string(x < 0 ? -x : x);
    text += (y < 0 ? "-" : "+") + std::to_string(y < 0 ? -y : y);
    return text;
}

}  // namespace rts
