#pragma once

// A verdict as JUnit XML, the form CI servers read: one test suite for the run, one test case per
// target and criterion ("target 3" / "max_rmse_3d_ft") and per run-wide criterion ("run" /
// "max_false_tracks"); a failing check carries its measured value and limit, a skipped one its reason.

#include "analysis/verdict_criteria.hpp"

#include <string>
#include <string_view>

namespace rts {

std::string junit_report(const Verdict& verdict, std::string_view suite_name);

// `text` fit for an XML attribute or text node: the five special characters as entities, other
// characters that XML 1.0 does not allow (most control characters, broken UTF-8) as U+FFFD.
std::string xml_escaped(std::string_view text);

}  // namespace rts
