/*
 * Shows the archived simulation runs in a flat list and opens an analysis window for the chosen
 * one. A refresh hands the folder listing to `BackgroundRead`, whose result comes back to
 * `_show_runs`; that rebuilds the rows and stores each run's path in its first cell.
 * `_on_analyze_run` reads that path back, for the button and a double click alike. The first
 * refresh is started by a timer after construction.
 */
#include "gui/analysis/analysis_tab_panel.hpp"

#include "analysis/archived_run_list.hpp"
#include "analysis/simulation_archive.hpp"
#include "gui/analysis/analysis_window.hpp"
#include "gui/analysis/background_read.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/logger.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>
#include <system_error>

namespace rts {

namespace {

namespace fs = std::filesystem;

struct ColumnLayout {
    const char* heading;
    int width_px;
    Qt::Alignment alignment;
};

// One entry per column, in the order in which `_show_runs` fills the cells; a new column needs a
// text there too.
constexpr ColumnLayout RUN_COLUMNS[] = {
    {"Date/Time", 150, Qt::AlignLeft | Qt::AlignVCenter},
    {"Scenario Name", 200, Qt::AlignLeft | Qt::AlignVCenter},
    {"Duration (s)", 80, Qt::AlignRight | Qt::AlignVCenter},
};
constexpr int COLUMN_COUNT = static_cast<int>(std::size(RUN_COLUMNS));

logging::Logger& tab_logger() {
    return logging::get_logger("target_simulator.main_view");
}

// False when the desktop does not take the request, which `_open_archive_folder` turns into an
// error message.
bool open_with_desktop(const fs::path& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace

// An empty `folder_opener` falls back to the desktop's own, so a caller can pass a substitute that
// opens nothing.
AnalysisTabPanel::AnalysisTabPanel(QWidget* parent, std::shared_ptr<DialogProvider> dialogs, FolderOpener folder_opener)
    : QWidget(parent),
      dialogs_(dialogs_or_default(std::move(dialogs))),
      folder_opener_(folder_opener ? std::move(folder_opener) : FolderOpener(open_with_desktop)),
      catalog_(std::make_shared<ArchivedRunCatalog>()),
      refresh_(std::make_unique<BackgroundRead>(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN_PX, MARGIN_PX, MARGIN_PX, MARGIN_PX);

    analysis_tree_ = new QTreeWidget(this);
    analysis_tree_->setColumnCount(COLUMN_COUNT);
    analysis_tree_->setRootIsDecorated(false);
    analysis_tree_->setItemsExpandable(false);
    // Lets the view take one row's height for all, which keeps long lists quick to lay out.
    analysis_tree_->setUniformRowHeights(true);
    analysis_tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    analysis_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStringList headings;
    for (const auto& column : RUN_COLUMNS) headings.append(QString::fromUtf8(column.heading));
    analysis_tree_->setHeaderLabels(headings);
    // Otherwise Qt would widen the last column beyond its 80 pixels to fill the view.
    analysis_tree_->header()->setStretchLastSection(false);
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        analysis_tree_->setColumnWidth(column, RUN_COLUMNS[column].width_px);
        analysis_tree_->headerItem()->setTextAlignment(column, RUN_COLUMNS[column].alignment);
    }
    connect(analysis_tree_, &QTreeWidget::itemDoubleClicked, this, [this] { _on_analyze_run(); });
    layout->addWidget(analysis_tree_, 1);

    auto* buttons = new QHBoxLayout;
    refresh_button_ = new QPushButton(QStringLiteral("Refresh List"), this);
    open_folder_button_ = new QPushButton(QStringLiteral("Open Archive Folder"), this);
    analyze_button_ = new QPushButton(QStringLiteral("Analyze Selected"), this);
    connect(refresh_button_, &QPushButton::clicked, this, [this] { _refresh_analysis_list(); });
    connect(open_folder_button_, &QPushButton::clicked, this, [this] { _open_archive_folder(); });
    connect(analyze_button_, &QPushButton::clicked, this, [this] { _on_analyze_run(); });
    buttons->addWidget(refresh_button_);
    buttons->addSpacing(BUTTON_GAP_PX);
    buttons->addWidget(open_folder_button_);
    buttons->addStretch(1);
    buttons->addWidget(analyze_button_);
    layout->addLayout(buttons);

    // With `this` as context the timer does nothing if the panel is destroyed first.
    QTimer::singleShot(FIRST_REFRESH_DELAY_MS, this, [this] { _refresh_analysis_list(); });
}

AnalysisTabPanel::~AnalysisTabPanel() = default;

fs::path AnalysisTabPanel::archive_folder() {
    return fs::path(SimulationArchive::ARCHIVE_FOLDER);
}

bool AnalysisTabPanel::refresh_in_progress() const {
    return refresh_->running();
}

void AnalysisTabPanel::_refresh_analysis_list() {
    // The working folder is read now: the list is of the folder as it is when asked for.
    const fs::path folder = fs::absolute(archive_folder());
    // The read gets its own copy of the folder and a share of the catalog, so neither depends on
    // the panel's lifetime.
    refresh_->start<ArchivedRunListing>(
        [folder, catalog = catalog_](ReadTracker& tracker) {
            return AnalysisOutcome<ArchivedRunListing>::success(catalog->list(folder, &tracker));
        },
        [this](AnalysisOutcome<ArchivedRunListing> outcome) {
            // The rows already shown stay when a listing fails.
            if (!outcome.ok()) {
                tab_logger().warning("Could not list the archived runs: {}", outcome.error());
                return;
            }
            _show_runs(outcome.value());
        });
}

void AnalysisTabPanel::_show_runs(const ArchivedRunListing& listing) {
    // Passed as an argument, so braces inside a warning are not taken for format fields.
    for (const std::string& warning : listing.warnings) tab_logger().warning("{}", warning);
    // Deletes the old items and with them the selection, so the user must choose a run again after
    // a refresh.
    analysis_tree_->clear();
    for (const ArchivedRun& run : listing.runs) {
        auto* item = new QTreeWidgetItem(
            analysis_tree_, {QString::fromStdString(date_time_text(run.date_time)),
                             QString::fromStdString(run.scenario_name), QString::fromStdString(run.duration_text)});
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            item->setTextAlignment(column, RUN_COLUMNS[column].alignment);
        }
        // The visible texts do not name the archive, so its path travels with the row for
        // `_on_analyze_run`.
        item->setData(0, Qt::UserRole, QString::fromStdString(run.path.string()));
    }
}

void AnalysisTabPanel::_open_archive_folder() {
    const fs::path folder = fs::absolute(archive_folder());
    try {
        std::error_code error;
        // An existing folder is no error here. Creating it first means there is something to open
        // even before any run was archived.
        fs::create_directories(folder, error);
        // Thrown so that this failure and a refused opening share one log entry and dialog below.
        if (error) throw std::runtime_error("cannot create '" + folder.string() + "': " + error.message());
        if (!folder_opener_(folder)) {
            throw std::runtime_error("the desktop did not open '" + folder.string() + "'");
        }
    } catch (const std::exception& failure) {
        tab_logger().log_exception(logging::Level::ERROR, failure, "Failed to open archive folder: {}", failure.what());
        dialogs_->error(this, QStringLiteral("Error"), QStringLiteral("Could not open archive folder automatically."));
    }
}

void AnalysisTabPanel::_on_analyze_run() {
    QTreeWidgetItem* focused = analysis_tree_->currentItem();
    if (focused == nullptr) {
        dialogs_->inform(this, QStringLiteral("No Selection"),
                         QStringLiteral("Please select a simulation run to analyze."));
        return;
    }
    const fs::path archive = focused->data(0, Qt::UserRole).toString().toStdString();
    // Each call builds a new window, and `show` does not wait for it to close, so several runs can
    // be open side by side.
    auto* analysis = new AnalysisWindow(window(), archive, dialogs_);
    analysis->show();
}

}  // namespace rts
