#include "analysis/run_analysis_numbers.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace rts {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The number's text without surrounding blanks and without a leading '+', which std::from_chars
// does not take. Empty when nothing is left or the sign is doubled.
std::string_view number_body(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
    }
    return text;
}

}  // namespace

std::optional<double> read_analysis_real(std::string_view text) {
    // The fast path: the files this program writes hold bare numbers.
    const char* first = text.data();
    const char* last = first + text.size();
    double value = 0.0;
    if (!text.empty() && !is_blank(text.front()) && text.front() != '+') {
        const auto [end, error] = std::from_chars(first, last, value);
        if (error == std::errc() && end == last) {
            if (!std::isfinite(value)) return std::nullopt;
            return value;
        }
    }
    const std::string_view body = number_body(text);
    if (body.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> read_analysis_integer(std::string_view text) {
    const std::string_view body = number_body(text);
    if (body.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return value;
}

}  // namespace rts
