/*
 * Pins the text form of numbers in both directions: doubles written as the shortest text that
 * reads back exactly or with two fixed decimals, and typed whole numbers parsed strictly. Tables
 * hold the boundary cases, and a random sweep covers the round trip over a wide range of
 * magnitudes.
 */
#include "utils/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

namespace rts {
namespace {

TEST(FormatReal, ShortestFormWithAPointOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // The pairs around the limits fix where the notation changes: 0.0001 stays positional but
    // 1e-05 does not, and 9999999999999998.0 is written out while 1e16 gets an exponent.
    const Case cases[] = {
        {5.0, "5.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {18520.0, "18520.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-45.5, "-45.5"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {123.456, "123.456"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.5e-10, "-2.5e-10"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.text;
}

TEST(FormatReal, NonFiniteValues) {
    EXPECT_EQ(format_real(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(format_real(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_real(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FormatReal, ReadsBackToTheSameDouble) {
    // The fixed seed repeats the same engine sequence on each run, so a failure can be reproduced.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> exponent(-30, 30);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const auto text = format_real(value);
        // Exact comparison is intended: a single lost digit would give a neighbouring double.
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
}

TEST(FormatFixed2, TwoDecimalsRoundedHalfEven) {
    EXPECT_EQ(format_fixed2(10), "10.00");
    EXPECT_EQ(format_fixed2(-45.5), "-45.50");
    // 0.125 is exact in binary and so a true tie, which goes to the even digit 2.
    EXPECT_EQ(format_fixed2(0.125), "0.12");
    EXPECT_EQ(format_fixed2(2.675), "2.67");  // 2.675 is just below in binary
    EXPECT_EQ(format_fixed2(1e6), "1000000.00");
}

TEST(ParseWholeNumber, TakesWhatAnOperatorTypesAsAWholeNumberAndNothingElse) {
    struct Case {
        const char* text;
        bool accepted;
        int number;
    };
    // 2147483647 is the largest 32-bit int and the next value up is refused, not wrapped. The
    // twenty nines would overflow even a 64-bit integer.
    const Case cases[] = {
        {"60", true, 60},
        {" 180 ", true, 180},
        {"\t7\n", true, 7},
        {"+5", true, 5},
        {"-5", true, -5},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"60.5", false, 0},
        {"60.0", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+", false, 0},
        {"+-5", false, 0},
        {"--5", false, 0},
        {"6 0", false, 0},
        {"abc", false, 0},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A start value that no case expects reveals a write to the output on refusal, even a
        // write of 0.
        int number = -12345;
        EXPECT_EQ(parse_whole_number(c.text, number), c.accepted);
        EXPECT_EQ(number, c.accepted ? c.number : -12345);  // untouched when refused
    }
}

}  // namespace
}  // namespace rts
