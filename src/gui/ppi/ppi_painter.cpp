/*
 * Paints the PPI with QPainter in three layers: the frame with its grid and labels, the scan lines
 * and previews, and the moving items. Each layer function takes its positions from PpiGeometry,
 * and the latter two take their content from PpiScene. Only the frame fills the canvas; the other
 * two draw over what is there. The background layer is cut by a painter clip, while trails,
 * vectors and symbols of the moving layer are cut by arithmetic through PlotLines and
 * draw_disc_in_plot. PpiPaintCache keeps shaped id labels and ready-made discs between paints.
 * Helpers leave their pen and brush set, so each step sets what it needs.
 */
#include "gui/ppi/ppi_painter.hpp"

#include "gui/ppi/ppi_geometry.hpp"
#include "gui/ppi/ppi_scene.hpp"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rts {

namespace {

// Colours of the plot, by the names the operator knows them by.
const QColor FIGURE_BACKGROUND(0x3E, 0x3E, 0x3E);
const QColor PLOT_BACKGROUND(0x2E, 0x2E, 0x2E);
const QColor WHITE(0xFF, 0xFF, 0xFF);
const QColor BLACK(0x00, 0x00, 0x00);
const QColor OLIVE_YELLOW(0xBF, 0xBF, 0x00);
const QColor LIGHT_GRAY(0xD3, 0xD3, 0xD3);
const QColor LIME_GREEN(0x32, 0xCD, 0x32);
const QColor GREEN(0x00, 0x80, 0x00);
const QColor RED(0xFF, 0x00, 0x00);
const QColor TOMATO(0xFF, 0x63, 0x47);
const QColor YELLOW(0xFF, 0xFF, 0x00);
const QColor CYAN(0x00, 0xFF, 0xFF);

// Sizes in typographic points.
constexpr double GRID_WIDTH_PT = 0.5;
constexpr double GRID_OPACITY = 0.5;
constexpr double OUTER_CIRCLE_WIDTH_PT = 0.8;
constexpr double TICK_FONT_PT = 8.0;
constexpr double TITLE_FONT_PT = 12.0;
constexpr double SCAN_LINE_WIDTH_PT = 1.0;
constexpr double ANTENNA_WIDTH_PT = 1.2;
constexpr double ANTENNA_OPACITY = 0.85;
constexpr double SCENARIO_PREVIEW_WIDTH_PT = 1.2;
constexpr double SCENARIO_PREVIEW_OPACITY = 0.9;
constexpr double SCENARIO_START_SIZE_PT = 6.0;
constexpr double TRAJECTORY_PREVIEW_WIDTH_PT = 1.5;
constexpr double TRAJECTORY_START_SIZE_PT = 8.0;
constexpr double WAYPOINT_MARK_SIZE_PT = 10.0;
constexpr double WAYPOINT_MARK_WIDTH_PT = 2.0;
constexpr double TRAIL_WIDTH_PT = 0.8;
constexpr double TRAIL_OPACITY = 0.7;
constexpr double HEADING_VECTOR_WIDTH_PT = 1.2;
constexpr double SIMULATED_SYMBOL_SIZE_PT = 8.0;
constexpr double REAL_SYMBOL_SIZE_PT = 6.0;
constexpr double FINISHED_SYMBOL_SIZE_PT = 6.0;
constexpr double FINISHED_SYMBOL_OPACITY = 0.6;
constexpr double FINISHED_MARK_SIZE_PT = 8.0;
constexpr double FINISHED_MARK_WIDTH_PT = 0.9;
constexpr double ID_FONT_PT = 8.0;
constexpr double OWNSHIP_EDGE_WIDTH_PT = 1.0;
// How far a trail may be straightened without it showing.
constexpr double POLYLINE_TOLERANCE_PX = 0.1;
// The usual dashed-line rhythm, in line widths.
const QList<qreal> DASH_PATTERN = {3.7, 1.6};

// An 8 pt symbol comes out as 8 * 100 / 72, about 11.1 px.
double px(double points) {
    return points * PPI_PX_PER_POINT;
}

QPointF to_qt(PixelPoint point) {
    return {point.x, point.y};
}

QPen solid_pen(const QColor& colour, double width_pt) {
    QPen pen(colour);
    pen.setWidthF(px(width_pt));
    // Flat caps add nothing beyond the end points, so a line cut at the outer circle does not
    // stick out by half its width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPen dashed_pen(const QColor& colour, double width_pt) {
    QPen pen = solid_pen(colour, width_pt);
    // Qt counts the pattern in pen widths, so dashes grow with the line: a 0.5 pt pen is about
    // 0.69 px wide and gets dashes of about 2.6 px with gaps of 1.1 px.
    pen.setDashPattern(DASH_PATTERN);
    return pen;
}

QFont font_of_size(double points) {
    QFont font;
    // Set in pixels so that the text keeps its proportion to the plot whatever the screen's own
    // dots per inch. 8 pt becomes 11 px and 12 pt becomes 17 px. Qt needs a size above zero, hence
    // the lower bound.
    font.setPixelSize(std::max(1, qRound(px(points))));
    return font;
}

// Converts without cutting, so points beyond the range lie outside the circle. Its callers, the
// two previews, rely on the clip path set in paint_ppi_background_items.
QPolygonF polyline(const PpiGeometry& geometry, const std::vector<PolarPoint>& points) {
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(points.size()));
    for (const PolarPoint& point : points) line.append(to_qt(geometry.to_pixel(point)));
    return line;
}

// Leaves the painter without a pen and with this brush. Whoever draws lines afterwards has to set
// a pen again.
void fill_disc(QPainter& painter, QPointF centre, double radius_px, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius_px, radius_px);
}

// Takes the diameter in points and does no cutting; the previews use it under the painter's clip.
void draw_disc(QPainter& painter, QPointF centre, double diameter_pt, const QColor& colour) {
    fill_disc(painter, centre, px(diameter_pt) / 2.0, colour);
}

// A disc cut to the plot: drawn whole when inside, not at all beyond, and as its part inside the
// outer circle when it lies across it (rare: only targets right at the selected range). A whole disc
// is the cached picture, placed on the nearest pixel.
void draw_disc_in_plot(QPainter& painter, const PpiGeometry& geometry, PixelPoint centre, double diameter_pt,
                       const QColor& colour, PpiPaintCache& cache) {
    const double radius = px(diameter_pt) / 2.0;
    switch (geometry.overlap_with_plot(centre, radius)) {
        case PlotOverlap::INSIDE: {
            // The ratio makes the cached picture match the device's real pixels, so it stays sharp
            // on scaled screens. A painter without a device counts as 1.
            const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const QPixmap& sprite = cache.disc(px(diameter_pt), colour, ratio);
            const QSizeF side = sprite.deviceIndependentSize();
            // The picture is wider than the disc by its transparent border, so its own size, not
            // the diameter, is halved to centre it. Rounding can move the symbol by up to half a
            // pixel each way.
            const QPointF top_left(std::round(centre.x - side.width() / 2.0), std::round(centre.y - side.height() / 2.0));
            painter.drawPixmap(top_left, sprite);
            return;
        }
        case PlotOverlap::OUTSIDE:
            return;
        case PlotOverlap::ACROSS: {
            // Cutting the shapes themselves leaves the painter's clip, pen and brush as they were.
            QPainterPath disc;
            disc.addEllipse(to_qt(centre), radius, radius);
            QPainterPath plot;
            plot.addEllipse(to_qt(geometry.centre()), geometry.radius_px(), geometry.radius_px());
            painter.fillPath(disc.intersected(plot), colour);
            return;
        }
    }
}

// Segments to be drawn with one call, already cut to the plot.
class PlotLines {
public:
    // Only a reference is kept, so the geometry has to outlive this object; the paint functions
    // create it on the stack for one call.
    explicit PlotLines(const PpiGeometry& geometry) : geometry_(geometry) {}

    void add(PixelPoint from, PixelPoint to) {
        // A segment wholly outside the circle is dropped without a trace, and one that crosses it
        // is stored with its ends on the circle.
        if (const auto inside = geometry_.clip_to_plot(from, to))
            lines_.emplace_back(to_qt(inside->from), to_qt(inside->to));
    }

    // Consecutive points joined, as a polyline would join them, without the points that would not
    // move the line by a visible amount. Besides being cheaper, fewer and longer segments keep a
    // trail's colour even: segments far shorter than a pixel would each blend their own share of it.
    void add_polyline(const std::vector<PolarPoint>& points) {
        std::vector<PixelPoint> pixels;
        pixels.reserve(points.size());
        for (const PolarPoint& point : points) pixels.push_back(geometry_.to_pixel(point));
        // Simplified after the conversion because the tolerance is in pixels, and before the
        // cutting so that whole trail points are compared. Fewer points remain to be clipped.
        pixels = simplify_polyline(pixels, POLYLINE_TOLERANCE_PX);
        // Each pair is cut on its own, so a trail that leaves the circle and comes back turns into
        // separate pieces. A trail of one point adds nothing.
        for (std::size_t i = 1; i < pixels.size(); ++i) add(pixels[i - 1], pixels[i]);
    }

    // Straight segments with flat ends in one call take the rasterizer's fast way for lines; a joined
    // polyline goes through the general stroker, which costs many times as much. The joins this
    // leaves out are below a pixel at these widths.
    void draw(QPainter& painter) const {
        if (!lines_.empty()) painter.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    }

private:
    const PpiGeometry& geometry_;
    std::vector<QLineF> lines_;
};

void draw_line_from_centre(QPainter& painter, const PpiGeometry& geometry, double angle_deg) {
    // Ends exactly on the outer circle, so it needs no cutting.
    painter.drawLine(to_qt(geometry.centre()), to_qt(geometry.to_pixel_deg(angle_deg, geometry.range_nm())));
}

void paint_grid(QPainter& painter, const PpiGeometry& geometry) {
    QColor grid = WHITE;
    // The constant is copied before the alpha is set, so WHITE itself stays opaque for the labels.
    grid.setAlphaF(static_cast<float>(GRID_OPACITY));
    painter.setPen(dashed_pen(grid, GRID_WIDTH_PT));
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = to_qt(geometry.centre());
    // The grid passes no fill, otherwise each ring would cover the ones inside it.
    for (const auto& ring : geometry.range_rings()) painter.drawEllipse(centre, ring.radius_px, ring.radius_px);
    for (const auto& line : geometry.angle_grid()) painter.drawLine(centre, to_qt(line.outer_end));
}

void paint_labels(QPainter& painter, const PpiGeometry& geometry) {
    const QFont font = font_of_size(TICK_FONT_PT);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(WHITE);
    for (const auto& line : geometry.angle_grid()) {
        const QString text = QString::fromStdString(line.label);
        // The geometry needs the measured size to place the label's centre; the same size then
        // makes the rectangle the text is centred in. Angle labels end up outside the circle and
        // range labels inside it.
        const double width = metrics.horizontalAdvance(text);
        const double height = metrics.height();
        const PixelPoint centre = geometry.angle_label_centre(line.angle_deg, width, height);
        painter.drawText(QRectF(centre.x - width / 2.0, centre.y - height / 2.0, width, height), Qt::AlignCenter, text);
    }
    for (const auto& ring : geometry.range_rings()) {
        const QString text = QString::fromStdString(ring.label);
        const double width = metrics.horizontalAdvance(text);
        const double height = metrics.height();
        const PixelPoint centre = geometry.range_label_centre(ring.radius_px, width, height);
        painter.drawText(QRectF(centre.x - width / 2.0, centre.y - height / 2.0, width, height), Qt::AlignCenter, text);
    }

    const QFont title_font = font_of_size(TITLE_FONT_PT);
    const QFontMetricsF title_metrics(title_font);
    const QString title = QStringLiteral("PPI Display");
    // The label height comes from the small font, because it is the top angle label that the title
    // must clear, while the ascent comes from the title's own font.
    const PixelPoint baseline = geometry.title_baseline(metrics.height(), title_metrics.ascent());
    painter.setFont(title_font);
    // This form of drawText starts at the left end of the baseline, so half the text width is
    // taken off to centre the title.
    painter.drawText(QPointF(baseline.x - title_metrics.horizontalAdvance(title) / 2.0, baseline.y), title);
}

void paint_scan_lines(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    painter.setPen(dashed_pen(OLIVE_YELLOW, SCAN_LINE_WIDTH_PT));
    // Both bounds follow the ownship heading. In Heading-Up the rotation takes the same heading
    // off again, so the sector stands symmetrically around the top.
    for (double angle : scan_line_angles_deg(scene.ownship_heading_deg(), scene.scan_limit_deg())) {
        draw_line_from_centre(painter, geometry, angle);
    }
}

void paint_antenna(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    // Without an antenna azimuth no line is drawn, rather than one at 0°.
    if (!scene.antenna_azimuth_deg()) return;
    QColor colour = LIGHT_GRAY;
    colour.setAlphaF(static_cast<float>(ANTENNA_OPACITY));
    painter.setPen(dashed_pen(colour, ANTENNA_WIDTH_PT));
    draw_line_from_centre(painter, geometry, *scene.antenna_azimuth_deg());
}

void paint_scenario_preview(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    QColor colour = LIME_GREEN;
    colour.setAlphaF(static_cast<float>(SCENARIO_PREVIEW_OPACITY));
    for (const PpiPreviewPath& path : scene.scenario_preview()) {
        // Set anew for each path because the start disc of the path before it has removed the pen
        // and left a green brush.
        painter.setPen(dashed_pen(colour, SCENARIO_PREVIEW_WIDTH_PT));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(polyline(geometry, path.points));
        // front() on an empty path would be undefined; such a path shows neither line nor start.
        if (!path.points.empty()) {
            draw_disc(painter, to_qt(geometry.to_pixel(path.points.front())), SCENARIO_START_SIZE_PT, GREEN);
        }
    }
}

// Draws with the pen the caller has set. The arms reach about 6.9 px from the centre, half of 10
// pt.
void paint_plus(QPainter& painter, QPointF centre) {
    const double half = px(WAYPOINT_MARK_SIZE_PT) / 2.0;
    painter.drawLine(QPointF(centre.x() - half, centre.y()), QPointF(centre.x() + half, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - half), QPointF(centre.x(), centre.y() + half));
}

void paint_trajectory_preview(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    const PpiTrajectoryPreview& preview = scene.trajectory_preview();
    if (preview.empty()) return;
    painter.setPen(dashed_pen(GREEN, TRAJECTORY_PREVIEW_WIDTH_PT));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(polyline(geometry, preview.path));
    // The start is held apart from the path, so it can be missing while the path or the marks are
    // still drawn.
    if (preview.start) draw_disc(painter, to_qt(geometry.to_pixel(*preview.start)), TRAJECTORY_START_SIZE_PT, GREEN);
    // Needed after the disc, which switched the pen off; without it the plus marks would not show.
    painter.setPen(solid_pen(OLIVE_YELLOW, WAYPOINT_MARK_WIDTH_PT));
    for (const PolarPoint& mark : preview.waypoint_marks) paint_plus(painter, to_qt(geometry.to_pixel(mark)));
}

// All trails of a category in one call.
void paint_trails(QPainter& painter, const PpiGeometry& geometry, const PpiCategoryItems& items, QColor colour) {
    PlotLines lines(geometry);
    for (const PpiTrailLine& line : items.trail_lines) lines.add_polyline(line.points);
    // The colour was passed by value, so making it translucent does not touch the shared constant.
    colour.setAlphaF(static_cast<float>(TRAIL_OPACITY));
    painter.setPen(solid_pen(colour, TRAIL_WIDTH_PT));
    painter.setBrush(Qt::NoBrush);
    lines.draw(painter);
}

void paint_vectors(QPainter& painter, const PpiGeometry& geometry, const PpiCategoryItems& items,
                   const QColor& colour) {
    PlotLines lines(geometry);
    for (const PpiTargetItem& target : items.targets) {
        // Finished targets get no vector. The segment is cut to the circle, so a target beyond the
        // range can still show the part of its vector that reaches inside.
        if (target.active) lines.add(geometry.to_pixel(target.position), geometry.to_pixel(target.vector_end));
    }
    painter.setPen(solid_pen(colour, HEADING_VECTOR_WIDTH_PT));
    lines.draw(painter);
}

void paint_symbols(QPainter& painter, const PpiGeometry& geometry, const PpiCategoryItems& items, const QColor& colour,
                   double size_pt, PpiPaintCache& cache) {
    QColor faded = colour;
    faded.setAlphaF(static_cast<float>(FINISHED_SYMBOL_OPACITY));
    // The given size applies to active targets only. Finished ones share one smaller or equal size
    // and a faded colour; alpha is part of the cache key, so the faded disc has a picture of its
    // own.
    for (const PpiTargetItem& target : items.targets) {
        const PixelPoint centre = geometry.to_pixel(target.position);
        if (target.active) {
            draw_disc_in_plot(painter, geometry, centre, size_pt, colour, cache);
        } else {
            draw_disc_in_plot(painter, geometry, centre, FINISHED_SYMBOL_SIZE_PT, faded, cache);
        }
    }
}

void paint_finished_marks(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    PlotLines lines(geometry);
    const double half = px(FINISHED_MARK_SIZE_PT) / 2.0;
    for (const PpiFinishedMarker& marker : scene.finished_trajectory_markers()) {
        const PixelPoint c = geometry.to_pixel(marker.position);
        // The two diagonals of a cross are cut separately, so a mark on the edge keeps whatever
        // parts lie inside. Each arm reaches about 5.6 px sideways and up or down.
        lines.add({c.x - half, c.y - half}, {c.x + half, c.y + half});
        lines.add({c.x - half, c.y + half}, {c.x + half, c.y - half});
    }
    painter.setPen(solid_pen(YELLOW, FINISHED_MARK_WIDTH_PT));
    lines.draw(painter);
}

void paint_id_labels(QPainter& painter, const PpiGeometry& geometry, const PpiCategoryItems& items,
                     PpiPaintCache& cache) {
    // The same font is used for measuring here and for shaping in the cache, so descent and ascent
    // belong together. A target exactly at the selected range still gets its label.
    const QFont font = font_of_size(ID_FONT_PT);
    const QFontMetricsF metrics(font);
    painter.setPen(WHITE);
    for (const PpiTargetItem& target : items.targets) {
        // Labels are not clipped to the plot, so those of targets beyond the range are left out.
        if (!target.active || target.position.range_nm > geometry.range_nm()) continue;
        const PpiPaintCache::Label& label = cache.label(target.target_id, font);
        const PixelPoint anchor = geometry.to_pixel(target.label_anchor);
        // Centred horizontally, the lower edge of the text on the anchor; the glyphs are placed from
        // the line's top, the baseline one ascent below it.
        const QPointF top_left(anchor.x - label.advance_px / 2.0, anchor.y - metrics.descent() - label.ascent_px);
        for (const QGlyphRun& run : label.glyphs) painter.drawGlyphRun(top_left, run);
    }
}

void paint_ownship(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    QPolygonF triangle;
    // The corners lie within 4 % of the range from the centre, so the triangle needs no cutting.
    for (const PolarPoint& corner : ownship_triangle(scene.ownship_heading_deg(), geometry.range_nm())) {
        triangle.append(to_qt(geometry.to_pixel(corner)));
    }
    painter.setPen(solid_pen(BLACK, OWNSHIP_EDGE_WIDTH_PT));
    painter.setBrush(CYAN);
    painter.drawPolygon(triangle);
}

}  // namespace

const PpiPaintCache::Label& PpiPaintCache::label(int target_id, const QFont& font) {
    // The id alone is the key, so labels shaped in another font have to go first. That ends
    // references handed out earlier; paint_id_labels uses each one before it asks for the next.
    if (font != font_) {
        labels_.clear();
        font_ = font;
    }
    const auto found = labels_.find(target_id);
    if (found != labels_.end()) return found->second;
    // Shaped once and kept: drawing it again costs only the glyphs.
    QTextLayout layout(QString::number(target_id), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // The glyph runs are stored by value together with the width and ascent needed to place them,
    // so nothing refers to the local layout after the return.
    return labels_.emplace(target_id, Label{layout.glyphRuns(), line.horizontalAdvance(), line.ascent()}).first->second;
}

const QPixmap& PpiPaintCache::disc(double diameter_px, const QColor& colour, double device_pixel_ratio) {
    // The lookup inserts a null pixmap for a new key, and null then means not painted yet.
    // Diameter, colour with alpha and pixel ratio all decide the picture, so each belongs to the
    // key.
    QPixmap& sprite = discs_[{diameter_px, colour.rgba(), device_pixel_ratio}];
    if (sprite.isNull()) {
        // Counted in device pixels, with room for at least one pixel on each side so that the
        // smoothed edge is not cut off. A disc of 11.1 px needs 14 pixels at ratio 1 and 25 at
        // ratio 2.
        const int side_px = static_cast<int>(std::ceil(diameter_px * device_pixel_ratio)) + 2;
        sprite = QPixmap(side_px, side_px);
        // Has to be set before the painter is opened, so that the drawing below is in the same
        // logical units as the diameter.
        sprite.setDevicePixelRatio(device_pixel_ratio);
        // A new pixmap has undefined content; without this the corners around the disc could show.
        sprite.fill(Qt::transparent);
        QPainter painter(&sprite);
        painter.setRenderHint(QPainter::Antialiasing);
        // Back from device pixels to logical ones: 25 pixels at ratio 2 put the middle at 6.25.
        const double middle = side_px / device_pixel_ratio / 2.0;
        fill_disc(painter, QPointF(middle, middle), diameter_px / 2.0, colour);
    }
    return sprite;
}

void paint_ppi_frame(QPainter& painter, const PpiGeometry& geometry) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Covers the whole canvas with an opaque colour, so nothing painted earlier shows through.
    painter.fillRect(QRectF(0.0, 0.0, geometry.width_px(), geometry.height_px()), FIGURE_BACKGROUND);

    const QPointF centre = to_qt(geometry.centre());
    const double radius = geometry.radius_px();
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLOT_BACKGROUND);
    painter.drawEllipse(centre, radius, radius);

    // Comes after the plot's fill, which would hide it, and before the outer circle, which is
    // drawn over the grid's line ends and over a ring at the full range.
    paint_grid(painter, geometry);

    painter.setPen(solid_pen(WHITE, OUTER_CIRCLE_WIDTH_PT));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);

    paint_labels(painter, geometry);
}

void paint_ppi_background_items(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted only when the background changes, so the clip costs nothing per refresh; it keeps the
    // previews' dashes in step across the outer circle.
    QPainterPath plot_disc;
    plot_disc.addEllipse(to_qt(geometry.centre()), geometry.radius_px(), geometry.radius_px());
    // Saved and restored so that the clip does not stay on the painter for whatever is drawn next.
    // Pen and brush are put back as well.
    painter.save();
    painter.setClipPath(plot_disc);
    paint_scan_lines(painter, geometry, scene);
    paint_scenario_preview(painter, geometry, scene);
    paint_trajectory_preview(painter, geometry, scene);
    painter.restore();
}

void paint_ppi_moving_items(QPainter& painter, const PpiGeometry& geometry, const PpiScene& scene,
                            PpiPaintCache& cache) {
    painter.setRenderHint(QPainter::Antialiasing);
    const PpiCategoryItems& simulated = scene.items(PpiCategory::SIMULATED);
    const PpiCategoryItems& real = scene.items(PpiCategory::REAL);

    // The order is the stacking order, since later items cover earlier ones: lines first, then
    // symbols, marks and id numbers, with the ownship on top. Within each kind real targets are
    // painted over simulated ones.
    paint_antenna(painter, geometry, scene);
    paint_trails(painter, geometry, simulated, LIME_GREEN);
    paint_trails(painter, geometry, real, TOMATO);
    paint_vectors(painter, geometry, simulated, GREEN);
    paint_vectors(painter, geometry, real, RED);
    // Simulated discs are larger than real ones, 8 pt against 6 pt, so where both lie on the same
    // spot a green rim stays visible around the red.
    paint_symbols(painter, geometry, simulated, GREEN, SIMULATED_SYMBOL_SIZE_PT, cache);
    paint_symbols(painter, geometry, real, RED, REAL_SYMBOL_SIZE_PT, cache);
    paint_finished_marks(painter, geometry, scene);
    paint_id_labels(painter, geometry, simulated, cache);
    paint_id_labels(painter, geometry, real, cache);
    paint_ownship(painter, geometry, scene);
}

}  // namespace rts
