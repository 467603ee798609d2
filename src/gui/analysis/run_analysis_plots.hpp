#pragma once

// The lower pane of the run analysis window: the navigation toolbar over the figure of the error
// plot ("Instantaneous Error": the three axes' errors and the zero line, with the note on removed
// spikes) and, when the run has a latency file, the latency plot below it ("Latency Evolution"),
// two to one in height and sharing the time axis.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLineSeries;

namespace rts {

class ChartNavigationToolbar;
class ChartNote;
class DialogProvider;
class NavigableChartView;
class PlotChart;
struct ErrorCurves;
struct LatencyCurve;

class RunAnalysisPlots : public QWidget {
public:
    static constexpr const char* ERROR_X_COLOR = "#1f77b4";
    static constexpr const char* ERROR_Y_COLOR = "#ff7f0e";
    static constexpr const char* ERROR_Z_COLOR = "#2ca02c";
    static constexpr const char* LATENCY_COLOR = "#d62728";

    RunAnalysisPlots(bool with_latency, std::shared_ptr<DialogProvider> dialogs, QWidget* parent);

    // Sets the three error lines and the spike note (none for no lines), rescales, and makes that the
    // full view.
    void show_errors(const ErrorCurves& curves, const std::vector<std::string>& spike_note);
    // Only with a latency plot.
    void show_latency(const LatencyCurve& curve);

    PlotChart* error_chart() const { return error_chart_; }
    // Null without a latency plot.
    PlotChart* latency_chart() const { return latency_chart_; }
    QLineSeries* error_line(int axis) const { return error_lines_[axis]; }
    QLineSeries* zero_line() const { return zero_line_; }
    QLineSeries* latency_line() const { return latency_line_; }
    // Null when no spike was removed.
    ChartNote* spike_note() const { return spike_note_; }
    NavigableChartView* error_view() const { return error_view_; }
    NavigableChartView* latency_view() const { return latency_view_; }
    ChartNavigationToolbar* toolbar() const { return toolbar_; }
    QWidget* figure() const { return figure_; }

private:
    void _fit();

    PlotChart* error_chart_ = nullptr;
    PlotChart* latency_chart_ = nullptr;
    QLineSeries* error_lines_[3] = {nullptr, nullptr, nullptr};
    QLineSeries* zero_line_ = nullptr;
    QLineSeries* latency_line_ = nullptr;
    ChartNote* spike_note_ = nullptr;
    NavigableChartView* error_view_ = nullptr;
    NavigableChartView* latency_view_ = nullptr;
    ChartNavigationToolbar* toolbar_ = nullptr;
    QWidget* figure_ = nullptr;
};

// Keeps the x ranges of two plots equal, zooming or panning one moving the other, and their plot
// areas' left edges one above the other. The two plots must be destroyed together.
void share_time_axis(PlotChart& first, PlotChart& second);

}  // namespace rts
