/*
 * Shows a run's metrics in one table and, once a criteria file has been read, the checks against
 * them in another, with a coloured verdict line below. The metrics are fixed at construction; what
 * changes is the target, which selects rows in both tables, and the verdict, which is computed
 * when a criteria file is chosen and kept. Each change empties the tables it affects and fills
 * them again from that state, so no row is updated in place. The verdict is judged from the
 * metrics of the whole run and stays the same when another target is shown.
 */
#include "gui/analysis/verdict_panel.hpp"

#include "analysis/verdict_criteria_file.hpp"
#include "analysis/verdict_table.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>

namespace rts {

namespace {

// The plots' palette: green for a pass, red for a failure; a skipped check is greyed.
const QColor PASS_COLOUR(QStringLiteral("#2ca02c"));
const QColor FAIL_COLOUR(QStringLiteral("#d62728"));
const QColor SKIP_COLOUR(QStringLiteral("#7f7f7f"));

constexpr const char* CRITERIA_FILTER = "Criteria files (*.json);;All files (*)";

// The values are column indexes, so their order has to match the headings given to read_only_table
// and the texts each row is built from.
enum MetricColumn { METRIC_NAME, METRIC_VALUE };
enum CheckColumn { CHECK_SUBJECT, CHECK_CRITERION, CHECK_MEASURED, CHECK_LIMIT, CHECK_RESULT, CHECK_NOTE };

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QTreeWidget* read_only_table(QWidget* parent, const QStringList& headings) {
    auto* table = new QTreeWidget(parent);
    table->setColumnCount(static_cast<int>(headings.size()));
    table->setHeaderLabels(headings);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    // Lets the view take one row's height for all instead of measuring each, which holds as long
    // as every row is a single line of text.
    table->setUniformRowHeights(true);
    // With neither selection nor focus the tables are for reading only; scrolling and tooltips
    // still work.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    return table;
}

QColor outcome_colour(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Passed:
            return PASS_COLOUR;
        case CheckOutcome::Failed:
            return FAIL_COLOUR;
        case CheckOutcome::Skipped:
            return SKIP_COLOUR;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when an outcome is added without a colour.
    return SKIP_COLOUR;
}

}  // namespace

// The metrics are moved into the member first, so the body must read metrics_ and not the emptied
// parameter.
VerdictPanel::VerdictPanel(RunMetrics metrics, std::shared_ptr<DialogProvider> dialogs, QWidget* parent)
    : QWidget(parent), metrics_(std::move(metrics)), dialogs_(dialogs_or_default(std::move(dialogs))) {
    auto* layout = new QHBoxLayout(this);

    auto* metrics_frame = new QGroupBox(QStringLiteral("Track Metrics"), this);
    auto* metrics_layout = new QVBoxLayout(metrics_frame);
    settings_label_ = new QLabel(QStringLiteral("Detection gate %1 ft, detection window %2 s")
                                     .arg(metrics_.settings.gate_ft)
                                     .arg(metrics_.settings.window_s),
                                 metrics_frame);
    metrics_layout->addWidget(settings_label_);
    metrics_table_ = read_only_table(metrics_frame, {QStringLiteral("Metric"), QStringLiteral("Value")});
    metrics_table_->header()->setSectionResizeMode(METRIC_NAME, QHeaderView::ResizeToContents);
    // The value column takes all the width that the names, sized to their contents, leave over.
    metrics_table_->header()->setStretchLastSection(true);
    metrics_table_->headerItem()->setTextAlignment(METRIC_VALUE, Qt::AlignRight | Qt::AlignVCenter);
    metrics_layout->addWidget(metrics_table_);

    auto* checks_frame = new QGroupBox(QStringLiteral("Checks"), this);
    auto* checks_layout = new QVBoxLayout(checks_frame);
    auto* criteria_bar = new QHBoxLayout;
    criteria_button_ = new QPushButton(QStringLiteral("Criteria..."), checks_frame);
    connect(criteria_button_, &QPushButton::clicked, this, [this] { _choose_criteria(); });
    criteria_bar->addWidget(criteria_button_);
    criteria_label_ = new QLabel(QStringLiteral("No criteria file chosen."), checks_frame);
    // Makes the file name selectable with the mouse, so that it can be copied.
    criteria_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    criteria_bar->addWidget(criteria_label_, 1);
    checks_layout->addLayout(criteria_bar);
    checks_table_ =
        read_only_table(checks_frame, {QStringLiteral("Subject"), QStringLiteral("Check"), QStringLiteral("Measured"),
                                       QStringLiteral("Limit"), QStringLiteral("Result"), QStringLiteral("Note")});
    checks_table_->setColumnWidth(CHECK_SUBJECT, 75);
    checks_table_->setColumnWidth(CHECK_CRITERION, 190);
    checks_table_->setColumnWidth(CHECK_MEASURED, 80);
    checks_table_->setColumnWidth(CHECK_LIMIT, 70);
    checks_table_->setColumnWidth(CHECK_RESULT, 55);
    for (const int column : {CHECK_MEASURED, CHECK_LIMIT}) {
        checks_table_->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    checks_table_->headerItem()->setTextAlignment(CHECK_RESULT, Qt::AlignCenter);
    // The note takes what is left; a long one shows whole in its tooltip.
    checks_table_->header()->setMinimumSectionSize(40);
    checks_layout->addWidget(checks_table_, 1);
    verdict_label_ = new QLabel(checks_frame);
    QFont verdict_font = verdict_label_->font();
    verdict_font.setBold(true);
    verdict_label_->setFont(verdict_font);
    verdict_label_->setWordWrap(true);
    checks_layout->addWidget(verdict_label_);

    layout->addWidget(metrics_frame, 2);
    layout->addWidget(checks_frame, 3);
    // Last, because filling needs both tables and the verdict label to exist. No criteria have
    // been read yet, so the checks side starts with the prompt to choose a file.
    _show_metrics();
    _show_checks();
}

// Nothing is judged again here: the stored verdict is only listed anew for the other target.
void VerdictPanel::show_target(std::int64_t target_id) {
    target_id_ = target_id;
    _show_metrics();
    _show_checks();
}

void VerdictPanel::_choose_criteria() {
    const auto chosen = dialogs_->choose_file_to_open(this, QStringLiteral("Choose a criteria file"),
                                                      QString::fromUtf8(CRITERIA_FILTER));
    // Cancelling the dialog leaves the present criteria and verdict as they are.
    if (!chosen) return;
    const std::filesystem::path path = chosen->toStdString();
    // Read into a local first, so that a file that fails to read reports its error and leaves the
    // earlier verdict, label and table standing.
    VerdictCriteria criteria;
    std::string error;
    if (!read_verdict_criteria_file(path, criteria, error)) {
        dialogs_->error(this, QString::fromUtf8(CRITERIA_ERROR_TITLE),
                        QStringLiteral("Failed to read the criteria file:\n") + text(error));
        return;
    }
    // From here on the verdict is set; nothing in this code empties it again, so later target
    // changes go on using these criteria.
    verdict_ = judge_run(metrics_, criteria);
    criteria_label_->setText(QStringLiteral("Criteria: ") + text(path.filename().string()));
    // The label has room for the file name only; the full path is in the tooltip.
    criteria_label_->setToolTip(*chosen);
    _show_checks();
}

void VerdictPanel::_show_metrics() {
    // Clearing deletes the items, and each new item appends itself to the table it is given as
    // parent, so the order of creation below is the order on screen.
    metrics_table_->clear();
    const auto add_rows = [this](const std::vector<MetricTextRow>& rows) {
        for (const MetricTextRow& row : rows) {
            auto* item = new QTreeWidgetItem(metrics_table_, {text(row.label), text(row.value)});
            item->setTextAlignment(METRIC_VALUE, Qt::AlignRight | Qt::AlignVCenter);
        }
    };
    const auto target_rows = target_metric_rows(metrics_, target_id_);
    auto* heading = new QTreeWidgetItem(metrics_table_, {QStringLiteral("Target %1").arg(target_id_)});
    // Taken from the first heading and used for the second as well, so both section titles look
    // alike.
    QFont bold = heading->font(METRIC_NAME);
    bold.setBold(true);
    heading->setFont(METRIC_NAME, bold);
    // A target without metrics still gets its heading and a line saying why nothing follows, and
    // the whole-run section is shown regardless.
    if (target_rows.empty()) {
        new QTreeWidgetItem(metrics_table_, {QStringLiteral("No position of this target was read.")});
    }
    add_rows(target_rows);
    auto* run_heading = new QTreeWidgetItem(metrics_table_, {QStringLiteral("Whole run")});
    run_heading->setFont(METRIC_NAME, bold);
    add_rows(run_metric_rows(metrics_));
}

void VerdictPanel::_show_checks() {
    checks_table_->clear();
    // Without a verdict the table stays empty and the label asks for a file, in the label's normal
    // colour, as the palette is changed only further down.
    if (!verdict_) {
        verdict_label_->setText(QStringLiteral("Choose a criteria file to judge the run."));
        return;
    }
    for (const CheckTextRow& row : check_rows(*verdict_, target_id_)) {
        auto* item = new QTreeWidgetItem(checks_table_, {text(row.subject), text(row.criterion), text(row.measured),
                                                         text(row.limit), text(row.result), text(row.note)});
        item->setTextAlignment(CHECK_MEASURED, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(CHECK_LIMIT, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(CHECK_RESULT, Qt::AlignCenter);
        // Only the result cell is coloured, by this row's own outcome; the label below is coloured
        // by the whole run's.
        item->setForeground(CHECK_RESULT, QBrush(outcome_colour(row.outcome)));
        QFont bold = item->font(CHECK_RESULT);
        bold.setBold(true);
        item->setFont(CHECK_RESULT, bold);
        // The note is the last column and may be cut off, so its full text is repeated as a
        // tooltip.
        item->setToolTip(CHECK_NOTE, text(row.note));
    }
    // Tells a target that no check covers apart from a table that failed to fill. The empty first
    // text puts the message in the wider check column.
    if (checks_table_->topLevelItemCount() == 0) {
        new QTreeWidgetItem(checks_table_, {QString(), QStringLiteral("No check applies to this target.")});
    }
    // Set even when the table has no checks for this target, since the line speaks for the run: a
    // target whose rows all pass can stand above a red verdict caused by another one.
    verdict_label_->setText(text(verdict_line(*verdict_)));
    QPalette palette = verdict_label_->palette();
    palette.setColor(QPalette::WindowText, verdict_->passed() ? PASS_COLOUR : FAIL_COLOUR);
    verdict_label_->setPalette(palette);
}

}  // namespace rts
