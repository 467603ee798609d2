#pragma once

// "Analysis for: <archive>": one archived run after the fact. For the chosen target the window
// shows the position error (real minus simulated, acquisition spikes removed) as statistics and as
// curves over time, and the link latency of the run as a table row and a second curve; beside the
// plots, the "Verdict" tab shows the target's track metrics and their pass/fail against a criteria
// file. The run's files are read, and the metrics computed, on a worker thread behind a loading
// dialog with the read's progress; choosing another target then only re-reads the small latency
// file. From here the performance analysis of the same run opens.

#include "analysis/run_analysis.hpp"
#include "analysis/track_metrics.hpp"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace rts {

class BackgroundRead;
class DialogProvider;
class LoadingDialog;
class RunAnalysisPlots;
class VerdictPanel;

class AnalysisWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH_PX = 1100;
    static constexpr int HEIGHT_PX = 800;
    static constexpr int MARGIN_PX = 10;
    static constexpr const char* LOADING_TITLE = "Loading Analysis";

    // Opens over `parent` (the main window) and starts loading at once; the window deletes itself
    // when closed. Show it with show().
    AnalysisWindow(QWidget* parent, std::filesystem::path archive_filepath,
                   std::shared_ptr<DialogProvider> dialogs = nullptr);
    ~AnalysisWindow() override;

    // Analyses the target chosen in the combobox: its errors as loaded, with the latency file read
    // again (on the worker thread).
    void _on_target_selected();
    void _open_performance_analysis();

    const std::filesystem::path& archive_filepath() const { return archive_filepath_; }
    // Once the run's files are read and the widgets built.
    bool loaded() const { return run_.has_value(); }
    // While a target's analysis waits for its latency file.
    bool analysis_pending() const;
    const std::vector<std::int64_t>& target_ids() const;
    std::int64_t selected_target_id() const { return selected_target_id_; }
    // The analysis on display; none before the first one is shown.
    const TargetAnalysis* shown_analysis() const;

    LoadingDialog* loading_dialog() const { return loading_dialog_; }
    QComboBox* target_combo() const { return target_combo_; }
    QTreeWidget* stats_table() const { return stats_table_; }
    QPushButton* performance_button() const { return performance_button_; }
    RunAnalysisPlots* plots() const { return plots_; }
    // The plots and the "Verdict" panel, one tab each.
    QTabWidget* view_tabs() const { return view_tabs_; }
    VerdictPanel* verdict_panel() const { return verdict_panel_; }

private:
    // What the worker hands over: the analysis, and the track metrics of the same run (only their
    // results; the positions they were computed from are not kept).
    struct LoadedRun {
        RunAnalysis analysis;
        RunMetrics metrics;
    };

    void _start_loading();
    void _on_loaded(AnalysisOutcome<LoadedRun> outcome);
    void _fail(const std::string& error);
    void _create_widgets(RunMetrics metrics);
    QWidget* _create_statistics_pane();
    QWidget* _create_help_text();
    void _show_target(std::int64_t target_id, const LatencyData& latency);

    std::filesystem::path archive_filepath_;
    std::shared_ptr<DialogProvider> dialogs_;
    std::unique_ptr<BackgroundRead> load_;
    std::unique_ptr<BackgroundRead> latency_read_;
    std::optional<RunAnalysis> run_;
    std::int64_t selected_target_id_ = 0;
    // Into run_->targets.
    std::optional<std::size_t> shown_index_;

    LoadingDialog* loading_dialog_ = nullptr;
    QComboBox* target_combo_ = nullptr;
    QTreeWidget* stats_table_ = nullptr;
    QPushButton* performance_button_ = nullptr;
    RunAnalysisPlots* plots_ = nullptr;
    QTabWidget* view_tabs_ = nullptr;
    VerdictPanel* verdict_panel_ = nullptr;
};

}  // namespace rts
