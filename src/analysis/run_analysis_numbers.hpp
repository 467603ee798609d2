#pragma once

// How the analysis reads a CSV field as a number: the text may carry blanks around it and a leading
// sign, as people and other tools write them. Text that is not a finite number is not one here:
// a NaN or infinite position or time would poison every mean, median and threshold computed from
// it, so such a row is skipped like any other unreadable row.

#include <cstdint>
#include <optional>
#include <string_view>

namespace rts {

std::optional<double> read_analysis_real(std::string_view text);
// Whole numbers only: "7" and " +7 " read, "7.0" does not.
std::optional<std::int64_t> read_analysis_integer(std::string_view text);

}  // namespace rts
