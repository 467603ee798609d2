#include "gui/main_window/simulation_controls_targets_table.hpp"

#include "core/model/target.hpp"
#include "gui/main_window/ownship_text.hpp"
#include "gui/support/text_cell_delegate.hpp"

#include <QHeaderView>
#include <QScrollBar>
#include <QString>

#include <algorithm>
#include <map>

namespace rts {

namespace {

// The row's key lives in the item rather than in its text, so a row is found by id even while its
// text is being rewritten.
constexpr int ID_ROLE = Qt::UserRole;

struct ColumnLook {
    const char* heading;
    int width_px;
    Qt::Alignment alignment;
};

const ColumnLook COLUMN_LOOKS[SimulationTargetsTable::COLUMN_COUNT] = {
    {"ID", 30, Qt::AlignHCenter | Qt::AlignVCenter},
    {"Latitude", 100, Qt::AlignLeft | Qt::AlignVCenter},
    {"Longitude", 100, Qt::AlignLeft | Qt::AlignVCenter},
    {"Altitude (ft)", 80, Qt::AlignRight | Qt::AlignVCenter},
    {"Heading (\u00b0)", 80, Qt::AlignRight | Qt::AlignVCenter},
    {"Speed (kn)", 80, Qt::AlignRight | Qt::AlignVCenter},
    // Wider than the others: its heading is the longest.
    {"Vert. Speed (ft/s)", 110, Qt::AlignRight | Qt::AlignVCenter},
};

}  // namespace

SimulationTargetsTable::SimulationTargetsTable(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(COLUMN_COUNT);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Positions change on every refresh: their cells are painted without laying each text out anew
    // several times over.
    setItemDelegate(new TextCellDelegate(this));

    QStringList headings;
    for (const ColumnLook& look : COLUMN_LOOKS) headings << QString::fromUtf8(look.heading);
    setHeaderLabels(headings);
    QHeaderView* head = header();
    // The given widths to begin with; the id column keeps its width, the last one takes what the
    // panel has to spare.
    head->setStretchLastSection(true);
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        setColumnWidth(column, COLUMN_LOOKS[column].width_px);
        headerItem()->setTextAlignment(column, COLUMN_LOOKS[column].alignment);
    }
    head->setSectionResizeMode(ID, QHeaderView::Fixed);
    // Every column stays in view: the panel may not squeeze the table below its columns.
    int columns_px = 0;
    for (const ColumnLook& look : COLUMN_LOOKS) columns_px += look.width_px;
    setMinimumWidth(columns_px + 2 * frameWidth() + verticalScrollBar()->sizeHint().width());
}

void SimulationTargetsTable::update_rows(const std::vector<Target>& targets,
                                         const nlohmann::ordered_json& ownship_state) {
    // Ascending id order for the appends; the first target of an id wins.
    std::map<int, const Target*> wanted;
    for (const Target& target : targets) {
        if (target.active) wanted.emplace(target.target_id, &target);
    }

    // Rows of targets no longer active go; the others are kept by id.
    std::map<int, QTreeWidgetItem*> rows;
    for (int index = topLevelItemCount() - 1; index >= 0; --index) {
        QTreeWidgetItem* row = topLevelItem(index);
        const int id = row->data(ID, ID_ROLE).toInt();
        if (wanted.find(id) == wanted.end()) {
            delete takeTopLevelItem(index);
        } else {
            rows.emplace(id, row);
        }
    }
    for (const auto& [id, target] : wanted) {
        if (rows.find(id) == rows.end()) rows.emplace(id, append_row(id));
    }

    // The view would repaint each changed cell on its own, and a tree view paints a dirty area of
    // several pieces as whole rows: with only the positions moving, that is every cell of the table
    // on every refresh. While the texts change, the view only notes where (`dataChanged` below), and
    // is then asked to repaint the one rectangle around the cells that did change.
    gathering_changes_ = true;
    changed_cells_ = ChangedCells();
    for (const auto& [id, target] : wanted) {
        QTreeWidgetItem* row = rows.at(id);
        const TargetRowText cells = target_row_text(*target, ownship_state);
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            const QString text = QString::fromStdString(cells[static_cast<std::size_t>(column)]);
            // An unchanged text is left alone: the cell keeps its layout and is not painted again.
            if (row->text(column) != text) row->setText(column, text);
        }
    }
    gathering_changes_ = false;
    if (changed_cells_.any()) {
        const QRect first = visualRect(model()->index(changed_cells_.top_row, changed_cells_.left_column));
        const QRect last = visualRect(model()->index(changed_cells_.bottom_row, changed_cells_.right_column));
        viewport()->update(first | last);
    }
}

void SimulationTargetsTable::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                         const QList<int>& roles) {
    if (!gathering_changes_) {
        QTreeWidget::dataChanged(top_left, bottom_right, roles);
        return;
    }
    changed_cells_.add(top_left, bottom_right);
}

std::vector<int> SimulationTargetsTable::row_ids() const {
    std::vector<int> ids;
    ids.reserve(static_cast<std::size_t>(topLevelItemCount()));
    for (int index = 0; index < topLevelItemCount(); ++index) {
        ids.push_back(topLevelItem(index)->data(ID, ID_ROLE).toInt());
    }
    return ids;
}

QTreeWidgetItem* SimulationTargetsTable::row_for(int target_id) const {
    for (int index = 0; index < topLevelItemCount(); ++index) {
        QTreeWidgetItem* row = topLevelItem(index);
        if (row->data(ID, ID_ROLE).toInt() == target_id) return row;
    }
    return nullptr;
}

QTreeWidgetItem* SimulationTargetsTable::append_row(int target_id) {
    auto* row = new QTreeWidgetItem();
    row->setData(ID, ID_ROLE, target_id);
    for (int column = 0; column < COLUMN_COUNT; ++column) row->setTextAlignment(column, COLUMN_LOOKS[column].alignment);
    addTopLevelItem(row);
    return row;
}

}  // namespace rts
