/*
 * Stacks an error plot and, if asked for, a latency plot under one navigation toolbar, with both
 * time axes tied together. New curves replace the points of lines created once in the constructor,
 * after which both plots are fitted again and given one common time range as their full view.
 * Errors and latency can arrive in either order, since each call refits with whatever the other
 * plot holds at that moment.
 */
#include "gui/analysis/run_analysis_plots.hpp"

#include "analysis/run_analysis_drawing.hpp"
#include "gui/analysis/chart_navigation_toolbar.hpp"
#include "gui/analysis/chart_note.hpp"
#include "gui/analysis/navigable_chart_view.hpp"
#include "gui/analysis/plot_chart.hpp"

#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace rts {

namespace {

constexpr const char* ELAPSED_TIME_TITLE = "Elapsed Time (s)";
constexpr double LINE_WIDTH = 1.5;
// The vertical gap between the two plots.
constexpr int PLOT_SPACING_PX = 8;
// Enough for a title, tick labels and an axis title around a readable plot.
constexpr int ERROR_PLOT_MIN_HEIGHT_PX = 215;
constexpr int LATENCY_PLOT_MIN_HEIGHT_PX = 180;

}  // namespace

void share_time_axis(PlotChart& first, PlotChart& second) {
    QValueAxis* a = first.x_axis();
    QValueAxis* b = second.x_axis();
    // The two connections do not chase each other for ever: an axis set to the range it already
    // has emits no rangeChanged.
    QObject::connect(a, &QValueAxis::rangeChanged, b, [b](qreal min, qreal max) { b->setRange(min, max); });
    QObject::connect(b, &QValueAxis::rangeChanged, a, [a](qreal min, qreal max) { a->setRange(min, max); });

    // The plot whose tick labels are narrower moves its left edge in by the difference, so that the
    // same time lies at the same place in both. Queued: margins set inside a layout are lost.
    const auto align = [&first, &second] {
        // Room taken by the axis title and labels alone, whatever the margin is now. With rooms of
        // 50 and 38 px the margins become 4 and 16, and both plot areas start at 54.
        const auto label_room = [](const QChart& chart) { return chart.plotArea().left() - chart.margins().left(); };
        const qreal widest = std::max(label_room(first), label_room(second));
        for (PlotChart* chart : {&first, &second}) {
            QMargins margins = chart->margins();
            const int left = PlotChart::LEFT_MARGIN_PX + qRound(widest - label_room(*chart));
            // Setting margins moves the plot area and so queues this function again; leaving equal
            // margins alone is what ends the cycle.
            if (margins.left() == left) continue;
            margins.setLeft(left);
            chart->setMargins(margins);
        }
    };
    QObject::connect(&first, &QChart::plotAreaChanged, &first, align, Qt::QueuedConnection);
    QObject::connect(&second, &QChart::plotAreaChanged, &second, align, Qt::QueuedConnection);
}

RunAnalysisPlots::RunAnalysisPlots(bool with_latency, std::shared_ptr<DialogProvider> dialogs, QWidget* parent)
    : QWidget(parent) {
    figure_ = new QWidget(this);
    auto* figure_layout = new QVBoxLayout(figure_);
    figure_layout->setContentsMargins(0, 0, 0, 0);
    figure_layout->setSpacing(PLOT_SPACING_PX);

    // Alone, the error plot carries the time axis's title; with the latency plot below, that one does.
    error_chart_ =
        new PlotChart(QStringLiteral("Instantaneous Error"),
                      with_latency ? QString() : QString::fromUtf8(ELAPSED_TIME_TITLE), QStringLiteral("Error (ft)"));
    const char* colors[3] = {ERROR_X_COLOR, ERROR_Y_COLOR, ERROR_Z_COLOR};
    const char* names[3] = {"Error X", "Error Y", "Error Z"};
    for (int axis = 0; axis < 3; ++axis) {
        error_lines_[axis] = error_chart_->add_line(QString::fromUtf8(names[axis]),
                                                    {QColor(QString::fromUtf8(colors[axis])), LINE_WIDTH});
    }
    zero_line_ = error_chart_->add_horizontal_line(0.0, QString(), {Qt::black, 1.0, 0.5, Qt::DashLine});
    error_view_ = new NavigableChartView(error_chart_, figure_);
    error_view_->setMinimumHeight(ERROR_PLOT_MIN_HEIGHT_PX);
    figure_layout->addWidget(error_view_, 2);

    // One toolbar serves all the views collected here, so the latency view has to be added before
    // the list is moved into it.
    std::vector<NavigableChartView*> views{error_view_};
    if (with_latency) {
        latency_chart_ = new PlotChart(QStringLiteral("Latency Evolution"), QString::fromUtf8(ELAPSED_TIME_TITLE),
                                       QStringLiteral("Latency (ms)"));
        latency_line_ =
            latency_chart_->add_line(QStringLiteral("Latency"), {QColor(QString::fromUtf8(LATENCY_COLOR)), LINE_WIDTH});
        latency_view_ = new NavigableChartView(latency_chart_, figure_);
        latency_view_->setMinimumHeight(LATENCY_PLOT_MIN_HEIGHT_PX);
        figure_layout->addWidget(latency_view_, 1);
        share_time_axis(*error_chart_, *latency_chart_);
        views.push_back(latency_view_);
    }

    toolbar_ = new ChartNavigationToolbar(std::move(views), figure_, std::move(dialogs), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar_);
    layout->addWidget(figure_, 1);
}

void RunAnalysisPlots::show_errors(const ErrorCurves& curves, const std::vector<std::string>& spike_note) {
    PlotChart::set_points(error_lines_[0], curves.elapsed_s, curves.x_ft);
    PlotChart::set_points(error_lines_[1], curves.elapsed_s, curves.y_ft);
    PlotChart::set_points(error_lines_[2], curves.elapsed_s, curves.z_ft);
    // The note is made anew for each set of curves. The pointer is nulled at once because
    // spike_note() hands it out and no new note may follow.
    delete spike_note_;
    spike_note_ = nullptr;
    if (!spike_note.empty()) {
        QStringList lines;
        for (const std::string& line : spike_note) lines.append(QString::fromStdString(line));
        spike_note_ = new ChartNote(error_chart_, lines);
    }
    _fit();
}

void RunAnalysisPlots::show_latency(const LatencyCurve& curve) {
    // Built without a latency plot, there is no line to fill and the curve is dropped.
    if (latency_chart_ == nullptr) return;
    PlotChart::set_points(latency_line_, curve.elapsed_s, curve.latency_ms);
    _fit();
}

// Fits each plot to its own data, then widens both to the common time range. Fitting the latency
// plot also moves the error plot's axis through the link, but the stored full ranges stay
// separate, so the union below is still taken from each plot's own data.
void RunAnalysisPlots::_fit() {
    error_chart_->fit_to_data();
    if (latency_chart_ == nullptr) return;
    latency_chart_->fit_to_data();
    // Both plots show the time both cover.
    const auto errors = error_chart_->full_x_range();
    const auto latency = latency_chart_->full_x_range();
    // A plot without points reports the fallback range 0 to 1, which must not join the union: with
    // no errors and latency shown from 95 to 205 s, the result would otherwise start at 0. If both
    // are empty, 0 to 1 stands.
    const bool errors_empty = error_lines_[0]->count() == 0;
    const bool latency_empty = latency_line_->count() == 0;
    // Both ranges are certain to hold a value, as fit_to_data has just set them.
    double min = errors->first;
    double max = errors->second;
    if (errors_empty && !latency_empty) {
        min = latency->first;
        max = latency->second;
    } else if (!latency_empty) {
        min = std::min(min, latency->first);
        max = std::max(max, latency->second);
    }
    // Stored in both charts, not just applied, so that going back to the full view in either one
    // gives the common range.
    error_chart_->set_full_x_range(min, max);
    latency_chart_->set_full_x_range(min, max);
}

}  // namespace rts
