#pragma once

// The lower pane of the performance analysis window: the navigation toolbar, with the checkbox
// "Show 100ms Threshold" at its right end, over the figure of two plots, two to one in height: the
// component times over the run ("Packet Processing Time Over Simulation") and the distribution of
// the total times ("Processing Time Distribution"), normal and spiking packets apart.

#include <QWidget>

#include <memory>

class QCheckBox;

namespace rts {

class ChartNavigationToolbar;
class DialogProvider;
class NavigableChartView;
class PlotChart;
struct PerformanceData;
struct ProcessingTimeHistograms;

class PerformancePlots : public QWidget {
public:
    static constexpr const char* THRESHOLD_LABEL = "100ms Threshold";
    static constexpr const char* THRESHOLD_CHECKBOX_TEXT = "Show 100ms Threshold";

    PerformancePlots(std::shared_ptr<DialogProvider> dialogs, QWidget* parent);

    // Clears both plots and draws the run's samples (nothing without samples); the threshold line as
    // the checkbox says. `performance` and `histograms` must stay alive while this shows them: the checkbox
    // draws them again.
    void draw(const PerformanceData& performance, const ProcessingTimeHistograms& histograms);

    PlotChart* timeline_chart() const { return timeline_chart_; }
    PlotChart* distribution_chart() const { return distribution_chart_; }
    QCheckBox* threshold_checkbox() const { return threshold_checkbox_; }
    ChartNavigationToolbar* toolbar() const { return toolbar_; }
    QWidget* figure() const { return figure_; }

private:
    void _draw();
    void _draw_timeline();
    void _draw_distribution();

    const PerformanceData* data_ = nullptr;
    const ProcessingTimeHistograms* histograms_ = nullptr;
    PlotChart* timeline_chart_ = nullptr;
    PlotChart* distribution_chart_ = nullptr;
    NavigableChartView* timeline_view_ = nullptr;
    NavigableChartView* distribution_view_ = nullptr;
    QCheckBox* threshold_checkbox_ = nullptr;
    ChartNavigationToolbar* toolbar_ = nullptr;
    QWidget* figure_ = nullptr;
};

}  // namespace rts
