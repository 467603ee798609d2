/*
 * Holds read_plain_decimal() to the results of std::from_chars, bit for bit, on chosen texts,
 * rounding ties, shortest forms of random doubles and random digit strings. The reader takes plain
 * decimals of up to 19 digits and returns where it stopped, or a null pointer when the text is
 * left to from_chars. Random tests use fixed seeds, so a failure can be repeated.
 */
#include "analysis/plain_decimal.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

namespace rts {
namespace {

// What std::from_chars makes of the whole text; the reference every reading must match bit for bit.
double from_chars_value(const std::string& text) {
    // Both the error code and the end are checked, because from_chars also succeeds on a mere
    // prefix and would then be no reference for the whole text.
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(error, std::errc()) << text;
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return value;
}

void expect_read_as_from_chars(const std::string& text) {
    // Starts at an unlikely number, so a reader that reports success without storing a result is
    // noticed.
    double value = 12345.0;
    const char* end = read_plain_decimal(text.data(), text.data() + text.size(), value);
    ASSERT_EQ(end, text.data() + text.size()) << text;
    // Bits are compared because -0.0 == 0.0 is true; a lost sign on "-0" would otherwise pass.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(from_chars_value(text)))
        << text << " read as " << value;
}

// Without a precision, to_chars writes the fewest digits that read back to the same double, and
// the fixed format keeps exponents out. The values passed here lie between about 1e-7 and 1e15 in
// size, so 64 characters are ample.
std::string shortest(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    EXPECT_EQ(error, std::errc());
    return {buffer, end};
}

TEST(PlainDecimalTest, ReadsWhatFromCharsReads) {
    // 9007199254740993 is 2^53 + 1, midway between two doubles, and rounds down to the even
    // ...992, while ...995 rounds up to ...996. Leading and trailing zeros count towards the 19
    // digits: 18 decimals after "0." are still read, 19 are refused further down.
    const char* const texts[] = {
        "0", "-0", "0.0", "-0.000", "7", "007.25", "1.5", "-1.5", "0.1", "0.30000000000000004",
        "12345.678", "9999999999999999999", "1234567890123456789", "0.000000000000000001",
        "1.000000000000000000", "9007199254740992", "9007199254740993", "9007199254740995",
        "4503599627370496.5", "4503599627370497.5", "18446744073709551.61", "0.999999999999999999", "0000000000000000001",
        "1.7976931348623157", "2.2250738585072014", "179769313486231570.0", "5e-324",
    };
    for (const std::string text : texts) {
        if (text.find('e') != std::string::npos) continue;
        expect_read_as_from_chars(text);
    }
}

// Halfway between two neighbouring doubles, where only ties-to-even decides: above 2^52 the
// doubles are integers or halves, so the middles are short decimals.
TEST(PlainDecimalTest, TiesRoundToEven) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Sets bit 52 and fills the bits below at random, giving an integer from 2^52 up to 2^53.
        // Doubles are 1 apart there, so adding ".5" makes an exact tie.
        const std::uint64_t above = std::uint64_t{1} << 52 | (random() & ((std::uint64_t{1} << 52) - 1));
        expect_read_as_from_chars(std::to_string(above) + ".5");
        expect_read_as_from_chars("-" + std::to_string(above) + ".5");
        // From 2^53 on doubles are 2 apart, so an odd integer is itself a tie. The endings ".01"
        // and, on the even number below, ".99" lie just above and just below the tie, where the
        // nearer neighbour must win over the even one.
        const std::uint64_t odd = (std::uint64_t{1} << 53 | (random() & ((std::uint64_t{1} << 52) - 1))) | 1;
        expect_read_as_from_chars(std::to_string(odd));
        expect_read_as_from_chars(std::to_string(odd) + ".0");
        expect_read_as_from_chars(std::to_string(odd) + ".01");
        expect_read_as_from_chars(std::to_string(odd - 1) + ".99");
    }
}

TEST(PlainDecimalTest, ShortestTextsOfRandomDoublesReadBack) {
    std::mt19937_64 random(11);
    // Drawing the exponent and not the value spreads the numbers evenly over the magnitudes; a
    // uniform draw up to 1e15 would hardly ever give a small one.
    std::uniform_real_distribution<double> exponent(-7.0, 15.0);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::pow(10.0, exponent(random)) * (random() % 2 == 0 ? 1.0 : -1.0);
        const std::string text = shortest(value);
        double read = 0.0;
        const char* end = read_plain_decimal(text.data(), text.data() + text.size(), read);
        if (end == nullptr) continue;  // over 19 digits: from_chars' to read
        ASSERT_EQ(end, text.data() + text.size()) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(value)) << text;
    }
}

TEST(PlainDecimalTest, RandomDigitStringsReadAsFromChars) {
    std::mt19937_64 random(13);
    for (int i = 0; i < 200000; ++i) {
        // 1 to 19 digits, all within the limit, so here a null pointer counts as a failure.
        const int length = 1 + static_cast<int>(random() % 19);
        std::string digits;
        for (int d = 0; d < length; ++d) digits += static_cast<char>('0' + random() % 10);
        // Zero stands for no point. Otherwise the point falls between two digits, since forms like
        // ".5" and "5." are refused by the reader.
        const int point = static_cast<int>(random() % static_cast<unsigned>(length));
        std::string text = point == 0 ? digits : digits.substr(0, point) + "." + digits.substr(point);
        if (random() % 3 == 0) text = "-" + text;
        expect_read_as_from_chars(text);
    }
}

TEST(PlainDecimalTest, LeavesOtherTextsToFromChars) {
    // Besides malformed texts and names such as "inf", the list holds numbers of 20 digits or
    // more, which are valid but too long for this reader.
    const char* const refused[] = {"", "-", ".5", "5.", "-.5", "+5", " 5", "inf", "nan", "abc",
                                   "12345678901234567890", "1.2345678901234567890", "0.00000000000000000001", "0.0000000000000000001"};
    for (const std::string text : refused) {
        double value = 0.0;
        EXPECT_EQ(read_plain_decimal(text.data(), text.data() + text.size(), value), nullptr) << text;
    }
    // The digits before an exponent or a field's end are read; the caller sees where they stop.
    const std::string with_exponent = "1.5e3,";
    double value = 0.0;
    EXPECT_EQ(read_plain_decimal(with_exponent.data(), with_exponent.data() + with_exponent.size(), value),
              with_exponent.data() + 3);
    const std::string cut = "2.25,7";
    EXPECT_EQ(read_plain_decimal(cut.data(), cut.data() + cut.size(), value), cut.data() + 4);
    EXPECT_EQ(value, 2.25);
}

}  // namespace
}  // namespace rts
