// Read-out labels: a new text that fits repaints the label alone at its fixed size, one that does
// not widens it; the width that decides it is summed from advances for plain texts and must come
// out where the text layout puts the text's end.

#include "gui/support/readout_label.hpp"
#include "gui/support/readout_label_width.hpp"

#include "support/qt_app.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

namespace rts {
namespace {

class ReadoutLabelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }
};

std::vector<QFont> fonts() {
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * 2.5);
    return {QApplication::font(), QFont("DejaVu Serif"), QFont("DejaVu Sans Mono"), large};
}

qreal laid_out_width(const QFont& font, const char* utf8) {
    return QFontMetricsF(font).horizontalAdvance(QString::fromUtf8(utf8));
}

TEST_F(ReadoutLabelTest, ReadoutTextsAreSummedToTheirLaidOutWidth) {
    constexpr const char* TEXTS[] = {"0.0 s",     "12345.6 s", "44.123456\u00b0 N", "008.912340\u00b0 W",
                                     "31000.0 ft", "359.99\u00b0", "482.3 kn",          "+12.5 ft/s",
                                     "-0.4 ft/s", "N/A",       "---"};
    for (const QFont& font : fonts()) {
        for (const char* text : TEXTS) {
            EXPECT_NEAR(readout_text_width(font, QString::fromUtf8(text)), laid_out_width(font, text), 1.0)
                << text << " in " << font.family().toStdString();
        }
    }
}

// A kerned pair sits closer than its advances say: the sum is then too wide, never too narrow, and
// the fit check measures the text exactly.
TEST_F(ReadoutLabelTest, KernedTextsAreNeverSummedNarrower) {
    constexpr const char* TEXTS[] = {"AVAV To Ty", "Waiting...", "office fifty", "LT 'quoted' F."};
    for (const QFont& font : fonts()) {
        for (const char* text : TEXTS) {
            EXPECT_GE(readout_text_width(font, QString::fromUtf8(text)), laid_out_width(font, text) - 0.01)
                << text << " in " << font.family().toStdString();
        }
    }
}

TEST_F(ReadoutLabelTest, TextsBeyondAsciiAreLaidOut) {
    constexpr const char* TEXTS[] = {"\u00e9t\u00e9 \u0161", "\u0627\u0644\u0633\u0631\u0639\u0629", "12\u20ac"};
    for (const QFont& font : fonts()) {
        for (const char* text : TEXTS) {
            EXPECT_DOUBLE_EQ(readout_text_width(font, QString::fromUtf8(text)), laid_out_width(font, text)) << text;
        }
    }
}

TEST_F(ReadoutLabelTest, SpacedFontsAreLaidOut) {
    QFont spaced = QApplication::font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    const QString text = QStringLiteral("12345.6 s");
    EXPECT_DOUBLE_EQ(readout_text_width(spaced, text), QFontMetricsF(spaced).horizontalAdvance(text));
}

TEST_F(ReadoutLabelTest, KeepsItsSizeForATextThatFitsAndWidensForOneThatDoesNot) {
    QLabel label(QStringLiteral("0.0 s"));
    make_readout(label, QStringLiteral("00000.0 s"));
    const int fixed_width = label.width();

    set_readout_text(label, QStringLiteral("123.4 s"));
    EXPECT_EQ(label.text(), QStringLiteral("123.4 s"));
    EXPECT_EQ(label.width(), fixed_width);
    EXPECT_EQ(label.maximumWidth(), fixed_width);

    const QString wide = QStringLiteral("123456789012.3 s");
    set_readout_text(label, wide);
    EXPECT_EQ(label.text(), wide);
    EXPECT_GT(label.maximumWidth(), fixed_width);
    EXPECT_GE(label.maximumWidth(), label.sizeHint().width());
}

}  // namespace
}  // namespace rts
