#pragma once

// A chart as an engineer expects a plot: a title, value axes with titles and tidy ticks at every
// zoom, a light grid, lines of given colour, width and opacity, horizontal reference lines across
// the whole width, histograms, the legend in the upper right corner inside the plot, and a scale
// fitted to the data with a small margin, which is also the view "Home" goes back to.

#include <QChart>
#include <QColor>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QAreaSeries;
class QLineSeries;
class QValueAxis;
class QXYSeries;

namespace rts {

struct Histogram;

class PlotChart : public QChart {
public:
    static constexpr double GRID_ALPHA = 0.3;
    static constexpr double DATA_MARGIN = 0.05;
    // Between the chart's edge and its titles and tick labels.
    static constexpr int LEFT_MARGIN_PX = 4;
    static constexpr int LEGEND_POINT_SIZE = 9;

    struct LineStyle {
        QColor color;
        double width = 1.5;
        double opacity = 1.0;
        Qt::PenStyle pen_style = Qt::SolidLine;
    };

    PlotChart(const QString& title, const QString& x_title, const QString& y_title);

    QValueAxis* x_axis() const { return x_axis_; }
    QValueAxis* y_axis() const { return y_axis_; }

    QLineSeries* add_line(const QString& name, const LineStyle& style);
    // Spans the visible x range whatever the zoom; an unnamed one stays out of the legend.
    QLineSeries* add_horizontal_line(double y, const QString& name, const LineStyle& style);
    // Bars from 0 to each bin's count, drawn as one filled outline.
    QAreaSeries* add_histogram(const Histogram& histogram, const QString& name, const QColor& color, double opacity);
    // Removes every series and reference line.
    void clear_plot();

    static void set_points(QXYSeries* series, const std::vector<double>& x, const std::vector<double>& y);

    // Both axes around every series' points (reference lines count on the y axis only), with a margin
    // of DATA_MARGIN of the span on each side; this becomes the full view.
    void fit_to_data();
    void show_full_view();
    // The x range of the full view (none before the first fit); plots sharing a time axis set the
    // union of theirs on each.
    std::optional<std::pair<double, double>> full_x_range() const;
    void set_full_x_range(double min, double max);

    // Places the legend again after series came or went.
    void update_legend();

private:
    struct Range {
        double min;
        double max;
    };
    struct ReferenceLine {
        QLineSeries* series;
        double y;
    };

    void _attach(QAbstractSeries* series, bool in_legend);
    void _span_reference_lines();
    void _update_ticks();
    void _place_legend();

    QValueAxis* x_axis_ = nullptr;
    QValueAxis* y_axis_ = nullptr;
    std::vector<ReferenceLine> reference_lines_;
    // The series named in the legend (a marker reads as hidden while its legend is).
    std::vector<QAbstractSeries*> legend_series_;
    std::optional<Range> full_x_;
    std::optional<Range> full_y_;
    // Bars stand on zero: no margin below it.
    bool histograms_ = false;
};

}  // namespace rts
