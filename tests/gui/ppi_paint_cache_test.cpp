// The target symbols the PPI copies instead of filling a disc on every paint: a sprite must look like
// the disc it stands for, at the screen's pixel ratio, and be made once per size and colour.

#include "gui/ppi/ppi_painter.hpp"

#include "support/qt_app.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace rts {
namespace {

// Diameter in logical pixels; the test multiplies it by the ratio to get the size of the sprite in
// image pixels.
struct DiscCase {
    double diameter_px;
    double device_pixel_ratio;
};

// Serves both the parameterised test and the plain TEST_F below, which must not call GetParam().
// The leading :: picks GoogleTest's namespace, because inside rts a bare testing:: finds the
// project's own helpers.
class PpiDiscSprite : public ::testing::TestWithParam<DiscCase> {
protected:
    // QPixmap needs a running Qt application, so it has to exist before the first sprite is made.
    static void SetUpTestSuite() { testing::qt_app(); }
};

TEST_P(PpiDiscSprite, IsAnOpaqueDiscOfItsDiameterOnATransparentSquare) {
    const DiscCase look = GetParam();
    PpiPaintCache cache;
    const QColor green(0, 128, 0);
    const QImage image = cache.disc(look.diameter_px, green, look.device_pixel_ratio).toImage();

    // The disc is rounded up to whole pixels, with one spare on each side for the soft rim: 11.1
    // at ratio 2.0 is 22.2, so 23 + 2 = 25.
    const int side = static_cast<int>(std::ceil(look.diameter_px * look.device_pixel_ratio)) + 2;
    ASSERT_EQ(image.size(), QSize(side, side));
    const double middle = side / 2.0;
    const double radius = look.diameter_px * look.device_pixel_ratio / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The added 0.5 measures from the pixel's centre, not its corner.
            const double from_middle = std::hypot(x + 0.5 - middle, y + 0.5 - middle);
            const QColor pixel = image.pixelColor(x, y);
            // Pixels within one pixel of the rim are left unchecked, since smoothing makes them
            // partly transparent.
            if (from_middle < radius - 1.0) {
                EXPECT_EQ(pixel.rgba(), green.rgba()) << "inside at " << x << "," << y;
            } else if (from_middle > radius + 1.0) {
                EXPECT_EQ(pixel.alpha(), 0) << "outside at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PpiDiscSprite,
                         ::testing::Values(DiscCase{11.1, 1.0}, DiscCase{8.3, 1.0}, DiscCase{11.1, 2.0},
                                           DiscCase{8.3, 1.5}));

TEST_F(PpiDiscSprite, IsMadeOncePerSizeColourAndPixelRatio) {
    PpiPaintCache cache;
    const QColor red(255, 0, 0);
    // Copies of a QPixmap share its cacheKey, so an equal key shows that the kept sprite came back
    // and no new one was drawn.
    const qint64 first = cache.disc(8.3, red, 1.0).cacheKey();
    EXPECT_EQ(cache.disc(8.3, red, 1.0).cacheKey(), first);
    EXPECT_NE(cache.disc(8.3, QColor(0, 128, 0), 1.0).cacheKey(), first);
    EXPECT_NE(cache.disc(11.1, red, 1.0).cacheKey(), first);
    EXPECT_NE(cache.disc(8.3, red, 2.0).cacheKey(), first);
}

// The labels are drawn from kept glyphs; they must land where the text layout itself draws them.
TEST(PpiLabels, KeptGlyphsDrawAsTheLayoutDoes) {
    testing::qt_app();
    PpiPaintCache cache;
    QFont font;
    font.setPixelSize(11);
    for (const int id : {0, 7, 17, 128, 4095}) {
        QImage expected(60, 24, QImage::Format_ARGB32_Premultiplied);
        QImage drawn(60, 24, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        drawn.fill(Qt::black);
        // A fractional position also exposes differences in how the two ways of drawing round to
        // pixels.
        const QPointF top_left(4.3, 3.6);
        {
            QTextLayout layout(QString::number(id), font);
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            // The painter ends with this block, before the image is compared.
            QPainter painter(&expected);
            painter.setPen(Qt::white);
            layout.draw(&painter, top_left);
            EXPECT_EQ(cache.label(id, font).advance_px, line.horizontalAdvance());
            EXPECT_EQ(cache.label(id, font).ascent_px, line.ascent());
        }
        {
            QPainter painter(&drawn);
            painter.setPen(Qt::white);
            // Both ways of drawing take the layout's top left corner, not the baseline, as their
            // origin.
            for (const QGlyphRun& run : cache.label(id, font).glyphs) painter.drawGlyphRun(top_left, run);
        }
        EXPECT_TRUE(drawn == expected) << id;
    }
}

}  // namespace
}  // namespace rts
