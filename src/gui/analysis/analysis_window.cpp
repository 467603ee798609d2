/*
 * Loads one archived run on a worker thread and then shows one target of it at a time. The
 * constructor only queues _start_loading; the worker returns the analysis and the metrics
 * together, and _on_loaded keeps the analysis in run_, builds the widgets and shows the first
 * target. After that a change in the combobox goes through _on_target_selected to _show_target,
 * which fills the table, the plots and the verdict. run_ stays empty until loading succeeds, so
 * the widgets exist only once it is set. The workers get copies of the paths and leave run_ and
 * the widgets to the GUI thread.
 */
#include "gui/analysis/analysis_window.hpp"

#include "analysis/run_analysis_drawing.hpp"
#include "analysis/run_analysis_table.hpp"
#include "gui/analysis/background_read.hpp"
#include "gui/analysis/loading_dialog.hpp"
#include "gui/analysis/performance_analysis_window.hpp"
#include "gui/analysis/run_analysis_plots.hpp"
#include "gui/analysis/verdict_panel.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <iostream>
#include <system_error>

namespace rts {

namespace {

namespace fs = std::filesystem;

constexpr int HELP_POINT_SIZE = 9;
// The table's fixed height is worked out from this number, not from the rows that error_table_rows
// returns, so the two have to be kept in step.
constexpr int STATISTICS_ROWS = 4;
constexpr int BUTTON_GAP_PX = 20;
constexpr int COMBO_CHARACTERS = 5;
// The target choice and the first rows of the statistics stay in view however low the window.
constexpr int STATISTICS_MIN_HEIGHT_PX = 110;

struct ColumnLayout {
    const char* heading;
    int width_px;
    Qt::Alignment alignment;
};

// The order is that of the cells built in _show_target: label, mean, standard deviation, RMSE.
// Heading and cells of a column take their alignment from the same entry.
constexpr ColumnLayout STATISTICS_COLUMNS[] = {
    {"", 100, Qt::AlignLeft | Qt::AlignVCenter},
    {"Mean (ft)", 120, Qt::AlignRight | Qt::AlignVCenter},
    {"Std Dev (ft)", 120, Qt::AlignRight | Qt::AlignVCenter},
    {"RMSE (ft)", 120, Qt::AlignRight | Qt::AlignVCenter},
};

// Plain text with no link to the calculation: a change to the sign of the error or to the spike
// filter has to be repeated here by hand.
constexpr const char* HELP_LINES[] = {
    "Error = Real - Simulated Position",
    "",
    "Sign (e.g., X axis):",
    "\u2022 Positive: Real target at larger X",
    "\u2022 Negative: Real target at smaller X",
    "",
    "Spike Filtering:",
    "Transients >20x median filtered",
    "from plots and statistics.",
    "",
    "Latency:",
    "Time from packet generation",
    "(server) to reception (client).",
};

// A file that is missing or can't be queried counts as 0 instead of throwing, so the sizes of a
// run can be added up even when some files are absent. With an archive of 900 bytes, a trail of
// 100 and no latency file the total is 1000, and 250 bytes read show as a quarter.
std::uint64_t size_or_zero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// The error_code overload doesn't throw; a path that can't be queried counts as not existing.
bool file_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

AnalysisWindow::AnalysisWindow(QWidget* parent, std::filesystem::path archive_filepath,
                               std::shared_ptr<DialogProvider> dialogs)
    : QWidget(parent, Qt::Window),
      archive_filepath_(std::move(archive_filepath)),
      dialogs_(dialogs_or_default(std::move(dialogs))),
      load_(std::make_unique<BackgroundRead>(this)),
      latency_read_(std::make_unique<BackgroundRead>(this)) {
    // close() therefore also ends the window's life. Qt defers that deletion to the event loop, so
    // a handler that calls close() can still return through its members.
    setAttribute(Qt::WA_DeleteOnClose);
    // Reads the member because the parameter has already been moved from.
    setWindowTitle(QStringLiteral("Analysis for: ") + text(archive_filepath_.filename().string()));
    resize(WIDTH_PX, HEIGHT_PX);
    // Once the caller has shown the window, so that the loading dialog sits over it.
    QTimer::singleShot(0, this, [this] { _start_loading(); });
}

// Defined here, where BackgroundRead is a complete type, as the unique_ptr members need.
// Destroying them stops both reads and waits for their threads.
AnalysisWindow::~AnalysisWindow() = default;

bool AnalysisWindow::analysis_pending() const {
    return latency_read_->running();
}

// The static empty vector gives callers something to refer to before the run is loaded.
const std::vector<std::int64_t>& AnalysisWindow::target_ids() const {
    static const std::vector<std::int64_t> none;
    return run_ ? run_->target_ids : none;
}

// Null before loading, and also when the selected target has no entry in run_->targets. The
// pointer leads into run_, so it must not be kept beyond the window.
const TargetAnalysis* AnalysisWindow::shown_analysis() const {
    if (!run_ || !shown_index_) return nullptr;
    return &run_->targets[*shown_index_];
}

void AnalysisWindow::_start_loading() {
    loading_dialog_ =
        new LoadingDialog(this, {QString::fromUtf8(LOADING_TITLE), 400, 150,
                                 QStringLiteral("Loading simulation data..."), 11, QStringLiteral("Please wait"), 9});
    // Stopping comes first: it drops the result and joins the worker, so _on_loaded can't run
    // afterwards and meet the cleared loading_dialog_. The dialog is a child of the window and
    // goes with it.
    loading_dialog_->set_cancel_handler([this] {
        load_->stop();
        loading_dialog_ = nullptr;
        close();
    });
    loading_dialog_->show();
    loading_dialog_->set_detail(QStringLiteral("Locating data files..."));

    // The path is captured by value, so the worker needs nothing from the window while it reads.
    // Only the second function, which runs on the GUI thread, uses `this`.
    load_->start<LoadedRun>(
        [path = archive_filepath_](ReadTracker& tracker) {
            using Outcome = AnalysisOutcome<LoadedRun>;
            const RunFiles files = run_files_for(path);
            // Set before the first read, since the fraction stays at 0 while the total is unknown.
            tracker.set_total_bytes(size_or_zero(files.archive) + size_or_zero(files.trail) +
                                    size_or_zero(files.latency));
            // One reading of the trail gives every target's pairs, kept so that choosing another
            // target reads nothing again, and the positions the track metrics take; only the
            // metrics' results are kept of those.
            RunPoints points;
            // analyse_run fills `points` as it reads, so compute_run_metrics has to come after it,
            // and only once the analysis has succeeded. The points are freed when this function
            // returns.
            auto analysis = analyse_run(path, TrailSelection::all_targets(), &tracker, &points);
            if (!analysis.ok()) return Outcome::failure(analysis.error());
            RunMetrics metrics = compute_run_metrics(points);
            return Outcome::success(LoadedRun{std::move(analysis).value(), std::move(metrics)});
        },
        [this](AnalysisOutcome<LoadedRun> outcome) { _on_loaded(std::move(outcome)); });
    loading_dialog_->follow(*load_);
}

void AnalysisWindow::_on_loaded(AnalysisOutcome<LoadedRun> outcome) {
    if (!outcome.ok()) {
        _fail(outcome.error());
        return;
    }
    LoadedRun loaded = std::move(outcome).value();
    // Has to precede _create_widgets, which takes the target ids, the performance file and the
    // presence of latency data from run_.
    run_ = std::move(loaded.analysis);
    setWindowTitle(QStringLiteral("Analysis - ") + text(run_->scenario_name));
    loading_dialog_->set_detail(QStringLiteral("Creating widgets..."));
    _create_widgets(std::move(loaded.metrics));
    loading_dialog_->set_detail(QStringLiteral("Ready."));
    loading_dialog_->finish();
    loading_dialog_->deleteLater();
    loading_dialog_ = nullptr;

    // The first id matches the combobox, which selects its first item by itself. Without targets
    // the id is 0, and _show_target falls back to an empty analysis if nothing matches it.
    selected_target_id_ = run_->target_ids.empty() ? 0 : run_->target_ids.front();
    // The latency file was read with the run a moment ago.
    _show_target(selected_target_id_, run_->latency);
}

// Takes the loading dialog down before the error is shown, so that the two don't stand over each
// other. run_ is still empty here, so loaded() stays false up to the close.
void AnalysisWindow::_fail(const std::string& error) {
    if (loading_dialog_ != nullptr) {
        loading_dialog_->finish();
        loading_dialog_->deleteLater();
        loading_dialog_ = nullptr;
    }
    dialogs_->error(this, QString::fromUtf8(ANALYSIS_ERROR_TITLE), text(analysis_failure_text(error)));
    close();
}

// Runs once, after run_ is set. The metrics are moved on into the verdict panel, and the window
// keeps no copy of them.
void AnalysisWindow::_create_widgets(RunMetrics metrics) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN_PX, MARGIN_PX, MARGIN_PX, MARGIN_PX);
    auto* panes = new QSplitter(Qt::Vertical, this);

    auto* statistics_frame = new QGroupBox(QStringLiteral("Error Statistics (feet)"), panes);
    auto* statistics_layout = new QVBoxLayout(statistics_frame);
    auto* top_bar = new QHBoxLayout;
    top_bar->addWidget(new QLabel(QStringLiteral("Select Target ID:"), statistics_frame));
    target_combo_ = new QComboBox(statistics_frame);
    target_combo_->setEditable(false);
    target_combo_->setMinimumContentsLength(COMBO_CHARACTERS);
    target_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Items are added in the order of target_ids, which lets _on_target_selected use the combobox
    // index directly as an index into that vector.
    for (const std::int64_t id : run_->target_ids) target_combo_->addItem(QString::number(id));
    top_bar->addWidget(target_combo_);
    top_bar->addSpacing(BUTTON_GAP_PX);
    performance_button_ = new QPushButton(QStringLiteral("Open Performance Analysis"), statistics_frame);
    // Reflects the moment of loading only; _open_performance_analysis looks for the file again
    // when clicked.
    performance_button_->setEnabled(file_exists(run_->files.performance));
    connect(performance_button_, &QPushButton::clicked, this, [this] { _open_performance_analysis(); });
    top_bar->addWidget(performance_button_);
    top_bar->addStretch(1);
    statistics_layout->addLayout(top_bar);

    auto* columns = new QHBoxLayout;
    columns->addWidget(_create_statistics_pane(), 1, Qt::AlignTop);
    columns->addWidget(_create_help_text(), 1);
    statistics_layout->addLayout(columns);

    // The verdict is a view of its own next to the plots, so that the plots keep their whole pane;
    // the tabs stand at the side, where the wide window has room, so that the window's height still
    // holds both panes.
    view_tabs_ = new QTabWidget(panes);
    view_tabs_->setTabPosition(QTabWidget::West);
    auto* plots_frame = new QGroupBox(QStringLiteral("Error Over Time (feet)"), view_tabs_);
    auto* plots_layout = new QVBoxLayout(plots_frame);
    plots_ = new RunAnalysisPlots(run_->latency.file_exists, dialogs_, plots_frame);
    plots_layout->addWidget(plots_);
    view_tabs_->addTab(plots_frame, QStringLiteral("Plots"));
    verdict_panel_ = new VerdictPanel(std::move(metrics), dialogs_, view_tabs_);
    view_tabs_->addTab(verdict_panel_, QStringLiteral("Verdict"));

    // On a low screen the statistics give way to the plots and scroll, so that the window still fits
    // a screen of 768 pixels; where there is room they show whole.
    auto* statistics_scroll = new QScrollArea(panes);
    statistics_scroll->setFrameShape(QFrame::NoFrame);
    statistics_scroll->setWidgetResizable(true);
    // Moves the frame out of the splitter into the scroll area, so that the splitter ends up with
    // two panes: the scroll area at index 0 and the tabs at index 1. The stretch factors below
    // rely on that order.
    statistics_scroll->setWidget(statistics_frame);
    statistics_scroll->setMinimumHeight(STATISTICS_MIN_HEIGHT_PX);
    panes->addWidget(statistics_scroll);
    panes->addWidget(view_tabs_);
    // The statistics take the room they ask for when the window is first laid out, filled by then;
    // the plots all the rest, and the first to give way.
    panes->setStretchFactor(0, 0);
    panes->setStretchFactor(1, 1);
    panes->setChildrenCollapsible(false);
    layout->addWidget(panes);

    // Connected last, because adding the first item already changes the current index from -1 to
    // 0. Connected earlier, it would start a latency read while the window is still being built.
    connect(target_combo_, &QComboBox::currentIndexChanged, this, [this] { _on_target_selected(); });
}

QWidget* AnalysisWindow::_create_statistics_pane() {
    stats_table_ = new QTreeWidget(this);
    stats_table_->setColumnCount(static_cast<int>(std::size(STATISTICS_COLUMNS)));
    stats_table_->setRootIsDecorated(false);
    stats_table_->setItemsExpandable(false);
    stats_table_->setUniformRowHeights(true);
    stats_table_->setSelectionMode(QAbstractItemView::NoSelection);
    stats_table_->setFocusPolicy(Qt::NoFocus);
    QStringList headings;
    for (const auto& column : STATISTICS_COLUMNS) headings.append(QString::fromUtf8(column.heading));
    stats_table_->setHeaderLabels(headings);
    for (int column = 0; column < static_cast<int>(std::size(STATISTICS_COLUMNS)); ++column) {
        stats_table_->setColumnWidth(column, STATISTICS_COLUMNS[column].width_px);
        stats_table_->headerItem()->setTextAlignment(column, STATISTICS_COLUMNS[column].alignment);
    }
    const int row_height = stats_table_->fontMetrics().height() + 6;
    // Header, rows and both frame edges. With a font 16 pixels high a row takes 22, so four rows
    // take 88 pixels on top of the header and the frame.
    stats_table_->setFixedHeight(stats_table_->header()->sizeHint().height() + STATISTICS_ROWS * row_height +
                                 2 * stats_table_->frameWidth());
    return stats_table_;
}

QWidget* AnalysisWindow::_create_help_text() {
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QStringLiteral("How to Interpret Results:"), pane);
    QFont heading_font = heading->font();
    heading_font.setPointSize(HELP_POINT_SIZE);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    QStringList lines;
    for (const char* line : HELP_LINES) lines.append(QString::fromUtf8(line));
    auto* help = new QLabel(lines.join(QLatin1Char('\n')), pane);
    QFont help_font = help->font();
    help_font.setPointSize(HELP_POINT_SIZE);
    help->setFont(help_font);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(heading);
    layout->addWidget(help, 1);
    return pane;
}

void AnalysisWindow::_on_target_selected() {
    if (!run_) return;
    const int index = target_combo_->currentIndex();
    // An emptied combobox reports index -1.
    if (index < 0 || index >= static_cast<int>(run_->target_ids.size())) return;
    selected_target_id_ = run_->target_ids[static_cast<std::size_t>(index)];
    // Without a latency chart there is nothing to read again, so the target is shown at once with
    // empty latency data.
    if (plots_->latency_chart() == nullptr) {
        _show_target(selected_target_id_, LatencyData{});
        return;
    }
    const std::int64_t id = selected_target_id_;
    // Starting a read stops the previous one and drops its result, so with quick changes only the
    // last choice is shown. Until the file is read, selected_target_id_ is already the new target
    // while shown_index_ still names the old one.
    latency_read_->start<LatencyData>(
        [path = run_->files.latency](ReadTracker& tracker) {
            tracker.set_total_bytes(size_or_zero(path));
            return AnalysisOutcome<LatencyData>::success(read_latency_file(path, &tracker));
        },
        [this, id](AnalysisOutcome<LatencyData> outcome) {
            LatencyData latency;
            if (outcome.ok()) {
                latency = std::move(outcome).value();
            } else {
                // A failed read still shows the target's errors: the samples stay empty, and the
                // warning goes to the console in _show_target.
                latency.file_exists = true;
                latency.warning = "Warning: Failed to load latency data: " + outcome.error();
            }
            _show_target(id, latency);
        });
}

void AnalysisWindow::_show_target(std::int64_t target_id, const LatencyData& latency) {
    shown_index_.reset();
    // Searches by id and doesn't assume that targets and target_ids run in parallel. Should an id
    // occur twice, the last entry wins.
    for (std::size_t i = 0; i < run_->targets.size(); ++i) {
        if (run_->targets[i].target_id == target_id) shown_index_ = i;
    }
    static const TargetAnalysis no_target;
    const TargetAnalysis& analysis = shown_index_ ? run_->targets[*shown_index_] : no_target;

    verdict_panel_->show_target(target_id);
    if (latency.warning) std::cout << *latency.warning << std::endl;
    plots_->show_latency(latency_curve(latency.samples));

    // Old rows are deleted first, as each new item appends itself to the table through its parent
    // argument.
    stats_table_->clear();
    for (const ErrorTableRow& row : error_table_rows(analysis, latency_statistics(latency.samples))) {
        auto* item =
            new QTreeWidgetItem(stats_table_, {text(row.label), text(row.mean), text(row.std), text(row.rmse)});
        for (int column = 0; column < static_cast<int>(std::size(STATISTICS_COLUMNS)); ++column) {
            item->setTextAlignment(column, STATISTICS_COLUMNS[column].alignment);
        }
    }
    plots_->show_errors(error_curves(analysis.kept), spike_note_lines(analysis.spikes));
}

void AnalysisWindow::_open_performance_analysis() {
    // Before the run is loaded the path is derived from the archive's name, so this also works
    // without run_.
    const fs::path performance = run_ ? run_->files.performance : run_files_for(archive_filepath_).performance;
    if (!file_exists(performance)) {
        dialogs_->inform(this, QStringLiteral("No Data"),
                         QStringLiteral("No performance data file found for this run."));
        return;
    }
    // An exception from building the window becomes an error dialog here, so it doesn't escape
    // into Qt's event handling.
    try {
        auto* window = new PerformanceAnalysisWindow(this, performance, dialogs_);
        window->show();
    } catch (const std::exception& error) {
        dialogs_->error(this, QStringLiteral("Error"),
                        QStringLiteral("Failed to open performance analysis:\n") + QString::fromUtf8(error.what()));
    }
}

}  // namespace rts
