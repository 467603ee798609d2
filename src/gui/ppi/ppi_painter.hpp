#pragma once

// Painting of the PPI in three layers, later ones over earlier ones: the frame, which changes only
// with range, orientation or size; the background items (scan sector and previews), which change
// only with the ownship heading, the scan limit or a new preview; and everything the updates move.
// The canvas keeps pictures of the first two, so that a paint after an update draws only the third.

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPixmap>

#include <map>
#include <tuple>
#include <unordered_map>

class QPainter;

namespace rts {

class PpiGeometry;
class PpiScene;

// What the moving layer draws again and again, prepared once and kept: the id labels, laid out
// (shaping the same few numbers on every paint would cost more than drawing them), and the target
// symbols, rendered (a pixmap is copied for much less than an antialiased disc is filled).
class PpiPaintCache {
public:
    // A target id laid out as one line: its glyphs placed from the line's top left, its width and the
    // distance from its top to its baseline.
    struct Label {
        QList<QGlyphRun> glyphs;
        qreal advance_px = 0.0;
        qreal ascent_px = 0.0;
    };

    // The target id as one line of text in `font`; a new font drops what was kept for the old one.
    const Label& label(int target_id, const QFont& font);
    // A disc of `diameter_px` logical pixels in `colour` on a transparent square whose side is the
    // disc's diameter rounded up to whole device pixels, plus one on each side for the antialiased edge.
    const QPixmap& disc(double diameter_px, const QColor& colour, double device_pixel_ratio);

private:
    QFont font_;
    std::unordered_map<int, Label> labels_;
    std::map<std::tuple<double, QRgb, double>, QPixmap> discs_;
};

// Background, plot disc, range rings and angle grid with their labels, outer circle and title.
void paint_ppi_frame(QPainter& painter, const PpiGeometry& geometry);

// Scan lines and previews, cut to the plot.
void paint_ppi_background_items(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene);

// Antenna line, trails, heading vectors, target symbols, X marks, id labels and the ownship symbol,
// later items over earlier ones; everything but the labels and the ownship is cut to the plot.
void paint_ppi_moving_items(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene,
                            PpiPaintCache& cache);

}  // namespace rts
