#pragma once

// A view of one plot that moves the way plot users expect: the wheel zooms around the pointer at
// any time; in pan mode a drag moves the data with the pointer; in zoom mode a dragged rectangle
// becomes the view (a right click zooms back out). The view the data was fitted to stays
// available as the full view.

#include <QChartView>
#include <QPoint>

namespace rts {

class PlotChart;

class NavigableChartView : public QChartView {
public:
    enum class Mode { NONE, PAN, ZOOM };
    // Each wheel notch zooms in (or out) by this factor.
    static constexpr double WHEEL_ZOOM_FACTOR = 1.25;

    NavigableChartView(PlotChart* chart, QWidget* parent);

    PlotChart* plot() const { return plot_; }
    void set_mode(Mode mode);
    Mode mode() const { return mode_; }

    // Zooms both axes by `factor` (above 1 zooms in) keeping the value under `position` (in this
    // widget's pixels) where it is.
    void zoom_at(QPointF position, double factor);
    // Moves the data by the given pixels (right and down are positive).
    void pan_by(QPointF pixels);
    void show_full_view();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    PlotChart* plot_;
    Mode mode_ = Mode::NONE;
    bool dragging_ = false;
    QPointF last_drag_position_;
};

}  // namespace rts
