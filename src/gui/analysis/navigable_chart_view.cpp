/*
 * Turns mouse and wheel input into axis changes on a PlotChart. set_mode() picks what a left drag
 * does: pan mode handles it here, while zoom mode leaves it to the rubber band of QChartView.
 * dragging_ is set by a left press in pan mode and cleared by the left release or by set_mode(),
 * so mouse moves pan only in between.
 */
#include "gui/analysis/navigable_chart_view.hpp"

#include "gui/analysis/plot_chart.hpp"

#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace rts {

NavigableChartView::NavigableChartView(PlotChart* chart, QWidget* parent) : QChartView(chart, parent), plot_(chart) {
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::NoRubberBand);
}

void NavigableChartView::set_mode(Mode mode) {
    mode_ = mode;
    dragging_ = false;
    setRubberBand(mode == Mode::ZOOM ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
    setCursor(mode == Mode::PAN ? Qt::OpenHandCursor : (mode == Mode::ZOOM ? Qt::CrossCursor : Qt::ArrowCursor));
}

void NavigableChartView::zoom_at(QPointF position, double factor) {
    // Written as a negation so that NaN is turned away along with zero and negative factors.
    if (!(factor > 0.0)) return;
    const QRectF area = plot_->plotArea();
    if (area.width() <= 0.0 || area.height() <= 0.0) return;
    const QPointF in_chart = plot_->mapFromScene(mapToScene(position.toPoint()));
    const double fx = std::clamp((in_chart.x() - area.left()) / area.width(), 0.0, 1.0);
    const double fy = std::clamp((area.bottom() - in_chart.y()) / area.height(), 0.0, 1.0);
    // Divides the distance from the anchor to each end by the factor. For a range of 0 to 100,
    // fraction 0.25 and factor 1.25, the anchor is 25 and the new range 5 to 85: 80 wide, with the
    // anchor still a quarter of the way in.
    const auto rescale = [factor](QValueAxis* axis, double fraction) {
        const double min = axis->min();
        const double max = axis->max();
        const double anchor = min + (max - min) * fraction;
        axis->setRange(anchor - (anchor - min) / factor, anchor + (max - anchor) / factor);
    };
    rescale(plot_->x_axis(), fx);
    rescale(plot_->y_axis(), fy);
}

void NavigableChartView::pan_by(QPointF pixels) {
    // scroll() moves the visible range, so x is negated to make the data follow the pointer; its y
    // already counts upwards, against the pixels.
    plot_->scroll(-pixels.x(), pixels.y());
}

void NavigableChartView::show_full_view() {
    plot_->show_full_view();
}

void NavigableChartView::mousePressEvent(QMouseEvent* event) {
    if (mode_ == Mode::PAN && event->button() == Qt::LeftButton) {
        dragging_ = true;
        last_drag_position_ = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void NavigableChartView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        pan_by(event->position() - last_drag_position_);
        last_drag_position_ = event->position();
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void NavigableChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void NavigableChartView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per wheel notch. Half a notch, 60, gives a zoom of 1.25 to the power 0.5,
    // about 1.12; one notch back gives 0.8.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0) {
        event->ignore();
        return;
    }
    zoom_at(event->position(), std::pow(WHEEL_ZOOM_FACTOR, notches));
    event->accept();
}

}  // namespace rts
