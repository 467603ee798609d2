#pragma once

// Reading the numbers a trail is made of - an optional minus, digits, and optionally a point and
// more digits, 19 digits at most - to the same double std::from_chars gives (the
// nearest, ties to even), in a fraction of its time. The digits make one integer w and the
// number is w / 10^k, rounded once to the nearest double (see nearest_quotient). Anything else (an exponent, more digits, no digit before or after the point)
// is left to std::from_chars.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace rts {

// The small steps below are forced inline: called for each of a trail's millions of numbers, a
// call that passes the digits read so far through memory costs as much as reading them.
namespace plain_decimal_detail {

__extension__ using Uint128 = unsigned __int128;

inline constexpr int MAX_DIGITS = 19;  // 10^19 - 1 still fits 64 bits

inline constexpr std::uint64_t POWERS_OF_TEN[MAX_DIGITS + 1] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// Per byte of `chunk` (the text's first byte lowest), zero where it is a digit.
[[gnu::always_inline]] inline std::uint64_t non_digits(std::uint64_t chunk) {
    const std::uint64_t high_nibble_off = (chunk & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030;
    const std::uint64_t low_nibble_over_nine = ((chunk & 0x0F0F0F0F0F0F0F0F) + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0;
    return high_nibble_off | low_nibble_over_nine;
}

// The value of eight digit bytes, the first the most significant, in three multiplications.
[[gnu::always_inline]] inline std::uint64_t eight_digits_value(std::uint64_t chunk) {
    chunk -= 0x3030303030303030;
    chunk = (chunk * 10) + (chunk >> 8);
    return (((chunk & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((chunk >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
}

// Adds the digits from `p` to `value`, up to eight at a time rather than one after the other:
// the chain of multiplications by ten is what a digit-by-digit reading waits on. False when
// `count` would pass MAX_DIGITS.
[[gnu::always_inline]] inline bool add_digits(const char*& p, const char* limit, std::uint64_t& value, int& count) {
    while (limit - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        const std::uint64_t others = non_digits(chunk);
        if (others == 0) {
            value = value * POWERS_OF_TEN[8] + eight_digits_value(chunk);
            count += 8;
            p += 8;
            if (count > MAX_DIGITS) return false;
            continue;
        }
        const int digits = std::countr_zero(others) / 8;
        if (digits > 0) {
            // The digits moved to the top bytes, with '0's before them.
            const std::uint64_t aligned = (chunk << (8 * (8 - digits))) | (0x3030303030303030ULL >> (8 * digits));
            value = value * POWERS_OF_TEN[digits] + eight_digits_value(aligned);
            count += digits;
            p += digits;
        }
        return count <= MAX_DIGITS;
    }
    while (p != limit && static_cast<unsigned char>(*p - '0') < 10) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
        if (++count > MAX_DIGITS) return false;
    }
    return true;
}

// The double nearest to numerator / denominator (ties to even), for 0 < numerator < 2^64 and
// 1 < denominator < 2^64 (the result is always a normal number), by a 128-by-64-bit integer
// division: exact, but slow where the dividend's upper half is not zero.
inline double exact_nearest_quotient(std::uint64_t numerator, std::uint64_t denominator) {
    // Scaled by 2^shift, the quotient has its leading bit at bit 63.
    int shift = 63 - (64 - std::countl_zero(numerator)) + (64 - std::countl_zero(denominator));
    Uint128 scaled = static_cast<Uint128>(numerator) << shift;
    if (scaled < (static_cast<Uint128>(denominator) << 63)) {
        scaled <<= 1;
        ++shift;
    }
    const auto quotient = static_cast<std::uint64_t>(scaled / denominator);
    const auto remainder = static_cast<std::uint64_t>(scaled % denominator);
    std::uint64_t mantissa = quotient >> 11;
    const std::uint64_t dropped = quotient & 0x7FF;
    if (dropped > 0x400 || (dropped == 0x400 && (remainder != 0 || (mantissa & 1) != 0))) ++mantissa;
    int exponent = 11 - shift;  // the value is mantissa * 2^exponent
    if (mantissa == (std::uint64_t{1} << 53)) {
        mantissa >>= 1;
        ++exponent;
    }
    const auto biased = static_cast<std::uint64_t>(exponent + 52 + 1023);
    return std::bit_cast<double>((biased << 52) | (mantissa & ((std::uint64_t{1} << 52) - 1)));
}

// The same, faster: below 2^53 by a division of doubles, otherwise mostly by one division of
// 64-bit-significand numbers, which hold both integers exactly: their quotient, rounded once to 64 bits, rounds on to the same double as the exact
// one unless it landed exactly halfway between two doubles (its lowest 11 bits 100 0000 0000),
// where the exact division decides.
[[gnu::always_inline]] inline double nearest_quotient(std::uint64_t numerator, std::uint64_t denominator) {
    // Both exact as doubles (10^19 is 2^19 times 5^19, which is below 2^53): their division rounds
    // once, to the nearest.
    if (numerator < (std::uint64_t{1} << 53)) return static_cast<double>(numerator) / static_cast<double>(denominator);
#if defined(__x86_64__)
    static_assert(std::numeric_limits<long double>::digits == 64);
    const long double quotient = static_cast<long double>(numerator) / static_cast<long double>(denominator);
    std::uint64_t significand;
    std::memcpy(&significand, &quotient, sizeof significand);  // the low 8 bytes of the x87 format
    if ((significand & 0x7FF) != 0x400) return static_cast<double>(quotient);
#endif
    return exact_nearest_quotient(numerator, denominator);
}

}  // namespace plain_decimal_detail

// Reads the plain decimal that begins at `p`; where it ends, or nullptr when the text there is not
// one this reader takes. Whether the number ends there (and not, say, in an exponent) is the
// caller's to check.
inline const char* read_plain_decimal(const char* p, const char* limit, double& value) {
    using namespace plain_decimal_detail;
    const bool negative = p != limit && *p == '-';
    if (negative) ++p;
    std::uint64_t digits = 0;
    int count = 0;
    if (!add_digits(p, limit, digits, count) || count == 0) return nullptr;
    int fraction_count = 0;
    if (p != limit && *p == '.') {
        ++p;
        const int whole_count = count;
        if (!add_digits(p, limit, digits, count) || count == whole_count) return nullptr;
        fraction_count = count - whole_count;
    }
    double magnitude = 0.0;
    if (digits == 0) {
        magnitude = 0.0;
    } else if (fraction_count == 0) {
        magnitude = static_cast<double>(digits);  // rounds to nearest, ties to even
    } else {
        magnitude = nearest_quotient(digits, POWERS_OF_TEN[fraction_count]);
    }
    value = negative ? -magnitude : magnitude;
    return p;
}

}  // namespace rts
