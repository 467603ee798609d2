/*
 * Draws text lines in a rounded box as a child item of a QChart. The constructor places the item
 * and subscribes to plotAreaChanged, so later layout changes move it. boundingRect() and paint()
 * use the same font and padding, which keeps the text inside the box.
 */
#include "gui/analysis/chart_note.hpp"

#include <QChart>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace rts {

namespace {

QFont note_font() {
    QFont font;
    font.setPointSize(ChartNote::POINT_SIZE);
    return font;
}

}  // namespace

ChartNote::ChartNote(QChart* chart, const QStringList& lines) : QGraphicsItem(chart), chart_(chart), lines_(lines) {
    setZValue(20);
    plot_area_connection_ = QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] { _follow_plot_area(); });
    _follow_plot_area();
}

// The connection's context object is the chart, not this item, so a note deleted before its chart
// must cut it, or the lambda would run on a dead item.
ChartNote::~ChartNote() {
    QObject::disconnect(plot_area_connection_);
}

void ChartNote::_follow_plot_area() {
    const QRectF area = chart_->plotArea();
    setPos(area.left() + area.width() * INSET_FRACTION, area.top() + area.height() * INSET_FRACTION);
}

QRectF ChartNote::boundingRect() const {
    const QFontMetricsF metrics(note_font());
    double width = 0.0;
    for (const QString& line : lines_) width = std::max(width, metrics.horizontalAdvance(line));
    const double height = metrics.lineSpacing() * static_cast<double>(lines_.size());
    return QRectF(0.0, 0.0, width + 2.0 * PADDING_PX, height + 2.0 * PADDING_PX);
}

void ChartNote::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // Half a pixel inwards, so the 1 px outline stays within boundingRect(): a width of 100 is
    // stroked from 0 to 100.
    const QRectF box = boundingRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill(Qt::yellow);
    fill.setAlphaF(BOX_ALPHA);
    QColor edge(Qt::black);
    edge.setAlphaF(BOX_ALPHA);
    painter->setPen(QPen(edge, 1.0));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, PADDING_PX, PADDING_PX);

    const QFont font = note_font();
    const QFontMetricsF metrics(font);
    painter->setFont(font);
    painter->setPen(Qt::black);
    // drawText() takes the baseline, not the top of the line, hence the ascent.
    double baseline = PADDING_PX + metrics.ascent();
    for (const QString& line : lines_) {
        painter->drawText(QPointF(PADDING_PX, baseline), line);
        baseline += metrics.lineSpacing();
    }
    painter->restore();
}

}  // namespace rts
