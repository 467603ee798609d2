/*
 * Draws line, reference-line and histogram series on one shared pair of value axes, with its own
 * tick steps and a legend floating inside the plot. Adding a series or replacing its points leaves
 * the view alone; fit_to_data then measures all points, stores the padded result as the full view
 * and applies it to the axes. From there signals do the work: a changed x range stretches the
 * reference lines again, a change of either range picks new ticks, and a moved plot area updates
 * both ticks and legend. The lists of reference lines and legend series hold plain pointers to
 * series the chart owns, so they have to be emptied whenever the series are removed.
 */
#include "gui/analysis/plot_chart.hpp"

#include "analysis/performance_analysis_drawing.hpp"

#include <QAreaSeries>
#include <QFont>
#include <QFontMetricsF>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rts {

namespace {

constexpr int AXIS_POINT_SIZE = 9;
constexpr int TITLE_POINT_SIZE = 11;
constexpr double LEGEND_INSET_PX = 6.0;
constexpr double LEGEND_MARKER_ROOM_PX = 42.0;
constexpr double LEGEND_ROW_GAP_PX = 10.0;
// The room a tick label needs, so that a small plot gets fewer ticks rather than crowded ones.
constexpr double X_PIXELS_PER_TICK = 90.0;
constexpr double Y_PIXELS_PER_TICK = 40.0;
constexpr double MIN_TICKS = 2.0;
constexpr double MAX_TICKS = 10.0;

// Ticks at round steps (1, 2, 2.5, 5 times a power of ten) with just the decimals they need.
void use_round_ticks(QValueAxis* axis, double pixels_per_tick, double length_px) {
    const double span = axis->max() - axis->min();
    // Written as a negation so that NaN is caught too; the axis then keeps the ticks it had.
    if (!(span > 0.0) || !std::isfinite(span)) return;
    // Without a laid-out plot area the length is 0 and six ticks are assumed.
    const double ticks = length_px > 0.0 ? std::clamp(length_px / pixels_per_tick, MIN_TICKS, MAX_TICKS) : 6.0;
    const double raw = span / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // The smallest round step not below the raw one wins, so there are never more intervals than
    // asked for. A span of 100 over 450 px at 90 px per tick gives 5 ticks, raw 20, magnitude 10
    // and step 20. A raw step of 7 exceeds every multiple tried and falls through to 10.
    double step = 10.0 * magnitude;
    for (const double multiple : {1.0, 2.0, 2.5, 5.0}) {
        if (multiple * magnitude >= raw) {
            step = multiple * magnitude;
            break;
        }
    }
    // A step of 2.5 times a power of ten needs one decimal more than its magnitude tells: 0.25 has
    // floor(log10) = -1, giving 1, plus 1 makes 2 decimals, while 25 gives -1 + 1 = 0. The
    // tolerance absorbs the rounding of the division.
    const bool quarter = std::fabs(step / magnitude - 2.5) < 1e-9;
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))) + (quarter ? 1 : 0));
    // Anchored at zero, ticks fall on multiples of the step and keep their values while the plot
    // is panned.
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

QValueAxis* make_axis(const QString& title, QObject* parent) {
    auto* axis = new QValueAxis(parent);
    axis->setTitleText(title);
    QFont font = axis->labelsFont();
    font.setPointSize(AXIS_POINT_SIZE);
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
    QColor grid(Qt::gray);
    grid.setAlphaF(PlotChart::GRID_ALPHA);
    axis->setGridLinePen(QPen(grid, 1.0));
    axis->setMinorGridLineVisible(false);
    // Only this tick type follows the anchor and interval set in use_round_ticks; the fixed type
    // divides the range by a tick count.
    axis->setTickType(QValueAxis::TicksDynamic);
    // A span above zero from the start, so the first tick computation has something to divide.
    axis->setRange(0.0, 1.0);
    return axis;
}

// Starts inside out, so the first finite value sets both ends and min > max means that nothing was
// added. NaN and infinities are ignored, as one of them would make the axis range unusable.
struct Extent {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void add(double value) {
        if (!std::isfinite(value)) return;
        min = std::min(min, value);
        max = std::max(max, value);
    }
    bool empty() const { return min > max; }
};

// A single value gets a span of its own; then a margin on each side, except below a zero that
// histograms stand on.
std::pair<double, double> padded(const Extent& extent, bool stick_to_zero) {
    if (extent.empty()) return {0.0, 1.0};
    double low = extent.min;
    double high = extent.max;
    if (low == high) {
        const double pad = low == 0.0 ? PlotChart::DATA_MARGIN : std::fabs(low) * PlotChart::DATA_MARGIN;
        low -= pad;
        high += pad;
    }
    // Data from 0 to 40 gets a margin of 2: the range is -2 to 42, or 0 to 42 when sticking to
    // zero. A lone 10 first becomes 9.5 to 10.5, then 9.45 to 10.55.
    const double margin = (high - low) * PlotChart::DATA_MARGIN;
    return {stick_to_zero && low == 0.0 ? 0.0 : low - margin, high + margin};
}

}  // namespace

PlotChart::PlotChart(const QString& title, const QString& x_title, const QString& y_title) {
    setTitle(title);
    QFont title_font = titleFont();
    title_font.setPointSize(TITLE_POINT_SIZE);
    setTitleFont(title_font);
    setBackgroundRoundness(0);
    setMargins(QMargins(LEFT_MARGIN_PX, 4, 12, 4));

    x_axis_ = make_axis(x_title, this);
    y_axis_ = make_axis(y_title, this);
    addAxis(x_axis_, Qt::AlignBottom);
    addAxis(y_axis_, Qt::AlignLeft);
    // The reference lines are ordinary two-point series, so they must be redrawn to the new ends
    // whenever the x range moves.
    connect(x_axis_, &QValueAxis::rangeChanged, this, [this] {
        _span_reference_lines();
        _update_ticks();
    });
    connect(y_axis_, &QValueAxis::rangeChanged, this, [this] { _update_ticks(); });
    // Changed ticks are laid out only by a layout that starts after the change: not from inside the
    // layout that moved the plot area.
    connect(
        this, &QChart::plotAreaChanged, this, [this] { _update_ticks(); }, Qt::QueuedConnection);
    // The axes got their first range before the signals were connected, so the ticks are set by
    // hand once.
    _update_ticks();

    QLegend* plot_legend = legend();
    // One entry under the other, as a legend in a corner reads.
    plot_legend->setAlignment(Qt::AlignLeft);
    // Detached, the legend takes no width from the plot, but its place and size are then up to
    // _place_legend.
    plot_legend->detachFromChart();
    QFont legend_font = plot_legend->font();
    legend_font.setPointSize(LEGEND_POINT_SIZE);
    plot_legend->setFont(legend_font);
    plot_legend->setBackgroundVisible(true);
    plot_legend->setBrush(QColor(255, 255, 255, 204));
    plot_legend->setPen(QPen(QColor(204, 204, 204)));
    plot_legend->setZValue(10);
    connect(this, &QChart::plotAreaChanged, this, [this] { _place_legend(); });
    update_legend();
}

QLineSeries* PlotChart::add_line(const QString& name, const LineStyle& style) {
    auto* series = new QLineSeries(this);
    series->setName(name);
    QPen pen(style.color);
    pen.setWidthF(style.width);
    pen.setStyle(style.pen_style);
    series->setPen(pen);
    series->setOpacity(style.opacity);
    // The name has to be set by now: attaching decides on the legend entry by it and measures it
    // for the legend's width.
    _attach(series, !name.isEmpty());
    return series;
}

QLineSeries* PlotChart::add_horizontal_line(double y, const QString& name, const LineStyle& style) {
    QLineSeries* series = add_line(name, style);
    // Being listed here keeps the line's x values out of fit_to_data.
    reference_lines_.push_back({series, y});
    _span_reference_lines();
    return series;
}

QAreaSeries* PlotChart::add_histogram(const Histogram& histogram, const QString& name, const QColor& color,
                                      double opacity) {
    // The outline climbs, runs along the bin tops and drops back to zero. With lower 0, width 10
    // and counts 3 and 5 it is (0,0) (0,3) (10,3) (10,5) (20,5) (20,0): two points per bin plus
    // two.
    auto* outline = new QLineSeries(this);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(2 * histogram.counts.size() + 2));
    points.append(QPointF(histogram.lower, 0.0));
    for (std::size_t bin = 0; bin < histogram.counts.size(); ++bin) {
        const double left = histogram.lower + histogram.bin_width * static_cast<double>(bin);
        const double count = static_cast<double>(histogram.counts[bin]);
        points.append(QPointF(left, count));
        points.append(QPointF(left + histogram.bin_width, count));
    }
    points.append(QPointF(histogram.lower + histogram.bin_width * static_cast<double>(histogram.counts.size()), 0.0));
    outline->replace(points);

    auto* area = new QAreaSeries(outline);
    // The area owns its outline, so removing the area from the chart deletes both.
    outline->setParent(area);
    area->setParent(this);
    area->setName(name);
    area->setBrush(color);
    area->setPen(QPen(color.darker(130), 1.0));
    area->setOpacity(opacity);
    histograms_ = true;
    _attach(area, !name.isEmpty());
    return area;
}

void PlotChart::clear_plot() {
    // removeAllSeries deletes the series, so the pointers kept here go first; those handed out by
    // the add methods are dead afterwards too. The full view and the axis ranges stay until the
    // next fit.
    reference_lines_.clear();
    legend_series_.clear();
    histograms_ = false;
    removeAllSeries();
    update_legend();
}

void PlotChart::set_points(QXYSeries* series, const std::vector<double>& x, const std::vector<double>& y) {
    QList<QPointF> points;
    // Vectors of unequal length are cut to the shorter one.
    const std::size_t count = std::min(x.size(), y.size());
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) points.append(QPointF(x[i], y[i]));
    series->replace(points);
}

void PlotChart::fit_to_data() {
    Extent x;
    Extent y;
    for (QAbstractSeries* series : QChart::series()) {
        // A reference line's own points are the ends of the current x range; counting them would
        // stop the view from ever shrinking to new data.
        const auto is_reference = std::any_of(reference_lines_.begin(), reference_lines_.end(),
                                              [series](const ReferenceLine& line) { return line.series == series; });
        QXYSeries* points = qobject_cast<QXYSeries*>(series);
        if (const auto* area = qobject_cast<QAreaSeries*>(series)) points = area->upperSeries();
        if (points == nullptr || is_reference) continue;
        for (const QPointF& point : points->points()) {
            x.add(point.x());
            y.add(point.y());
        }
    }
    // Counted even when far from the data, so that a line at 100 over data up to 40 is still in
    // view.
    for (const ReferenceLine& line : reference_lines_) y.add(line.y);
    const auto [x_min, x_max] = padded(x, false);
    const auto [y_min, y_max] = padded(y, histograms_);
    full_x_ = Range{x_min, x_max};
    full_y_ = Range{y_min, y_max};
    show_full_view();
}

void PlotChart::show_full_view() {
    if (full_x_) x_axis_->setRange(full_x_->min, full_x_->max);
    if (full_y_) y_axis_->setRange(full_y_->min, full_y_->max);
}

std::optional<std::pair<double, double>> PlotChart::full_x_range() const {
    if (!full_x_) return std::nullopt;
    return std::make_pair(full_x_->min, full_x_->max);
}

void PlotChart::set_full_x_range(double min, double max) {
    full_x_ = Range{min, max};
    x_axis_->setRange(min, max);
}

void PlotChart::update_legend() {
    legend()->setVisible(!legend_series_.empty());
    _place_legend();
}

void PlotChart::_attach(QAbstractSeries* series, bool in_legend) {
    // The order matters: a series can be attached to an axis, and has legend markers to hide, only
    // once the chart holds it.
    addSeries(series);
    series->attachAxis(x_axis_);
    series->attachAxis(y_axis_);
    if (in_legend) {
        legend_series_.push_back(series);
    } else {
        for (QLegendMarker* marker : legend()->markers(series)) marker->setVisible(false);
    }
    update_legend();
}

void PlotChart::_update_ticks() {
    use_round_ticks(x_axis_, X_PIXELS_PER_TICK, plotArea().width());
    use_round_ticks(y_axis_, Y_PIXELS_PER_TICK, plotArea().height());
}

void PlotChart::_span_reference_lines() {
    for (const ReferenceLine& line : reference_lines_) {
        line.series->replace(QList<QPointF>{{x_axis_->min(), line.y}, {x_axis_->max(), line.y}});
    }
}

void PlotChart::_place_legend() {
    QLegend* plot_legend = legend();
    if (!plot_legend->isVisible()) return;
    // A detached legend does not size itself: room for the marker, the gaps and the longest name
    // on each row.
    const QFontMetricsF metrics(plot_legend->font());
    double text_width = 0.0;
    int rows = 0;
    for (QAbstractSeries* series : legend_series_) {
        text_width = std::max(text_width, metrics.horizontalAdvance(series->name()));
        ++rows;
    }
    // Two rows with a longest name of 60 px and a font height of 14 px give 102 by 72 px.
    const QSizeF size(text_width + LEGEND_MARKER_ROOM_PX, rows * (metrics.height() + LEGEND_ROW_GAP_PX) + 24.0);
    const QRectF area = plotArea();
    plot_legend->setGeometry(QRectF(area.right() - size.width() - LEGEND_INSET_PX, area.top() + LEGEND_INSET_PX,
                                    size.width(), size.height()));
    plot_legend->update();
}

}  // namespace rts
