/*
 * Pins down the text form of a window's size and position, first by parsing a table of accepted
 * and refused strings, then by running the formatter and the parser against each other. In the
 * table a text carries the numbers it must give, or nullopt when it must be refused. The second
 * test formats a geometry, parses the text back and compares the fields.
 */
#include "gui/support/window_geometry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rts {
namespace {

TEST(WindowGeometry, ReadsSizeAndOptionalPosition) {
    struct Case {
        std::string text;
        std::optional<std::vector<int>> expected;  // width, height[, x, y]
    };
    // Position is all or nothing: 1200x900+10 is refused as a whole. An offset may carry its own
    // minus after the plus, so 1280x960-8+-12 gives x -8 and y -12.
    const std::vector<Case> cases = {
        {"1200x900", std::vector<int>{1200, 900}},
        {"1280x960+40+20", std::vector<int>{1280, 960, 40, 20}},
        {"1280x960-8+-12", std::vector<int>{1280, 960, -8, -12}},
        {"", std::nullopt},
        {"1200", std::nullopt},
        {"1200x", std::nullopt},
        {"0x900", std::nullopt},
        {"1200x900+10", std::nullopt},
        {"1200x900+10+20px", std::nullopt},
        {"wide x tall", std::nullopt},
        {"99999999999x900", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text);
        const auto geometry = parse_window_geometry(item.text);
        ASSERT_EQ(geometry.has_value(), item.expected.has_value());
        if (!geometry) continue;
        const std::vector<int>& expected = *item.expected;
        EXPECT_EQ(geometry->width, expected[0]);
        EXPECT_EQ(geometry->height, expected[1]);
        // Stops a two-number case here, before expected[2] and expected[3] would be read past its
        // end.
        ASSERT_EQ(geometry->x.has_value(), expected.size() == 4);
        if (geometry->x) {
            EXPECT_EQ(*geometry->x, expected[2]);
            EXPECT_EQ(*geometry->y, expected[3]);
        }
    }
}

TEST(WindowGeometry, WritesWhatItReads) {
    for (const WindowGeometry& geometry : {WindowGeometry{1200, 900, 0, 0}, WindowGeometry{1300, 950, -8, 25}}) {
        const std::string text = format_window_geometry(geometry);
        const auto back = parse_window_geometry(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(back->width, geometry.width);
        EXPECT_EQ(back->height, geometry.height);
        // Compares presence as well as value, so a position of 0, 0 that came back as no position
        // would fail.
        EXPECT_EQ(back->x, geometry.x);
        EXPECT_EQ(back->y, geometry.y);
    }
    EXPECT_EQ(format_window_geometry(WindowGeometry{1200, 900, 10, 20}), "1200x900+10+20");
}

}  // namespace
}  // namespace rts
