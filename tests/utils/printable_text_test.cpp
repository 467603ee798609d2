#include "utils/printable_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rts {
namespace {

TEST(PrintableText, ControlCharactersBecomeEscapesAndTheRestStays) {
    struct Case {
        std::string text;
        std::string printable;
    };
    const Case cases[] = {
        {"Alpha", "Alpha"},
        {"Alpha\x1b[2J", "Alpha\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"two\nlines\r\tand\x7f", "two\\x0alines\\x0d\\x09and\\x7f"},
        // An 8-bit CSI written as UTF-8; the other characters beyond ASCII stay as they are.
        {std::string("x\xc2\x9b") + "31m", "x\\xc2\\x9b31m"},
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x9a\xa0", "caf\xc3\xa9 \xc2\xa0 \xe2\x9a\xa0"},
        // A lone lead byte at the very end is left for the terminal to show as it can.
        {"end\xc2", "end\xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable_text(c.text), c.printable) << c.printable;
}

TEST(PrintableText, CutsLongTextBetweenCharacters) {
    EXPECT_EQ(printable_text("abcdefgh", 3), "abc...");
    EXPECT_EQ(printable_text("abc", 3), "abc");
    // "é" is two bytes: a cut inside it moves to before it.
    EXPECT_EQ(printable_text("ab\xc3\xa9z", 3), "ab...");
    // The cut counts the text, not its escapes.
    EXPECT_EQ(printable_text("\x1b\x1b\x1b\x1b", 2), "\\x1b\\x1b...");
}

TEST(PrintableLines, KeepsLineFeedsAndTabsOnly) {
    EXPECT_EQ(printable_lines("Failed to load analysis:\nCould not\tload '\x1b]0;title\x07'"),
              "Failed to load analysis:\nCould not\tload '\\x1b]0;title\\x07'");
    EXPECT_EQ(printable_lines("cr\r\n"), "cr\\x0d\n");
}

}  // namespace
}  // namespace rts
