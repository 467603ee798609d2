/*
 * Draws one run's component times as lines over elapsed time and, below them, its processing times
 * as histograms. draw() keeps pointers to the caller's data and runs _draw(), which clears both
 * charts, adds the series and fits the axes. The threshold checkbox runs the same _draw() again on
 * the stored pointers. Both views sit in figure_, apart from the toolbar that navigates and saves
 * them.
 */
#include "gui/analysis/performance_plots.hpp"

#include "analysis/performance_analysis_drawing.hpp"
#include "analysis/performance_analysis_statistics.hpp"
#include "gui/analysis/chart_navigation_toolbar.hpp"
#include "gui/analysis/navigable_chart_view.hpp"
#include "gui/analysis/plot_chart.hpp"

#include <QCheckBox>
#include <QLineSeries>
#include <QVBoxLayout>

namespace rts {

namespace {

// Between the two plots.
constexpr int PLOT_SPACING_PX = 14;
// Below 1, so that bars stay visible through each other where the two histograms overlap.
constexpr double HISTOGRAM_OPACITY = 0.7;

// The source and pen of one line; component selects both its values and its label.
struct ComponentLine {
    PerformanceComponent component;
    const char* color;
    double width;
    double opacity;
};

// The order and look of the component lines: the three that usually dominate first and bolder.
constexpr ComponentLine COMPONENT_LINES[] = {
    {PerformanceComponent::HUB, "#1f77b4", 1.5, 0.8},      {PerformanceComponent::ARCHIVE, "#ff7f0e", 1.5, 0.8},
    {PerformanceComponent::LISTENER, "#2ca02c", 1.5, 0.8}, {PerformanceComponent::PARSE, "#9467bd", 1.0, 0.7},
    {PerformanceComponent::CLOCK, "#8c564b", 1.0, 0.7},
};

constexpr const char* NORMAL_COLOR = "#2ca02c";
constexpr const char* SPIKE_COLOR = "#d62728";

}  // namespace

PerformancePlots::PerformancePlots(std::shared_ptr<DialogProvider> dialogs, QWidget* parent) : QWidget(parent) {
    // Holds the plots alone, so an image saved from it leaves out the toolbar and the checkbox.
    figure_ = new QWidget(this);
    auto* figure_layout = new QVBoxLayout(figure_);
    figure_layout->setContentsMargins(0, 0, 0, 0);
    figure_layout->setSpacing(PLOT_SPACING_PX);
    timeline_chart_ = new PlotChart(QStringLiteral("Packet Processing Time Over Simulation"),
                                    QStringLiteral("Elapsed Time (s)"), QStringLiteral("Processing Time (ms)"));
    distribution_chart_ = new PlotChart(QStringLiteral("Processing Time Distribution"),
                                        QStringLiteral("Processing Time (ms)"), QStringLiteral("Frequency"));
    timeline_view_ = new NavigableChartView(timeline_chart_, figure_);
    distribution_view_ = new NavigableChartView(distribution_chart_, figure_);
    // Stretch 2 to 1: of 614 px, less the 14 px gap, the timeline gets about 400 and the
    // distribution about 200.
    figure_layout->addWidget(timeline_view_, 2);
    figure_layout->addWidget(distribution_view_, 1);

    toolbar_ = new ChartNavigationToolbar({timeline_view_, distribution_view_}, figure_, std::move(dialogs), this);
    threshold_checkbox_ = new QCheckBox(QString::fromUtf8(THRESHOLD_CHECKBOX_TEXT), toolbar_);
    // Set before toggled is connected, so the initial state does not trigger a drawing.
    threshold_checkbox_->setChecked(true);
    toolbar_->add_right_widget(threshold_checkbox_);
    connect(threshold_checkbox_, &QCheckBox::toggled, this, [this] { _draw(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar_);
    layout->addWidget(figure_, 1);
}

// Only the addresses are kept: both objects must outlive the last redraw, which a click on the
// checkbox can cause at any later time.
void PerformancePlots::draw(const PerformanceData& performance, const ProcessingTimeHistograms& histograms) {
    data_ = &performance;
    histograms_ = &histograms;
    _draw();
}

void PerformancePlots::_draw() {
    timeline_chart_->clear_plot();
    distribution_chart_->clear_plot();
    // draw() sets both pointers together, so checking data_ covers histograms_ too. Without
    // samples both charts are left empty but still fitted.
    if (data_ != nullptr && data_->sample_count > 0) {
        _draw_timeline();
        _draw_distribution();
    }
    timeline_chart_->fit_to_data();
    distribution_chart_->fit_to_data();
}

void PerformancePlots::_draw_timeline() {
    const std::vector<double> elapsed = elapsed_since_first(data_->timestamps);
    for (const ComponentLine& line : COMPONENT_LINES) {
        // The reduced series brings its own x values, so drawn.y must be paired with drawn.x and
        // not with elapsed, which all the components share as input.
        const DrawnSeries drawn =
            envelope_for_drawing(elapsed, component_series(*data_, line.component), PERFORMANCE_DRAWING_POINTS);
        // Going through std::string guarantees the terminating null that fromUtf8() needs when
        // given a bare char pointer.
        QLineSeries* series =
            timeline_chart_->add_line(QString::fromUtf8(std::string(component_label(line.component)).c_str()),
                                      {QColor(QString::fromUtf8(line.color)), line.width, line.opacity});
        PlotChart::set_points(series, drawn.x, drawn.y);
    }
    // Concerns the timeline only. Unticking the box removes the line because _draw() has already
    // cleared the chart and it is not added again.
    if (threshold_checkbox_->isChecked()) {
        timeline_chart_->add_horizontal_line(PERFORMANCE_SPIKE_THRESHOLD_MS, QString::fromUtf8(THRESHOLD_LABEL),
                                             {Qt::red, 1.0, 0.5, Qt::DashLine});
    }
}

void PerformancePlots::_draw_distribution() {
    // Either histogram can be absent and is then skipped along with its label. A total of 950 is
    // labelled "Normal (950)".
    if (histograms_->normal) {
        distribution_chart_->add_histogram(*histograms_->normal,
                                           QStringLiteral("Normal (%1)").arg(histograms_->normal->total),
                                           QColor(QString::fromUtf8(NORMAL_COLOR)), HISTOGRAM_OPACITY);
    }
    if (histograms_->spikes) {
        distribution_chart_->add_histogram(*histograms_->spikes,
                                           QStringLiteral("Spikes (%1)").arg(histograms_->spikes->total),
                                           QColor(QString::fromUtf8(SPIKE_COLOR)), HISTOGRAM_OPACITY);
    }
}

}  // namespace rts
