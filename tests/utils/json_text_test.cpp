/*
 * Checks the JSON reader against the library's own parser, then its refusals, its depth limit,
 * reading from files and the short excerpts used for echoing values. A refusal returns false with
 * a reason in the error string and leaves the target document alone. Two helpers build texts of an
 * exact depth, so the limit can be tried at its last accepted level and one beyond it.
 */
#include "utils/json_text.hpp"

#include "support/temp_dir.hpp"
#include "utils/input_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// Depth 3 gives "[[[]]]"; the innermost array is empty but still counts as a level.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Objects inside arrays inside objects: both kinds of container count toward the depth.
std::string nested_mixed(std::size_t depth) {
    // Even levels open an object and odd ones an array. Each closer goes in front of the earlier
    // ones, so the ends mirror the starts: depth 3 gives {"k": [{"k": 1}]}.
    std::string open;
    std::string close;
    for (std::size_t level = 0; level < depth; ++level) {
        open += level % 2 == 0 ? "{\"k\": " : "[";
        close.insert(0, level % 2 == 0 ? "}" : "]");
    }
    return open + "1" + close;
}

TEST(ParseJsonDocument, BuildsTheSameDocumentAsTheLibrary) {
    const char* documents[] = {
        R"({"name": "Raid", "targets": [{"target_id": 1, "trajectory": []}], "b": true, "n": null})",
        R"([1, -2, 3.5, 1e300, 18446744073709551615, "text \u00e9 \n", [], {}])",
        R"({"a": 1, "b": {"c": [1, {"d": [2]}]}, "a": 2})",  // a repeated key keeps its first place
        "42",
        R"("just text")",
        " \n[ ]\t",
    };
    for (const char* text : documents) {
        Json parsed;
        std::string error;
        ASSERT_TRUE(parse_json_document(text, parsed, error)) << text << ": " << error;
        EXPECT_EQ(parsed, Json::parse(text)) << text;
        // The text is compared too, since 1 and 1.0 are equal as values but are written
        // differently.
        EXPECT_EQ(parsed.dump(), Json::parse(text).dump()) << "member order of " << text;
    }
}

TEST(ParseJsonDocument, RefusesWhatIsNotOneDocumentWithTheParsersReason) {
    struct Case {
        std::string text;
        const char* reason;
    };
    // 1e400 is well formed but beyond the range of a double, hence an overflow rather than a
    // syntax error; the 1e300 accepted above still fits.
    const Case cases[] = {
        {"", "unexpected end of input"},
        {R"({"a": 1,})", "syntax error"},
        {"[1, 2", "unexpected end of input"},
        {"{} {}", "expected end of input"},
        {"[1e400]", "number overflow"},
        {"[NaN]", "syntax error"},
        {"// comment\n{}", "syntax error"},
    };
    for (const auto& c : cases) {
        Json parsed = Json{{"kept", true}};
        std::string error;
        EXPECT_FALSE(parse_json_document(c.text, parsed, error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(parsed, Json({{"kept", true}})) << "a refused document leaves the target as it was";
    }
}

TEST(ParseJsonDocument, DepthUpToTheLimitIsReadAndDeeperIsRefused) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // The limit is inclusive: 256 levels are read and 257 are refused, whether they are arrays
    // alone or mixed with objects.
    const Case cases[] = {
        {nested_arrays(MAX_JSON_DEPTH), true},
        {nested_mixed(MAX_JSON_DEPTH), true},
        {nested_arrays(MAX_JSON_DEPTH + 1), false},
        {nested_mixed(MAX_JSON_DEPTH + 1), false},
        // What crashed the programs: an unbalanced hundred thousand levels, and a balanced million.
        {"{\"targets\": [{\"trajectory\": [{\"target_range_nm\": " + std::string(100000, '['), false},
        {nested_arrays(1000000), false},
    };
    for (const auto& c : cases) {
        Json parsed;
        std::string error;
        EXPECT_EQ(parse_json_document(c.text, parsed, error), c.accepted) << c.text.size() << " bytes";
        if (!c.accepted) {
            // The exact message matters for the unbalanced text, which is also incomplete: it must
            // be refused for its depth before the parser reaches its end.
            EXPECT_EQ(error, "nested deeper than 256 levels");
        }
    }
}

TEST(ReadJsonFile, ReadsWithinTheSizeLimitAndSaysWhyNot) {
    testing::TempDir dir;
    testing::write_file(dir / "ok.json", R"({"a": [1, 2]})");
    // 5000 levels take just 10,000 bytes, so this file passes the size limit and the depth has to
    // stop it. The next one is flat but holds 2002 bytes against a limit of 1024.
    testing::write_file(dir / "deep.json", nested_arrays(5000));
    testing::write_file(dir / "big.json", "[" + std::string(2000, ' ') + "]");
    struct Case {
        std::string name;
        std::uintmax_t max_bytes;
        const char* reason;  // empty when the file is read
    };
    const Case cases[] = {
        {"ok.json", MAX_JSON_INPUT_BYTES, ""},
        {"deep.json", MAX_JSON_INPUT_BYTES, "nested deeper than 256 levels"},
        {"big.json", 1024, "more than the 1.0 KiB such a file may hold"},
        {"missing.json", MAX_JSON_INPUT_BYTES, "No such file or directory"},
    };
    for (const auto& c : cases) {
        Json document;
        std::string error;
        const bool read = read_json_file(dir / c.name, c.max_bytes, document, error);
        EXPECT_EQ(read, std::string(c.reason).empty()) << c.name << ": " << error;
        // An empty reason is found in any string, so for the file that is read the line above is
        // the real check.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

TEST(JsonExcerpt, ShortValuesWholeLongOnesCutAndEverythingEscaped) {
    EXPECT_EQ(json_excerpt(Json{{"id", 3}}), R"({"id":3})");
    EXPECT_EQ(json_excerpt(Json("esc\x1b[2J \xc3\xa9")), R"("esc\u001b[2J \u00e9")");
    const std::string cut = json_excerpt(Json(std::string(2000, 'x')), 20);
    // The limit of 20 counts the opening quote: one quote and 19 letters are kept, then three dots
    // are added beyond the limit.
    EXPECT_EQ(cut, "\"xxxxxxxxxxxxxxxxxxx...");
    const Json deep = Json::parse(nested_arrays(MAX_JSON_DEPTH));
    // 256 nested arrays are written as 512 characters, enough to be cut, so the length is the
    // limit plus the three dots.
    EXPECT_EQ(json_excerpt(deep).size(), MAX_ECHOED_JSON_CHARS + 3);
}

}  // namespace
}  // namespace rts
