/*
 * Builds one verdict with failed, passed and skipped checks and turns it into JUnit XML, then
 * looks at the result in three ways. Expected fragments are searched for in the text, xmllint
 * parses whole reports with awkward suite names, and a table pins xml_escaped() byte by byte.
 */
#include "analysis/junit_report.hpp"

#include "support/child_process.hpp"
#include "support/program_path.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace rts {
namespace {

// Two failures, one pass and one skip, which is where tests="4" failures="2" skipped="1" comes
// from; changing a row here means changing those figures too.
Verdict mixed_verdict() {
    Verdict verdict;
    verdict.checks.push_back({3, "max_rmse_3d_ft", "rmse_3d_ft", 612.5, 500.0, CheckOutcome::Failed, ""});
    verdict.checks.push_back({3, "max_longest_gap_s", "longest_gap_s", 1.0, 3.0, CheckOutcome::Passed, ""});
    // A skipped check has no measured value, only a reason, and this reason holds characters that
    // must be escaped in the report.
    verdict.checks.push_back({6, "min_detection_probability", "detection_probability", std::nullopt, 0.9,
                              CheckOutcome::Skipped, "too short <for> \"windows\""});
    // Without a target number the check belongs to the whole run and is reported under the class
    // name "run".
    verdict.checks.push_back(
        {std::nullopt, "max_false_tracks", "false_tracks", 2.0, 0.0, CheckOutcome::Failed, ""});
    return verdict;
}

TEST(JunitReport, CountsAndCarriesTheMeasuredValueAndLimit) {
    const std::string xml = junit_report(mixed_verdict(), "Run \"A\" & <B>");
    EXPECT_NE(xml.find(R"(<testsuite name="Run &quot;A&quot; &amp; &lt;B&gt;" tests="4" failures="2" errors="0" skipped="1">)"),
              std::string::npos)
        << xml;
    // A passed check has nothing to nest, so its element closes itself, unlike the failed ones.
    EXPECT_NE(xml.find(R"(<testcase classname="target 3" name="max_longest_gap_s"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(<failure message="FAIL target 3 max_rmse_3d_ft: rmse_3d_ft 612.5 &gt; 500")"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<testcase classname="run" name="max_false_tracks">)"), std::string::npos) << xml;
    EXPECT_NE(xml.find("too short &lt;for&gt; &quot;windows&quot;"), std::string::npos) << xml;
}

// What a CI server reads must be well-formed XML whatever the scenario's name holds.
TEST(JunitReport, IsWellFormedXmlForAwkwardNames) {
    const auto program = testing::find_program("xmllint");
    ASSERT_TRUE(program) << "xmllint (libxml2-utils) is not installed";
    testing::TempDir temp;
    // XML 1.0 forbids control characters such as 0x07 and 0x1B even as character references, so
    // these must be replaced, not escaped. In the broken name 0xC3 announces a two-byte character,
    // but 0x28 is no continuation byte.
    const std::string names[] = {"plain", "a & b < c > d \"e\" 'f'", "bell\x07 escape\x1b[31m nul-free",
                                 "broken utf-8 \xC3\x28 and \xFF", "emoji \xF0\x9F\x9B\xA9 and \xE2\x82\xAC"};
    for (const std::string& name : names) {
        const auto path = temp / "report.xml";
        testing::write_file(path, junit_report(mixed_verdict(), name));
        auto xmllint = testing::ChildProcess::start(*program, {"--noout", path.string()});
        ASSERT_TRUE(xmllint) << "xmllint could not be started";
        const auto exit = xmllint->wait(std::chrono::seconds(30));
        EXPECT_TRUE(exit.exited && exit.code == 0) << name << ": " << xmllint->stderr_text();
    }
}

TEST(JunitReport, EscapingTable) {
    struct Case {
        // A std::string and not a char pointer, because the NUL case needs its explicit length of
        // 5; a pointer would end the text at "nul".
        std::string in;
        std::string out;
    };
    // EF BF BD is U+FFFD, the replacement character. It stands in for single bytes and not for
    // whole sequences: the cut-short E2 82 gives two of them, the three-byte surrogate three. Tab,
    // line feed and carriage return are legal in XML and pass unchanged.
    const Case cases[] = {
        {"", ""},
        {"a&b", "a&amp;b"},
        {"<'\">", "&lt;&apos;&quot;&gt;"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
        {std::string("nul\0!", 5), "nul\xEF\xBF\xBD!"},
        {"\x7F", "\xEF\xBF\xBD"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFF
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(xml_escaped(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace rts
