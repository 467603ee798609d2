#include "gui/editors/trajectory_waypoint_table.hpp"

#include "core/model/waypoint_summary.hpp"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace rts {

namespace {

constexpr int NUMBER_WIDTH_PX = 30;
constexpr int MANEUVER_WIDTH_PX = 120;
constexpr int PARAMETERS_WIDTH_PX = 250;
// Room beside a cell's text for its margins.
constexpr int KIND_PADDING_PX = 16;
// Above and below a row's text, as the item views lay a row out.
constexpr int ROW_PADDING_PX = 4;

QString text_of(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TrajectoryWaypointTable::TrajectoryWaypointTable(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("#"), QStringLiteral("Maneuver"), QStringLiteral("Parameters")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QHeaderView* heading = header();
    heading->setSectionsMovable(false);
    heading->setStretchLastSection(true);
    heading->setSectionResizeMode(NUMBER_COLUMN, QHeaderView::Fixed);
    heading->setSectionResizeMode(MANEUVER_COLUMN, QHeaderView::Fixed);
    heading->setSectionResizeMode(PARAMETERS_COLUMN, QHeaderView::Stretch);
    setColumnWidth(NUMBER_COLUMN, NUMBER_WIDTH_PX);
    // Wide enough for the longest kind in the font of the desktop.
    const int kind_width =
        fontMetrics().horizontalAdvance(text_of(to_text(ManeuverType::DYNAMIC_MANEUVER))) + KIND_PADDING_PX;
    maneuver_width_px_ = std::max(MANEUVER_WIDTH_PX, kind_width);
    setColumnWidth(MANEUVER_COLUMN, maneuver_width_px_);
    setColumnWidth(PARAMETERS_COLUMN, PARAMETERS_WIDTH_PX);
    headerItem()->setTextAlignment(NUMBER_COLUMN, Qt::AlignCenter);
}

void TrajectoryWaypointTable::fill(const std::vector<Waypoint>& waypoints) {
    clear();
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        const Waypoint& waypoint = waypoints[i];
        auto* item = new QTreeWidgetItem(this, {QString::number(i + 1), text_of(to_text(waypoint.maneuver_type)),
                                                QString::fromStdString(waypoint_parameter_summary(waypoint))});
        item->setTextAlignment(NUMBER_COLUMN, Qt::AlignCenter);
    }
}

std::optional<int> TrajectoryWaypointTable::selected_row() const {
    // The selected row, not merely the current one: the table makes its first row current when it
    // gains the focus, and removing a waypoint the operator never picked would be wrong.
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return indexOfTopLevelItem(selected.front());
}

void TrajectoryWaypointTable::select_row(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr) return;
    scrollToItem(item);
    setCurrentItem(item);
    item->setSelected(true);
}

void TrajectoryWaypointTable::set_selectable(bool selectable) {
    if (!selectable) clearSelection();
    setSelectionMode(selectable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
}

int TrajectoryWaypointTable::_rows_height() const {
    // From the font, not from a row: the table keeps its height whether or not it has rows yet.
    return VISIBLE_ROWS * (fontMetrics().height() + ROW_PADDING_PX);
}

QSize TrajectoryWaypointTable::sizeHint() const {
    const int width = NUMBER_WIDTH_PX + maneuver_width_px_ + PARAMETERS_WIDTH_PX +
                      verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    const int height = header()->sizeHint().height() + _rows_height() + 2 * frameWidth();
    return {width, height};
}

QSize TrajectoryWaypointTable::minimumSizeHint() const {
    return sizeHint();
}

}  // namespace rts
