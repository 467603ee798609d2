#pragma once

// Numbers read from operator text (command lines and radar commands): the whole text must be the
// number, in C locale form, and reals must be finite.

#include <cstdint>
#include <optional>
#include <string_view>

namespace rts::emulator {

// A finite real; a leading '+' is taken, blanks are not.
std::optional<double> parse_real(std::string_view text);
// A decimal integer with an optional sign.
std::optional<std::int64_t> parse_integer(std::string_view text);
// A decimal integer without sign that fits 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace rts::emulator
