/*
 * Checks how single values and whole rows become CSV text. The parameterized test sends each value
 * through csv_field_text and then csv_quote, with one set of numbers and one of strings. The row
 * tests then cover separators, line endings and quoting in joined output.
 */
#include "utils/csv_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace rts {
namespace {

struct FieldCase {
    const char* label;
    CsvField field;
    std::string text;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FieldCase; without it a failing parameter would be printed as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.label;
}

class CsvFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CsvFieldTest, WritesTheFieldAsOneCsvValue) {
    const auto& param = GetParam();
    EXPECT_EQ(csv_quote(csv_field_text(param.field)), param.text);
}

// Whole reals keep a decimal part, so 5.0 does not read as an integer, and the 64-bit limits must
// come out without passing through a double, which would round them.
INSTANTIATE_TEST_SUITE_P(
    Numbers, CsvFieldTest,
    ::testing::Values(FieldCase{"int", 7, "7"}, FieldCase{"negative int", -42, "-42"},
                      FieldCase{"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
                      FieldCase{"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
                      FieldCase{"whole real", 5.0, "5.0"}, FieldCase{"tenth", 0.1, "0.1"},
                      FieldCase{"small real", 1e-05, "1e-05"}, FieldCase{"negative real", -1234.5, "-1234.5"},
                      FieldCase{"float", 0.5f, "0.5"}, FieldCase{"large real", 1e16, "1e+16"},
                      FieldCase{"nan", std::numeric_limits<double>::quiet_NaN(), "nan"}));

// Commas, quotes, line feeds and carriage returns force quoting; semicolons, tabs and spaces do
// not. Inner quotes are doubled, so a lone quote becomes four: two enclosing and two for the
// character.
INSTANTIATE_TEST_SUITE_P(
    Text, CsvFieldTest,
    ::testing::Values(FieldCase{"plain", "JSON_BULK_UPDATE", "JSON_BULK_UPDATE"},
                      FieldCase{"spaces and slash", "tgtset /-s", "tgtset /-s"}, FieldCase{"empty", "", ""},
                      FieldCase{"utf8", std::string("caf\xc3\xa9 \xe2\x86\x92"), "caf\xc3\xa9 \xe2\x86\x92"},
                      FieldCase{"semicolon and tab", "a;b\tc", "a;b\tc"},
                      FieldCase{"comma", "tgtset 1,2", "\"tgtset 1,2\""},
                      FieldCase{"quote", "say \"hi\"", "\"say \"\"hi\"\"\""}, FieldCase{"lone quote", "\"", "\"\"\"\""},
                      FieldCase{"line feed", "a\nb", "\"a\nb\""}, FieldCase{"carriage return", "a\rb", "\"a\rb\""},
                      FieldCase{"digits as text stay text", std::string("5"), "5"}));

TEST(CsvRow, JoinsFieldsWithCommasAndEndsWithCrLf) {
    EXPECT_EQ(csv_row({12.5, "simulated", 3, 100.0, -0.25, 1e-05}), "12.5,simulated,3,100.0,-0.25,1e-05\r\n");
    // The empty last field still gets its comma, which keeps the column count at four.
    EXPECT_EQ(csv_row({1, "x,y", "q\"q", ""}), "1,\"x,y\",\"q\"\"q\",\r\n");
    // A row without fields is still a line ending.
    EXPECT_EQ(csv_row({}), "\r\n");
}

TEST(CsvRow, HeaderNamesFollowTheSameQuoting) {
    EXPECT_EQ(csv_header_row({"timestamp", "x_ft", "note, free"}), "timestamp,x_ft,\"note, free\"\r\n");
}

}  // namespace
}  // namespace rts
