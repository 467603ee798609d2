/*
 * Loads one performance file in the background, then builds the table and plots from the result.
 * The constructor only queues _start_loading(), which shows the loading dialog and hands load_ a
 * reading step and a completion step. The latter, _on_loaded(), either stores report_ and then
 * creates and fills the widgets, or passes the error to _fail(), which reports it and closes the
 * window. Until a load succeeds, the table and plots are null. loading_dialog_ is set only while
 * loading; success, failure and cancelling each reset it.
 */
#include "gui/analysis/performance_analysis_window.hpp"

#include "analysis/performance_analysis_table.hpp"
#include "gui/analysis/background_read.hpp"
#include "gui/analysis/loading_dialog.hpp"
#include "gui/analysis/performance_plots.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

namespace rts {

namespace {

constexpr int TEXT_POINT_SIZE = 9;

// Used for the header and the rows alike, so their alignment matches; the position in
// TABLE_COLUMNS is the column index.
struct ColumnLayout {
    const char* heading;
    int width_px;
    Qt::Alignment alignment;
};

constexpr ColumnLayout TABLE_COLUMNS[] = {
    {"Metric", 160, Qt::AlignLeft | Qt::AlignVCenter},
    {"Value", 150, Qt::AlignRight | Qt::AlignVCenter},
    {"Details", 300, Qt::AlignLeft | Qt::AlignVCenter},
};

constexpr const char* ABOUT_LINES[] = {
    "Packet processing time analysis.",
    "\U0001F4CA Components:",
    "\u2022 Parse: Decode SFP payload",
    "\u2022 Hub: Update SimulationStateHub",
    "\u2022 Archive: Save data to file",
    "\u2022 Listener: Broadcast to GUI",
    "\u2022 Clock: Sync timestamps",
    "\u26a0 Spikes (>100ms):",
    "Slowdowns from GC, disk I/O,",
    "or lock contention.",
    "\U0001F3AF Bottleneck:",
    "Slowest component in worst event.",
};

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

PerformanceAnalysisWindow::PerformanceAnalysisWindow(QWidget* parent, std::filesystem::path performance_filepath,
                                                     std::shared_ptr<DialogProvider> dialogs)
    : QWidget(parent, Qt::Window),
      performance_filepath_(std::move(performance_filepath)),
      dialogs_(dialogs_or_default(std::move(dialogs))),
      load_(std::make_unique<BackgroundRead>(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Performance Analysis"));
    resize(WIDTH_PX, HEIGHT_PX);
    // Runs from the event loop, after the constructor has returned and the caller has had a chance
    // to show the window. With this as context, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { _start_loading(); });
}

// Defined here because unique_ptr needs the complete BackgroundRead to delete it, and the header
// only declares that class.
PerformanceAnalysisWindow::~PerformanceAnalysisWindow() = default;

void PerformanceAnalysisWindow::_start_loading() {
    loading_dialog_ = new LoadingDialog(
        this, {QString::fromUtf8(LOADING_TITLE), 350, 120, QStringLiteral("Loading performance data..."), 10,
               QStringLiteral("Please wait..."), TEXT_POINT_SIZE});
    // The dialog is still inside its own reject() here, so it is only forgotten, not deleted. It
    // goes with its parent, this window, which close() deletes through WA_DeleteOnClose.
    loading_dialog_->set_cancel_handler([this] {
        load_->stop();
        loading_dialog_ = nullptr;
        close();
    });
    loading_dialog_->show();
    loading_dialog_->set_detail(QStringLiteral("Reading performance file..."));

    // The reading step captures a copy of the path and nothing of the window, so it can run on the
    // worker thread; only the completion step uses this and touches widgets.
    load_->start<PerformanceReport>(
        [path = performance_filepath_](ReadTracker& tracker) {
            // With an error_code, file_size() reports failure instead of throwing. A size that
            // cannot be read becomes a total of 0, which leaves the progress bar without byte
            // text; whether the load fails is decided by the read itself.
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            tracker.set_total_bytes(error ? 0 : static_cast<std::uint64_t>(size));
            auto read = read_performance_file(path, &tracker);
            if (!read.ok()) return AnalysisOutcome<PerformanceReport>::failure(read.error());
            PerformanceReport report;
            report.data = std::move(read).value();
            // The statistics and histograms are both computed from report.data, so it must be
            // filled first.
            report.statistics = performance_statistics(report.data);
            report.histograms = processing_time_histograms(report.data.total_ms);
            return AnalysisOutcome<PerformanceReport>::success(std::move(report));
        },
        [this](AnalysisOutcome<PerformanceReport> outcome) { _on_loaded(std::move(outcome)); });
    loading_dialog_->follow(*load_);
}

void PerformanceAnalysisWindow::_on_loaded(AnalysisOutcome<PerformanceReport> outcome) {
    if (!outcome.ok()) {
        _fail(outcome.error());
        return;
    }
    // Stored before the widgets are made: _fill_statistics_table() reads it, and plots_ keeps
    // pointers to its data and histograms, so it must not be reset or replaced while the plots can
    // still redraw.
    report_ = std::move(outcome).value();
    setWindowTitle(QStringLiteral("Performance Analysis - ") + text(report_->data.scenario_name));
    loading_dialog_->set_headline(
        QStringLiteral("Processing %1 samples...").arg(text(with_thousands_separators(report_->data.sample_count))));
    // The series and figures were worked out with the read; the steps still show as they pass.
    loading_dialog_->set_detail(QStringLiteral("Extracting data arrays..."));
    loading_dialog_->set_detail(QStringLiteral("Computing statistics..."));
    loading_dialog_->set_detail(QStringLiteral("Creating widgets..."));
    _create_widgets();
    loading_dialog_->set_detail(QStringLiteral("Rendering plots..."));
    plots_->draw(report_->data, report_->histograms);
    // finish() skips the cancel handler, which would close this window.
    loading_dialog_->finish();
    loading_dialog_->deleteLater();
    loading_dialog_ = nullptr;
}

// The loading dialog is removed first, so it does not stay up beside the error message. close()
// comes last, as it leads to the window's deletion.
void PerformanceAnalysisWindow::_fail(const std::string& error) {
    if (loading_dialog_ != nullptr) {
        loading_dialog_->finish();
        loading_dialog_->deleteLater();
        loading_dialog_ = nullptr;
    }
    dialogs_->error(this, QString::fromUtf8(PERFORMANCE_ERROR_TITLE), text(performance_failure_text(error)));
    close();
}

void PerformanceAnalysisWindow::_create_widgets() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN_PX, MARGIN_PX, MARGIN_PX, MARGIN_PX);
    auto* panes = new QSplitter(Qt::Vertical, this);

    auto* upper = new QWidget(panes);
    auto* columns = new QHBoxLayout(upper);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(_create_statistics_frame(), 1);
    columns->addWidget(_create_about_frame(), 1);

    plots_ = new PerformancePlots(dialogs_, panes);
    panes->addWidget(upper);
    panes->addWidget(plots_);
    panes->setStretchFactor(0, 1);
    panes->setStretchFactor(1, 4);
    panes->setChildrenCollapsible(false);
    // When the sizes do not add up to the height available they act as relative weights: an upper
    // pane of 250 against 900 gets about 22 % of the height, but not less than its minimum.
    panes->setSizes({upper->minimumSizeHint().height(), HEIGHT_PX});
    layout->addWidget(panes);
    _fill_statistics_table();
}

QWidget* PerformanceAnalysisWindow::_create_statistics_frame() {
    auto* frame = new QGroupBox(QStringLiteral("Performance Statistics"), this);
    auto* layout = new QVBoxLayout(frame);
    stats_table_ = new QTreeWidget(frame);
    stats_table_->setColumnCount(static_cast<int>(std::size(TABLE_COLUMNS)));
    stats_table_->setRootIsDecorated(false);
    stats_table_->setItemsExpandable(false);
    stats_table_->setUniformRowHeights(true);
    stats_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStringList headings;
    for (const auto& column : TABLE_COLUMNS) headings.append(QString::fromUtf8(column.heading));
    stats_table_->setHeaderLabels(headings);
    for (int column = 0; column < static_cast<int>(std::size(TABLE_COLUMNS)); ++column) {
        stats_table_->setColumnWidth(column, TABLE_COLUMNS[column].width_px);
        stats_table_->headerItem()->setTextAlignment(column, TABLE_COLUMNS[column].alignment);
    }
    const int row_height = stats_table_->fontMetrics().height() + 4;
    // Room for the header, twelve rows and the frame: a 24 px header, a 16 px font height and a 1
    // px frame give 24 + 12 * 20 + 2 = 266 px.
    stats_table_->setMinimumHeight(stats_table_->header()->sizeHint().height() + TABLE_ROWS * row_height +
                                   2 * stats_table_->frameWidth());
    layout->addWidget(stats_table_);
    return frame;
}

QWidget* PerformanceAnalysisWindow::_create_about_frame() {
    auto* frame = new QGroupBox(QStringLiteral("\u2139 About Performance Analysis"), this);
    auto* layout = new QVBoxLayout(frame);
    QStringList lines;
    for (const char* line : ABOUT_LINES) lines.append(QString::fromUtf8(line));
    auto* about = new QLabel(lines.join(QLatin1Char('\n')), frame);
    QFont font = about->font();
    font.setPointSize(TEXT_POINT_SIZE);
    about->setFont(font);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(about);
    return frame;
}

// Needs stats_table_ and report_ to be set. Clearing first keeps a repeated call from doubling the
// rows; each new item attaches itself to the table, which then owns it.
void PerformanceAnalysisWindow::_fill_statistics_table() {
    stats_table_->clear();
    for (const PerformanceTableRow& row : performance_table_rows(report_->statistics)) {
        auto* item = new QTreeWidgetItem(stats_table_, {text(row.metric), text(row.value), text(row.details)});
        for (int column = 0; column < static_cast<int>(std::size(TABLE_COLUMNS)); ++column) {
            item->setTextAlignment(column, TABLE_COLUMNS[column].alignment);
        }
        if (row.heading) {
            QFont font = item->font(0);
            font.setPointSize(TEXT_POINT_SIZE);
            font.setBold(true);
            item->setFont(0, font);
        }
    }
    // The bold headings need more than the metric column's width in most fonts; they are not cut.
    stats_table_->resizeColumnToContents(0);
    // Contents that need 185 px widen the column to 185; contents that need 120 leave it at 160.
    stats_table_->setColumnWidth(0, std::max(TABLE_COLUMNS[0].width_px, stats_table_->columnWidth(0)));
}

}  // namespace rts
