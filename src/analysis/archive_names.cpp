/*
 * Builds the name and time stamp texts of a run archive from a scenario name and a point in time.
 * A scenario name is decoded one code point at a time, and each code point is kept or dropped by a
 * binary search in a sorted table of excluded ranges. Times are split into a whole second, rounded
 * down, and a microsecond remainder that is not negative, so both parts describe the same instant
 * before and after 1970. The functions keep no state: a caller makes the safe name first and
 * passes it to the functions that put the date and time before it.
 */
#include "analysis/archive_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <optional>

namespace rts {

namespace {

// Both ends belong to the range, so a single code point is written with `first` equal to `last`.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Code points from 0x80 up that are not letters or digits, sorted. Chosen by block: controls,
// Latin-1 signs (keeping ª µ º and the superscript digits and fractions), modifier symbols,
// combining diacritics, the punctuation of the scripts in common use, general punctuation, currency,
// letterlike and technical symbols, arrows, box drawing, shapes, dingbats, CJK punctuation and
// radicals, fullwidth punctuation, replacement signs, emoji, variation selectors and private use.
constexpr CodePointRange NOT_LETTER_OR_DIGIT[] = {
    {0x0080, 0x00A9},   {0x00AB, 0x00B1},   {0x00B4, 0x00B4},    {0x00B6, 0x00B8},   {0x00BB, 0x00BB},
    {0x00BF, 0x00BF},   {0x00D7, 0x00D7},   {0x00F7, 0x00F7},    {0x02C2, 0x02C5},   {0x02D2, 0x02DF},
    {0x02E5, 0x02EB},   {0x02ED, 0x02ED},   {0x02EF, 0x036F},    {0x037E, 0x037E},   {0x0384, 0x0385},
    {0x0387, 0x0387},   {0x03F6, 0x03F6},   {0x0482, 0x0489},    {0x055A, 0x055F},   {0x0589, 0x058F},
    {0x0591, 0x05C7},   {0x05F3, 0x05F4},   {0x0600, 0x061F},    {0x064B, 0x065F},   {0x066A, 0x066D},
    {0x06D4, 0x06D4},   {0x06D6, 0x06ED},   {0x0964, 0x0965},    {0x0970, 0x0970},   {0x0E3F, 0x0E3F},
    {0x0E4F, 0x0E4F},   {0x0E5A, 0x0E5B},   {0x10FB, 0x10FB},    {0x1360, 0x1368},   {0x166D, 0x166E},
    {0x1680, 0x1680},   {0x169B, 0x169C},   {0x16EB, 0x16ED},    {0x1800, 0x180F},   {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x1FBD, 0x1FBD},   {0x1FBF, 0x1FC1},    {0x1FCD, 0x1FCF},   {0x1FDD, 0x1FDF},
    {0x1FED, 0x1FEF},   {0x1FFD, 0x1FFE},   {0x2000, 0x206F},    {0x207A, 0x207E},   {0x208A, 0x208E},
    {0x20A0, 0x214F},   {0x2190, 0x245F},   {0x2500, 0x2BFF},    {0x2CE5, 0x2CEA},   {0x2CF9, 0x2CFF},
    {0x2E00, 0x2FFF},   {0x3000, 0x3004},   {0x3008, 0x3020},    {0x302A, 0x3030},   {0x3036, 0x3037},
    {0x303D, 0x303F},   {0x3099, 0x309C},   {0x30A0, 0x30A0},    {0x30FB, 0x30FB},   {0x31C0, 0x31EF},
    {0x3200, 0x33FF},   {0x4DC0, 0x4DFF},   {0xA490, 0xA4CF},    {0xD800, 0xF8FF},   {0xFB29, 0xFB29},
    {0xFD3E, 0xFD3F},   {0xFE00, 0xFE6F},   {0xFEFF, 0xFEFF},    {0xFF01, 0xFF0F},   {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40},   {0xFF5B, 0xFF65},   {0xFFE0, 0xFFFF},    {0x1D000, 0x1D24F}, {0x1D300, 0x1D35F},
    {0x1F000, 0x1FAFF}, {0xE0000, 0xE01EF}, {0xF0000, 0x10FFFF},
};

// Runs at compile time, so a badly placed new range stops the build instead of making lookups
// miss. Ranges may touch, but they may not share a code point.
constexpr bool sorted_and_disjoint() {
    for (std::size_t i = 0; i < std::size(NOT_LETTER_OR_DIGIT); ++i) {
        if (NOT_LETTER_OR_DIGIT[i].first > NOT_LETTER_OR_DIGIT[i].last) return false;
        if (i > 0 && NOT_LETTER_OR_DIGIT[i - 1].last >= NOT_LETTER_OR_DIGIT[i].first) return false;
    }
    return true;
}
static_assert(sorted_and_disjoint(), "the binary search needs sorted, disjoint ranges");

// Decodes one UTF-8 sequence at `text[pos]`, advancing `pos`. A byte that does not start a
// well-formed sequence (overlong forms and surrogates included) yields nothing and is skipped alone.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass the ASCII
    // test below. Going through unsigned char keeps it at 195.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // The mask keeps the payload bits of the lead byte, and `minimum` is the smallest value
        // that needs this length. For "é" (C3 A9) the lead gives 3, and the loop below makes (3 <<
        // 6) | 0x29 = 0xE9.
        length = 2, code_point = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07u, minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // This has to come before the loop, which would otherwise read past the end when a name stops
    // in the middle of a character.
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is skipped, since the byte that broke the sequence may start a
            // character of its own: C3 41 yields nothing and then "A".
            ++pos;
            return std::nullopt;
        }
        code_point = (code_point << 6) | (next & 0x3Fu);
    }
    // The bit patterns alone admit values that UTF-8 forbids. C0 80 decodes to 0, which is below
    // the minimum of 0x80, so it is refused; its second byte is then refused on the next call, as
    // it cannot be a lead byte.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return code_point;
}

// localtime_r fills the caller's struct, whereas localtime returns a buffer shared by the whole
// process.
std::tm local_time(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    return fields;
}

// Microseconds within the second, also for times before 1970 (to_time_t rounds toward zero there).
long microseconds_of(std::chrono::system_clock::time_point now) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const long micros = static_cast<long>(since_epoch % 1000000);
    return micros < 0 ? micros + 1000000 : micros;
}

// Rounds down also before 1970, which is what microseconds_of relies on: a quarter second before
// the epoch becomes second -1 plus 750000 microseconds. Truncation would give second 0 and put the
// stamp a full second late.
std::chrono::system_clock::time_point whole_second(std::chrono::system_clock::time_point now) {
    return std::chrono::floor<std::chrono::seconds>(now);
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions. Zero padding gives 8 and 6
// digits for four-digit years, the widths date_time_from_archive_name insists on when it reads an
// archive name back.
std::string date_and_time(const std::tm& fields) {
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                       fields.tm_hour, fields.tm_min, fields.tm_sec);
}

}  // namespace

bool is_name_letter_or_digit(char32_t code_point) {
    if (code_point < 0x80) {
        const auto c = static_cast<char>(code_point);
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    // Finds the first range that starts after the code point, so only the range just before it can
    // contain the code point. For 0xAA that neighbour is 0x80 to 0xA9, which ends too early, so ª
    // is kept; for 0xAC it is 0xAB to 0xB1, so ¬ is dropped.
    const auto after =
        std::upper_bound(std::begin(NOT_LETTER_OR_DIGIT), std::end(NOT_LETTER_OR_DIGIT), code_point,
                         [](char32_t value, const CodePointRange& range) { return value < range.first; });
    if (after == std::begin(NOT_LETTER_OR_DIGIT)) return true;
    return code_point > std::prev(after)->last;
}

// Copies the accepted characters in their original bytes, so "Alpha: 1/b" becomes "Alpha 1b".
// Leading and inner spaces stay as they are.
std::string safe_scenario_name(std::string_view scenario_name) {
    std::string safe;
    std::size_t pos = 0;
    while (pos < scenario_name.size()) {
        const std::size_t start = pos;
        const auto code_point = decode_utf8(scenario_name, pos);
        if (!code_point) continue;
        if (*code_point == U' ' || *code_point == U'_' || is_name_letter_or_digit(*code_point)) {
            // Stops at the first character that does not fit instead of skipping it; a shorter one
            // further on could otherwise still slip in and leave a gap in the middle of the name.
            if (safe.size() + (pos - start) > MAX_SAFE_NAME_BYTES) break;
            safe.append(scenario_name.substr(start, pos - start));
        }
    }
    while (!safe.empty() && safe.back() == ' ') safe.pop_back();
    return safe;
}

// Seconds and microseconds come from the same `now`, so the two fields cannot straddle a second
// boundary.
std::string staging_base_name(std::chrono::system_clock::time_point now, std::string_view safe_name) {
    return fmt::format("{}_{:06}_{}", date_and_time(local_time(whole_second(now))), microseconds_of(now), safe_name);
}

std::string archive_base_name(std::chrono::system_clock::time_point now, std::string_view safe_name, int attempt) {
    std::string base = fmt::format("{}_{}", date_and_time(local_time(whole_second(now))), safe_name);
    if (attempt >= 2) base += fmt::format("_{}", attempt);
    return base;
}

// The time is floored before to_time_t, so that the fraction added below counts forward from the
// printed second.
std::string utc_iso_timestamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(whole_second(now));
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", fields.tm_year + 1900, fields.tm_mon + 1,
                                   fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    const long micros = microseconds_of(now);
    // Padding to six digits keeps the decimal place: 5 microseconds must read ".000005", not ".5".
    if (micros != 0) text += fmt::format(".{:06}", micros);
    return text;
}

}  // namespace rts
