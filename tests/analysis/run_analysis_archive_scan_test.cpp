/*
 * Holds the quick archive scan against the full JSON parser and against the reader that combines
 * the two. The scan goes through the file block by block, judges whether it is valid JSON and
 * picks up the raw literal of the scenario name on the way. A valid verdict lets the reader use
 * that literal, an invalid one sends the document to the full parser, and a failed read ends in an
 * error. The cases therefore cover agreement on validity, tokens cut by block ends, the limit on a
 * single value, and which name counts.
 */
#include "analysis/run_analysis_archive_scan.hpp"

#include "analysis/run_analysis_archive_file.hpp"
#include "support/temp_dir.hpp"
#include "utils/json_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::TempDir;

class ArchiveScanTest : public ::testing::Test {
protected:
    // Writes the text to run.json and scans that file. The file stays in place afterwards, so a
    // test can hand the same document to another reader.
    ArchiveScan scan(const std::string& text) {
        testing::write_file(dir / "run.json", text);
        return scan_archive_file(dir / "run.json");
    }

    TempDir dir;
};

// The fast check and the full parser agree on what is JSON, and on how deep a document from
// outside may be nested.
TEST_F(ArchiveScanTest, AcceptsExactlyWhatTheFullParserAccepts) {
    // No expected verdict is listed, because the full parser supplies it. The nesting limit is
    // tested from the accepted side with exactly MAX_JSON_DEPTH open lists.
    const std::vector<std::string> documents{
        "{}",
        " \r\n\t{\"a\": [1, -0.5e+10, 0, 0.25E-3, true, false, null, \"x\\u00e9\\ud83d\\ude00\\n\\/\"]} \n",
        "[]",
        "\"just text \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
        "-12",
        std::string(500, '[') + std::string(500, ']'),
        std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']'),
        std::string(MAX_JSON_DEPTH + 1, '{') + std::string(MAX_JSON_DEPTH + 1, '}'),
        "{\"a\":{\"b\":[{}, [], \"\"]}}",
        "",
        "   ",
        "{",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "[1,]",
        "[,1]",
        "01",
        "1.",
        ".5",
        "-",
        "1e",
        "1e+",
        "+1",
        "1.5.2",
        "[1 2]",
        "{1: 2}",
        "{\"a\"}",
        "'a'",
        "{\"a\":1]",
        "[}",
        "{\"a\":1}}",
        "{\"a\":1} x",
        "nul",
        "truex",
        "NaN",
        "\"\x01\"",
        "\"\\q\"",
        "\"\\u12\"",
        "\"\\u12g4\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\\ud800\\u0041\"",
        "\"\xc0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xe2\x82\"",
        "\"\x80\"",
        "\"unterminated",
    };
    for (const auto& text : documents) {
        Json document;
        std::string error;
        // The parser's answer is the reference for the scan of the same text, so a change to what
        // either accepts shows up here.
        const bool valid = parse_json_document(text, document, error);
        const auto result = scan(text);
        EXPECT_EQ(result.verdict == ArchiveScan::Verdict::VALID, valid) << "'" << text << "'";
    }
}

TEST_F(ArchiveScanTest, TokensThatStraddleReadBlocks) {
    // Long strings, numbers and escapes of every length, so that each kind of token is cut by the
    // end of a read block somewhere; and one string longer than a block.
    std::string text = "{\"metadata\": {\"scenario_name\": \"Long \\u00e9\"}, \"data\": [";
    // The string part runs through 37 lengths, which keeps shifting the tokens against the block
    // ends. Each pass ends in a comma, so one more element has to follow to keep the list valid.
    for (int i = 0; i < 120000; ++i) {
        text += std::to_string(i) + ".25e-1, \"\\u00e9" + std::string(static_cast<std::size_t>(i % 37), 'a') +
                "\xe2\x82\xac\", true, null, ";
    }
    // At 5 MiB this string is longer than the 4 MiB the readers take at a time, so at least one
    // block end falls inside it.
    text += "\"" + std::string(std::size_t{5} << 20, 'b') + "\"]}";
    const auto valid = scan(text);
    EXPECT_EQ(valid.verdict, ArchiveScan::Verdict::VALID);
    EXPECT_TRUE(valid.top_level_object);
    // The literal is kept as written in the file, with its quotes and with the escape not decoded.
    EXPECT_EQ(valid.scenario_name_literal, "\"Long \\u00e9\"");

    // Without the last brace the fault only shows at the end of the file, after all the earlier
    // blocks were accepted.
    text.pop_back();
    EXPECT_EQ(scan(text).verdict, ArchiveScan::Verdict::INVALID);
}

TEST_F(ArchiveScanTest, AValueLongerThanAnyOfARunIsRefusedInsteadOfHeld) {
    // One byte more than the limit. The document is well-formed JSON, so only the length can be
    // the reason for the refusal.
    const std::string text = "{\"data\": [\"" + std::string(MAX_ARCHIVE_TOKEN_BYTES + 1, 'b') + "\"]}";
    const auto refused = scan(text);
    // The verdict is READ_FAILED and not INVALID, which keeps the document from going on to the
    // full parser that would hold the value in memory.
    EXPECT_EQ(refused.verdict, ArchiveScan::Verdict::READ_FAILED);
    EXPECT_NE(refused.error.find("holds a value longer than 64.0 MiB; it is not an archive of a run"),
              std::string::npos)
        << refused.error;
    // Reads the run.json that scan() left behind. The quote after the prefix opens the file's
    // path, which shows that the scan's own error came through and not a parser message.
    const auto outcome = read_archive_scenario_name(dir / "run.json");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().rfind("Could not load archive file: '", 0), 0u) << outcome.error();
}

TEST_F(ArchiveScanTest, FindsTheNameOfTheLastTopLevelMetadataOnly) {
    struct Case {
        const char* text;
        // Empty when the last top-level metadata gives no name as a string.
        std::optional<std::string> literal;
    };
    // A later metadata replaces an earlier one completely, so a name found in the first must be
    // dropped even if the second has none or is no object.
    const Case cases[] = {
        {R"({"metadata": {"scenario_name": "A\"B"}})", R"("A\"B")"},
        {R"({"metadata": {"inner": {"scenario_name": "deep"}, "scenario_name": "top"}})", R"("top")"},
        {R"({"metadata": {"scenario_name": "first"}, "metadata": {"other": 1}})", std::nullopt},
        {R"({"metadata": {"scenario_name": "first"}, "metadata": null})", std::nullopt},
        {R"({"metadata": {"scenario_name": 5}})", std::nullopt},
        {R"({"scenario_name": "not in metadata", "x": {"metadata": {"scenario_name": "nested"}}})", std::nullopt},
        {R"([{"metadata": {"scenario_name": "in a list"}}])", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = scan(c.text);
        // A missing name does not make a document invalid, so the verdict is checked apart from
        // the literal.
        ASSERT_EQ(result.verdict, ArchiveScan::Verdict::VALID) << c.text;
        EXPECT_EQ(result.scenario_name_literal, c.literal) << c.text;
    }
}

// What the fast check refuses goes to the full parser, which words the failure or, for the few
// documents it takes and the check does not (a byte-order mark), reads the name itself.
TEST_F(ArchiveScanTest, TheFullParserHasTheLastWord) {
    testing::write_file(dir / "bom.json", "\xef\xbb\xbf{\"metadata\": {\"scenario_name\": \"Marked\"}}");
    EXPECT_EQ(scan_archive_file(dir / "bom.json").verdict, ArchiveScan::Verdict::INVALID);
    const auto marked = read_archive_scenario_name(dir / "bom.json");
    ASSERT_TRUE(marked.ok()) << marked.error();
    EXPECT_EQ(marked.value(), "Marked");

    testing::write_file(dir / "twice.json", R"({"metadata": {"scenario_name": "A"}, "metadata": 3})");
    // The document is valid but its last metadata is a number, so the reader falls back to
    // "Unknown" instead of using "A".
    EXPECT_EQ(read_archive_scenario_name(dir / "twice.json").value(), "Unknown");

    // The name is complete before the cut, yet it must not be returned, because a name counts only
    // once the whole document has proved valid.
    testing::write_file(dir / "cut.json", R"({"metadata": {"scenario_name": "A"}, "simulation_results": [1.5, )");
    const auto cut = read_archive_scenario_name(dir / "cut.json");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(
        cut.error().rfind("Could not load archive file: [json.exception.parse_error.101] parse error at line 1", 0), 0u)
        << cut.error();
}

}  // namespace
}  // namespace rts
