#pragma once

#include <string>
#include <string_view>

namespace rts {

// The shortest decimal text that reads back to the same double, always with a decimal part or an
// exponent: 5.0, 0.1, 1e-05, 1e+16, 18520.0. Exponent form below 1e-4 and from 1e16 up; nan and
// infinities as "nan", "inf", "-inf". Used wherever a real is written for another program to read.
std::string format_real(double value);
// The same text appended to `out`, without building any string of its own: for writers that turn
// many rows into text at once.
void append_real(std::string& out, double value);

// Fixed point with exactly two decimals and a dot, whatever the locale: 10.00, -45.50.
std::string format_fixed2(double value);

// A whole number as an operator types it: blanks around it and a leading sign allowed, nothing
// else. False for fractions ("60.5"), other text and numbers beyond int; `number` is then unchanged.
bool parse_whole_number(std::string_view text, int& number);

}  // namespace rts
