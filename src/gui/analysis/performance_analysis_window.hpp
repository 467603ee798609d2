#pragma once

// "Performance Analysis": how long the radar feed took to process each status packet of one
// archived run. Statistics of the total time and of its five components, the packets over 100 ms
// and the component that dominated the slowest one, the component times over the run and the
// distribution of the totals. The file is read on a worker thread behind a loading dialog.

#include "analysis/performance_analysis_drawing.hpp"
#include "analysis/performance_analysis_file.hpp"
#include "analysis/performance_analysis_statistics.hpp"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

class QTreeWidget;

namespace rts {

class BackgroundRead;
class DialogProvider;
class LoadingDialog;
class PerformancePlots;

// What the window shows of one performance file, all worked out on the worker thread.
struct PerformanceReport {
    PerformanceData data;
    std::optional<PerformanceStatistics> statistics;
    ProcessingTimeHistograms histograms;
};

class PerformanceAnalysisWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH_PX = 1200;
    static constexpr int HEIGHT_PX = 900;
    static constexpr int MARGIN_PX = 10;
    static constexpr int TABLE_ROWS = 12;
    static constexpr const char* LOADING_TITLE = "Loading Performance Data";

    // Opens over `parent` and starts loading at once; the window deletes itself when closed.
    PerformanceAnalysisWindow(QWidget* parent, std::filesystem::path performance_filepath,
                              std::shared_ptr<DialogProvider> dialogs = nullptr);
    ~PerformanceAnalysisWindow() override;

    const std::filesystem::path& performance_filepath() const { return performance_filepath_; }
    bool loaded() const { return report_.has_value(); }
    const PerformanceReport* report() const { return report_ ? &*report_ : nullptr; }

    LoadingDialog* loading_dialog() const { return loading_dialog_; }
    QTreeWidget* stats_table() const { return stats_table_; }
    PerformancePlots* plots() const { return plots_; }

private:
    void _start_loading();
    void _on_loaded(AnalysisOutcome<PerformanceReport> outcome);
    void _fail(const std::string& error);
    void _create_widgets();
    QWidget* _create_statistics_frame();
    QWidget* _create_about_frame();
    void _fill_statistics_table();

    std::filesystem::path performance_filepath_;
    std::shared_ptr<DialogProvider> dialogs_;
    std::unique_ptr<BackgroundRead> load_;
    std::optional<PerformanceReport> report_;

    LoadingDialog* loading_dialog_ = nullptr;
    QTreeWidget* stats_table_ = nullptr;
    PerformancePlots* plots_ = nullptr;
};

}  // namespace rts
