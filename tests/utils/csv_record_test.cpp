/*
 * Fixes the text a CsvRecord produces: fields are chained on one by one, and to_text or append_to
 * turns them into a line ending in CR LF. The first test takes csv_row as the reference, while the
 * others spell out the expected bytes. They cover appending to existing text, copies, rows that
 * are already formatted and the limit on the number of fields.
 */
#include "utils/csv_record.hpp"

#include "utils/csv_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace rts {
namespace {

// A row made of plain values must read exactly like the same row through csv_row, which the
// writer used to format on the caller's thread: the trace files must not change with the path.
TEST(CsvRecord, ReadsLikeTheSameRowThroughCsvRow) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The same row given twice, once as a record and once as fields. Both lists must name the same
    // values in the same order.
    struct Case {
        const char* label;
        CsvRecord record;
        std::vector<CsvField> fields;
    };
    // The reals are picked where formatting tends to differ: 0.1 + 0.2 needs 17 digits
    // (0.30000000000000004), 9007199254740993.0 is 2^53 + 1 and is stored as ...992, and 5e-324 is
    // the smallest positive double.
    const Case cases[] = {
        {"trail row",
         CsvRecord().real(100.02).literal("simulated").integer(32).real(0.1 + 0.2).real(1e16).real(-1e22),
         {100.02, "simulated", 32, 0.1 + 0.2, 1e16, -1e22}},
        {"edge reals",
         CsvRecord()
             .real(-0.0)
             .real(1e-05)
             .real(0.0001)
             .real(9007199254740993.0)
             .real(5e-324)
             .real(std::numeric_limits<double>::max()),
         {-0.0, 1e-05, 0.0001, 9007199254740993.0, 5e-324, std::numeric_limits<double>::max()}},
        {"not finite", CsvRecord().real(nan).real(inf).real(-inf), {nan, inf, -inf}},
        {"integers",
         CsvRecord()
             .integer(0)
             .integer(-7)
             .integer(std::numeric_limits<std::int64_t>::min())
             .integer(std::numeric_limits<std::int64_t>::max()),
         {0, -7, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}},
        {"texts that need quoting",
         CsvRecord().text("tgtset 1,2").text("say \"hi\"").text("a\r\nb").literal("x,y").text(""),
         {"tgtset 1,2", "say \"hi\"", "a\r\nb", "x,y", ""}},
        {"sent position",
         CsvRecord().real(12.25).integer(4).real(1.0).real(2.0).real(3.0).text(
             "tgtset 4 1.0 2.0 3.0 a command longer than any small-string buffer"),
         {12.25, 4, 1.0, 2.0, 3.0, "tgtset 4 1.0 2.0 3.0 a command longer than any small-string buffer"}},
        {"no field", CsvRecord(), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.to_text(), csv_row(c.fields)) << c.label;
        // The count is checked separately because a comma inside a quoted text must not count as a
        // field boundary.
        EXPECT_EQ(c.record.size(), c.fields.size()) << c.label;
    }
}

TEST(CsvRecord, AppendsToWhatIsThere) {
    std::string text = "before\r\n";
    // append_to must add at the end and leave the existing text alone, so many rows can be
    // gathered in one string.
    CsvRecord().real(1.5).text("b").append_to(text);
    CsvRecord().integer(2).append_to(text);
    EXPECT_EQ(text, "before\r\n1.5,b\r\n2\r\n");
}

TEST(CsvRecord, CopiesKeepTheirOwnTexts) {
    CsvRecord original;
    original.text("first").text("second");
    // Copied before the third text is added: if the two shared their text storage, the later
    // addition could show up in the copy.
    CsvRecord copy = original;
    original.text("third");
    EXPECT_EQ(copy.to_text(), "first,second\r\n");
    EXPECT_EQ(original.to_text(), "first,second,third\r\n");
}

TEST(CsvRecord, AFormattedRowIsWrittenAsItIs) {
    // The text already carries its quotes and line end, so quoting it again or adding another CR
    // LF would spoil the row.
    const CsvRecord record = CsvRecord::formatted_row("1,\"x,y\"\r\n");
    EXPECT_EQ(record.to_text(), "1,\"x,y\"\r\n");
    CsvRecord full = record;
    // A formatted row counts as complete, so even one more field is refused.
    EXPECT_THROW(full.real(1.0), std::length_error);
}

TEST(CsvRecord, ASeventhFieldIsRefused) {
    CsvRecord record;
    // Fills the record exactly; the expected text below, 0 to 5, ties MAX_FIELDS to six.
    for (std::size_t i = 0; i < CsvRecord::MAX_FIELDS; ++i) record.integer(static_cast<std::int64_t>(i));
    EXPECT_THROW(record.real(1.0), std::length_error);
    EXPECT_THROW(record.text("x"), std::length_error);
    // The refused fields left no trace: the record still holds its six values and remains usable.
    EXPECT_EQ(record.to_text(), "0,1,2,3,4,5\r\n");
}

}  // namespace
}  // namespace rts
