/*
 * Tests the way from the bytes of a CSV file to numbers, one layer at a time. The record parser
 * takes a piece of text and is told whether it is the last one, then returns a record, asks for
 * more text or reports the end. The file stream feeds it blocks, joins records that cross a block
 * end and keeps the offset at which the next record starts. The number readers turn a single field
 * into a value or refuse it.
 */
#include "analysis/run_analysis_csv_record.hpp"
#include "analysis/run_analysis_csv_stream.hpp"
#include "analysis/run_analysis_numbers.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rts {
namespace {

using testing::TempDir;

// Holds its own copies of a parsed record, so it stays valid after the text, the record and the
// scratch buffer are gone.
struct Parsed {
    CsvParseStatus status;
    std::vector<std::string> fields;
    std::size_t consumed;
    bool comment;
    std::string raw;
};

// Parses one record from the start of the text. The fields and the raw line are copied before the
// local record and scratch go out of scope.
Parsed parse(std::string_view text, bool at_end, bool comments = true) {
    CsvRecord record;
    std::string scratch;
    std::size_t consumed = 0;
    const auto status = parse_csv_record(text, at_end, comments, record, scratch, consumed);
    return {status, {record.fields.begin(), record.fields.end()}, consumed, record.comment, std::string(record.raw)};
}

TEST(RunAnalysisCsvRecord, SplitsRecordsAsACsvReaderDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
        // Counts the line end too: "1.0,real,3" is 10 characters, so CR LF gives 12 and a single
        // CR or LF gives 11.
        std::size_t consumed;
    };
    // Quotes only have a meaning at the start of a field, so a"b keeps its quote while
    // "quoted"tail loses both. An empty line is a record without fields, and a trailing comma adds
    // an empty field.
    const Case cases[] = {
        {"1.0,real,3\r\nnext", {"1.0", "real", "3"}, 12},
        {"1.0,real,3\nnext", {"1.0", "real", "3"}, 11},
        {"1.0,real,3\rnext", {"1.0", "real", "3"}, 11},
        {"a,,b,\r\n", {"a", "", "b", ""}, 7},
        {"\"x,y\",\"say \"\"hi\"\"\",z\r\n", {"x,y", "say \"hi\"", "z"}, 22},
        {"\"two\r\nlines\",2\n", {"two\r\nlines", "2"}, 15},
        {"\"quoted\"tail,b\n", {"quotedtail", "b"}, 15},
        {"a\"b,c\n", {"a\"b", "c"}, 6},
        {"\r\nnext", {}, 2},
        {"last,row", {"last", "row"}, 8},
        {"trailing,", {"trailing", ""}, 9},
        {"\"unclosed,x", {"unclosed,x"}, 11},
    };
    for (const auto& c : cases) {
        // The text is passed as the end of the input, so rows without a line end and an unclosed
        // quote still give a record.
        const auto parsed = parse(c.text, true);
        ASSERT_EQ(parsed.status, CsvParseStatus::RECORD) << c.text;
        EXPECT_EQ(parsed.fields, c.fields) << c.text;
        EXPECT_EQ(parsed.consumed, c.consumed) << c.text;
        EXPECT_FALSE(parsed.comment);
    }
}

TEST(RunAnalysisCsvRecord, HashLinesAreCommentsOnlyWhenAskedFor) {
    // The open quote in the comment must not start a quoted field, or the record would run on into
    // the next line. The 21 characters of the line and its CR LF make the 23 consumed.
    const auto comment = parse("# Scenario Name: a,\"b\r\nx,y\r\n", false);
    ASSERT_EQ(comment.status, CsvParseStatus::RECORD);
    EXPECT_TRUE(comment.comment);
    EXPECT_EQ(comment.raw, "# Scenario Name: a,\"b");
    EXPECT_TRUE(comment.fields.empty());
    EXPECT_EQ(comment.consumed, 23u);

    const auto split = parse("#a,b\n", false, false);
    EXPECT_FALSE(split.comment);
    EXPECT_EQ(split.fields, (std::vector<std::string>{"#a", "b"}));
}

TEST(RunAnalysisCsvRecord, WaitsForMoreTextWhereTheRecordMayGoOn) {
    // A final CR may be followed by LF, and a closing quote may be the first half of a doubled
    // one. Deciding too early would split one record in two or end a field too soon.
    const char* incomplete[] = {"1.0,real", "1.0,real,\r", "\"open quote\r\n", "\"ends in a quote\"", "# comment",
                                "\r",       "a,"};
    for (const char* text : incomplete) {
        EXPECT_EQ(parse(text, false).status, CsvParseStatus::INCOMPLETE) << text;
        // The same text at the end of the input has nothing left to wait for and becomes a record.
        EXPECT_EQ(parse(text, true).status, CsvParseStatus::RECORD) << text;
    }
    // Empty text is kept apart from an empty line: it means either more to come or the end, not a
    // record without fields.
    EXPECT_EQ(parse("", false).status, CsvParseStatus::INCOMPLETE);
    EXPECT_EQ(parse("", true).status, CsvParseStatus::END);
}

TEST(RunAnalysisCsvStream, RecordsAcrossBlockBoundariesComeOutWhole) {
    TempDir dir;
    // Rows of varying length so that block ends fall everywhere, one quoted field with a line break
    // and one record longer than a block.
    std::string text = "timestamp,source,note\r\n";
    const int rows = 200000;
    // The note runs through 13 lengths from 0 to 12, and the index grows in digits, so the row
    // starts drift against the block size.
    for (int i = 0; i < rows; ++i) text += std::to_string(i) + ".5,real," + std::string(i % 13, 'n') + "\r\n";
    text += "1,\"split\r\nfield\",x\r\n";
    // This record cannot fit into one block, so the stream has to gather more than a block before
    // it can return it.
    text += "2," + std::string(CsvFileStream::BLOCK_SIZE + 100, 'w') + ",end";
    ASSERT_GT(text.size(), CsvFileStream::BLOCK_SIZE);
    testing::write_file(dir / "big.csv", text);

    CsvFileStream stream(dir / "big.csv");
    CsvRecord record;
    ASSERT_TRUE(stream.next(record));
    EXPECT_EQ(record.fields.size(), 3u);
    for (int i = 0; i < rows; ++i) {
        // Asserts instead of expecting, so that one lost record ends the test rather than failing
        // on all the rows after it.
        ASSERT_TRUE(stream.next(record)) << i;
        ASSERT_EQ(record.fields.size(), 3u) << i;
        ASSERT_EQ(record.fields[0], std::to_string(i) + ".5");
        ASSERT_EQ(record.fields[2].size(), static_cast<std::size_t>(i % 13));
    }
    ASSERT_TRUE(stream.next(record));
    EXPECT_EQ(record.fields[1], "split\r\nfield");
    ASSERT_TRUE(stream.next(record));
    EXPECT_EQ(record.fields[1].size(), CsvFileStream::BLOCK_SIZE + 100);
    EXPECT_EQ(record.fields[2], "end");
    EXPECT_FALSE(stream.next(record));
    EXPECT_FALSE(stream.failed());
}

TEST(RunAnalysisCsvStream, TellsWhereEachRecordStartsAndGoesOnFromThere) {
    TempDir dir;
    // Records of every line end, one quoted over two lines, and one longer than a block.
    const std::string long_field(CsvFileStream::BLOCK_SIZE + 10, 'w');
    // From the second record on, the first field is the record's own index, which the seek loop
    // below relies on.
    const std::vector<std::string> records = {"a,b\r\n", "1,\"two\r\nlines\"\n", "2,x\r", "3," + long_field + "\r\n", "4,end"};
    std::string text;
    std::vector<std::uint64_t> starts;
    for (const auto& record : records) {
        starts.push_back(text.size());
        text += record;
    }
    testing::write_file(dir / "offsets.csv", text);

    CsvFileStream stream(dir / "offsets.csv");
    CsvRecord record;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Before each read the offset is the start of the record about to come. After "2,x" with
        // its single CR it must not include the character that was looked at to rule out an LF.
        EXPECT_EQ(stream.offset(), starts[i]) << i;
        ASSERT_TRUE(stream.next(record)) << i;
    }
    // The last record has no line end, so its end is the end of the file.
    EXPECT_EQ(stream.offset(), text.size());
    EXPECT_FALSE(stream.next(record));

    // Back to any record start, the records from there come again.
    for (const std::size_t i : {3u, 1u, 4u}) {
        // The first seek comes after the stream has hit the end of the file, so seeking must also
        // make it readable again. The order goes back, further back, then forward over the long
        // record.
        stream.seek(starts[i]);
        ASSERT_TRUE(stream.next(record)) << i;
        EXPECT_EQ(record.fields[0], std::to_string(i)) << i;
        EXPECT_EQ(stream.offset(), i + 1 < starts.size() ? starts[i + 1] : text.size()) << i;
    }
    EXPECT_FALSE(stream.failed());
}

TEST(RunAnalysisCsvStream, OpenAndReadFailuresAreWordedWithTheErrorNumberAndPath) {
    TempDir dir;
    CsvRecord record;
    // Constructing the stream on a missing file does not throw. The failure shows in the first
    // next() and in error().
    CsvFileStream missing(dir / "none.csv");
    EXPECT_FALSE(missing.next(record));
    EXPECT_EQ(missing.error(), "[Errno 2] No such file or directory: '" + (dir / "none.csv").string() + "'");

    // A folder exists, so the failure is that it cannot be read as a file, with an error number of
    // its own.
    CsvFileStream folder(dir.path());
    EXPECT_FALSE(folder.next(record));
    EXPECT_EQ(folder.error(), "[Errno 21] Is a directory: '" + dir.path().string() + "'");
}

TEST(RunAnalysisNumbers, ReadsWhatAPersonWritesAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Spaces around the number and one plus sign are accepted. Text after the number, a decimal
    // comma, nan, infinities and a value too large for a double are refused, so none of them can
    // reach the statistics.
    const Case cases[] = {
        {"5.0", 5.0}, {"-0.25", -0.25}, {" 12.5 ", 12.5}, {"+3", 3.0},   {"1e-05", 1e-05}, {".5", 0.5},
        {"7", 7.0},   {"", {}},         {" ", {}},        {"abc", {}},   {"1.0x", {}},     {"1,0", {}},
        {"nan", {}},  {"inf", {}},      {"-inf", {}},     {"1e999", {}}, {"+-1", {}},      {"--1", {}},
    };
    for (const auto& c : cases) {
        const auto value = read_analysis_real(c.text);
        EXPECT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (value && c.value) {
            EXPECT_EQ(*value, *c.value) << c.text;
        }
    }

    struct IntegerCase {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // "7.0" is refused and not cut to 7, and a number beyond 64 bits is refused and not clamped.
    const IntegerCase integers[] = {{"7", 7},    {" 12 ", 12}, {"+3", 3}, {"-1", -1},
                                    {"7.0", {}}, {"x", {}},    {"", {}},  {"99999999999999999999", {}}};
    for (const auto& c : integers) EXPECT_EQ(read_analysis_integer(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace rts
