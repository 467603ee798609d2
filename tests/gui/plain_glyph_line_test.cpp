// Glyphs placed without shaping against what the text engine lays out for the same text: the same
// glyphs at the same positions, or no placing at all for a text that needs the shaper.

#include "gui/support/plain_glyph_line.hpp"

#include "support/qt_app.hpp"

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <string>

namespace rts {
namespace {

struct LineCase {
    const char* text;  // UTF-8
    Qt::Alignment alignment;
};

class PlainGlyphLineTest : public ::testing::TestWithParam<LineCase> {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }
};

// Given both to place() and to the layout line. Right-aligned and centred texts start at an offset
// that depends on this width, so the two sides must use the same value.
constexpr qreal ROOM_PX = 97.0;

// Both sides get the same text, font, width and alignment, and the results are compared without
// any tolerance.
TEST_P(PlainGlyphLineTest, PlacesTheGlyphsWhereTheLayoutPutsThem) {
    const QString text = QString::fromUtf8(GetParam().text);
    const QFont font = QApplication::font();
    PlainGlyphLines lines;
    const auto placed = lines.place(text, font, ROOM_PX, GetParam().alignment);
    ASSERT_TRUE(placed.has_value());

    QTextOption option;
    // Breaks happen only at explicit separators, so the text stays on the single line created
    // below even if it were wider than the room.
    option.setWrapMode(QTextOption::ManualWrap);
    option.setAlignment(GetParam().alignment);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(ROOM_PX);
    line.setPosition(QPointF(0.0, 0.0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A text that needed a second font would be split into several runs, and comparing with the
    // first alone would miss glyphs.
    ASSERT_EQ(runs.size(), 1);

    EXPECT_EQ(placed->glyphs.glyphIndexes(), runs[0].glyphIndexes());
    EXPECT_EQ(placed->glyphs.positions(), runs[0].positions());
    EXPECT_EQ(placed->natural_width_px, line.naturalTextWidth());
    EXPECT_EQ(placed->height_px, line.height());
}

// Digits, signs, points, blanks, degree signs and compass letters, with all three alignments
// represented.
INSTANTIATE_TEST_SUITE_P(Texts, PlainGlyphLineTest,
                         ::testing::Values(LineCase{"44.00548\u00b0 N", Qt::AlignLeft},
                                           LineCase{"008.91234\u00b0 W", Qt::AlignRight},
                                           LineCase{"-12345.6", Qt::AlignRight},
                                           LineCase{"+0.0", Qt::AlignHCenter},
                                           LineCase{"359.99\u00b0", Qt::AlignHCenter},
                                           LineCase{"7", Qt::AlignLeft}));

TEST(PlainGlyphLines, LeavesTextsThatNeedShapingToTheShaper) {
    testing::qt_app();
    PlainGlyphLines lines;
    // The texts go from an empty one, through words and an exponent, to a no-break space and
    // Arabic-Indic digits. The answer for each is an empty optional, not a partly placed line.
    for (const char* text : {"", "N/A", "Target 3", "1e5", "12\u00a0kn", "\u0661\u0662"}) {
        EXPECT_FALSE(lines.place(QString::fromUtf8(text), QApplication::font(), ROOM_PX, Qt::AlignLeft).has_value())
            << text;
    }
    // Fonts that space or change their letters.
    QFont spaced = QApplication::font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QFont wide_words = QApplication::font();
    wide_words.setWordSpacing(3.0);
    QFont capitals = QApplication::font();
    capitals.setCapitalization(QFont::AllUppercase);
    for (const QFont& font : {spaced, wide_words, capitals}) {
        EXPECT_FALSE(lines.place(QStringLiteral("44.5 N"), font, ROOM_PX, Qt::AlignLeft).has_value()) << font.key().toStdString();
    }
    // The same text is placed in the unchanged font, which shows that the refusals above came from
    // the font settings.
    EXPECT_TRUE(lines.place(QStringLiteral("44.5 N"), QApplication::font(), ROOM_PX, Qt::AlignLeft).has_value());
}

}  // namespace
}  // namespace rts
