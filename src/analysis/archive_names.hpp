#pragma once

// File names of a run archive: the scenario name made safe for a file name, the staging names fixed
// when a run starts and the base name fixed when it is saved.

#include <chrono>
#include <string>
#include <string_view>

namespace rts {

// Longest safe name kept in a file name, in bytes. With the time stamp, a uniqueness suffix and the
// longest extension this stays well inside the 255 bytes a file name may have, so a long scenario
// name cannot make the save fail.
inline constexpr std::size_t MAX_SAFE_NAME_BYTES = 200;

// Whether a code point counts as a letter or digit in a file name. ASCII by the usual classes; above
// it everything counts except controls, the punctuation, symbol, space and standalone combining mark
// blocks that names meet in practice, and private use. A full Unicode table would be the only exact
// answer, but it would be large and the locale functions that carry one are not dependable; the
// rule keeps letters and digits of every script, and also the vowel signs of scripts such as
// Devanagari or Thai, without which names in those scripts would be mangled.
bool is_name_letter_or_digit(char32_t code_point);

// The scenario name with everything dropped that is neither a letter or digit nor a space nor an
// underscore, trailing spaces removed. Bytes that are not valid UTF-8 are dropped as well; the
// result is cut (at a character boundary) to MAX_SAFE_NAME_BYTES. May be empty.
std::string safe_scenario_name(std::string_view scenario_name);

// "YYYYMMDD_HHMMSS_uuuuuu_<safe name>" in local time: the stem of the staging trail and latency files.
std::string staging_base_name(std::chrono::system_clock::time_point now, std::string_view safe_name);

// "YYYYMMDD_HHMMSS_<safe name>" in local time to the second; from `attempt` 2 on, "_<attempt>" is
// appended, so a second run saved within the same second gets a name of its own while the date and
// time stay the first two underscore-separated fields.
std::string archive_base_name(std::chrono::system_clock::time_point now, std::string_view safe_name, int attempt = 1);

// UTC as "YYYY-MM-DDTHH:MM:SS.ffffff", the fraction left out when it is exactly zero.
std::string utc_iso_timestamp(std::chrono::system_clock::time_point now);

}  // namespace rts
