/*
 * Keeps its own copy of the target list and shows it as a table sorted by id, with buttons to add,
 * remove and edit. A completed user action changes the copy, rebuilds the rows from it and then
 * hands the list to the callback. A list set from outside is copied and drawn without calling
 * back, so it does not echo to its sender. Rows carry the target id as item data, and that id, not
 * the row position, leads back to the copy.
 */
#include "gui/main_window/target_list_frame.hpp"

#include "core/model/units.hpp"
#include "utils/logger.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace rts {

namespace {

const QString NO_SELECTION_TITLE = QStringLiteral("No Selection");

struct ColumnLayout {
    const char* heading;
    int width_px;
    Qt::Alignment alignment;
};

constexpr ColumnLayout COLUMNS[] = {
    {"ID", 40, Qt::AlignCenter},
    {"Range (NM)", 100, Qt::AlignRight | Qt::AlignVCenter},
    {"Azimuth (°)", 80, Qt::AlignRight | Qt::AlignVCenter},
    {"Velocity (kn)", 100, Qt::AlignRight | Qt::AlignVCenter},
    {"Heading (°)", 80, Qt::AlignRight | Qt::AlignVCenter},
    {"Altitude (ft)", 100, Qt::AlignRight | Qt::AlignVCenter},
};
constexpr int COLUMN_COUNT = static_cast<int>(std::size(COLUMNS));

logging::Logger& frame_logger() {
    return logging::get_logger("target_simulator.gui.target_list");
}

// A value that rounds to zero is shown without the sign a tiny negative would leave ("-0.00").
QString fixed(double value, int decimals) {
    // With 2 decimals, -0.004 scales to -0.4 and rounds to zero, so it is replaced by a plain 0
    // and shown as "0.00". -0.006 scales to -0.6, rounds to -1 and keeps its sign as "-0.01".
    const double scale = std::pow(10.0, decimals);
    if (std::round(value * scale) == 0.0) value = 0.0;
    return QString::number(value, 'f', decimals);
}

// The order must match COLUMNS, because the item takes its texts by position. Velocity is stored
// in feet per second and converted here to fit its heading in knots.
QStringList row_texts(const Target& target) {
    return {
        QString::number(target.target_id),    fixed(target.current_range_nm, 2),
        fixed(target.current_azimuth_deg, 2), fixed(target.current_velocity_fps * FPS_TO_KNOTS, 2),
        fixed(target.current_heading_deg, 2), fixed(target.current_altitude_ft, 0),
    };
}

// Compares addresses, not ids: `skipped` must point into `targets` itself, and another target with
// the same id is still listed. Null skips nothing.
std::vector<int> ids_except(const std::vector<Target>& targets, const Target* skipped) {
    std::vector<int> ids;
    for (const Target& target : targets) {
        if (&target != skipped) ids.push_back(target.target_id);
    }
    return ids;
}

}  // namespace

TargetListFrame::TargetListFrame(QWidget* parent, TargetsChangedCallback targets_changed_callback,
                                 std::shared_ptr<DialogProvider> dialogs)
    : QGroupBox(QStringLiteral("Target List"), parent),
      targets_changed_callback_(std::move(targets_changed_callback)),
      dialogs_(dialogs_or_default(std::move(dialogs))) {
    auto* layout = new QVBoxLayout(this);

    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(COLUMN_COUNT);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setSortingEnabled(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsMovable(false);
    tree_->header()->setDefaultAlignment(Qt::AlignCenter);
    QStringList headings;
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        headings << QString::fromUtf8(COLUMNS[column].heading);
        tree_->setColumnWidth(column, COLUMNS[column].width_px);
    }
    tree_->setHeaderLabels(headings);
    layout->addWidget(tree_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(BUTTON_GAP_PX);
    add_button_ = new QPushButton(QStringLiteral("Add"), this);
    remove_button_ = new QPushButton(QStringLiteral("Remove"), this);
    edit_button_ = new QPushButton(QStringLiteral("Edit Trajectory..."), this);
    buttons->addWidget(add_button_);
    buttons->addWidget(remove_button_);
    buttons->addWidget(edit_button_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QObject::connect(add_button_, &QPushButton::clicked, this, [this] { _on_add(); });
    QObject::connect(remove_button_, &QPushButton::clicked, this, [this] { _on_remove(); });
    QObject::connect(edit_button_, &QPushButton::clicked, this, [this] { _on_edit(); });
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item, int) { _on_item_double_clicked(item); });

    // Add and Edit depend on an editor, which is only set after construction, so the buttons need
    // their state worked out here once.
    _update_button_states();
}

void TargetListFrame::update_target_list(const std::vector<Target>& targets) {
    targets_cache_ = targets;
    _redraw();
}

void TargetListFrame::set_trajectory_editor(TrajectoryEditor editor) {
    trajectory_editor_ = std::move(editor);
    _update_button_states();
}

void TargetListFrame::set_editing_enabled(bool enabled) {
    editing_enabled_ = enabled;
    // Turning editing off also stops the operator from picking rows. The handlers check the flag
    // themselves as well, since a double click does not go through the buttons.
    tree_->setSelectionMode(enabled ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    _update_button_states();
}

std::optional<int> TargetListFrame::selected_target_id() const {
    // The selected row, not merely the current one: Qt makes the first row current when the table
    // gains focus, and acting on a row the operator never picked would remove or edit the wrong target.
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    // Single selection allows one row at most, so the front one is the operator's choice.
    return selected.front()->data(ID_COLUMN, Qt::UserRole).toInt();
}

void TargetListFrame::_on_add() {
    if (!trajectory_editor_ || !editing_enabled_) return;
    TrajectoryEditRequest request;
    request.parent = this;
    request.existing_ids = ids_except(targets_cache_, nullptr);
    std::optional<Target> added = trajectory_editor_(request);
    // An empty result leaves the list as it was, and no change is reported.
    if (!added) return;
    targets_cache_.push_back(std::move(*added));
    _redraw();
    _report_change();
}

void TargetListFrame::_on_remove() {
    if (!editing_enabled_) return;
    const std::optional<int> id = selected_target_id();
    if (!id) {
        dialogs_->warn(this, NO_SELECTION_TITLE, QStringLiteral("Please select a target to remove."));
        return;
    }
    // The table is sorted while the copy keeps the order it was given, so a row number would point
    // at the wrong target; the search goes by id and takes the first match.
    const auto found = std::find_if(targets_cache_.begin(), targets_cache_.end(),
                                    [&](const Target& target) { return target.target_id == *id; });
    if (found == targets_cache_.end()) return;
    targets_cache_.erase(found);
    _redraw();
    _report_change();
}

void TargetListFrame::_on_edit() {
    if (!trajectory_editor_ || !editing_enabled_) return;
    // The warning belongs to the button only; the double-click path calls _edit_selected()
    // directly, which returns quietly when nothing is selected.
    if (!selected_target_id()) {
        dialogs_->warn(this, NO_SELECTION_TITLE, QStringLiteral("Please select a target to edit."));
        return;
    }
    _edit_selected();
}

void TargetListFrame::_on_item_double_clicked(QTreeWidgetItem* item) {
    // The item only tells that a row was hit; which target to edit is read from the selection.
    if (item == nullptr || !trajectory_editor_ || !editing_enabled_) return;
    _edit_selected();
}

void TargetListFrame::_edit_selected() {
    const std::optional<int> id = selected_target_id();
    if (!id) return;
    const auto found = std::find_if(targets_cache_.begin(), targets_cache_.end(),
                                    [&](const Target& target) { return target.target_id == *id; });
    if (found == targets_cache_.end()) return;
    // The editor is modal and runs an event loop of its own, in which the list may be replaced:
    // it edits a copy, and the result goes back to the target with this id if it is still there.
    const Target original = *found;
    TrajectoryEditRequest request;
    request.parent = this;
    // The target's own id is left out, so the editor does not see it as taken by another. This is
    // also the last use of `found`: the list may be replaced during the call below, which would
    // leave the iterator dangling.
    request.existing_ids = ids_except(targets_cache_, &*found);
    // Points at the local copy, which lives until this method returns, whatever happens to the
    // list meanwhile.
    request.target_to_edit = &original;
    std::optional<Target> edited = trajectory_editor_(request);
    if (!edited) return;
    const auto still_there = std::find_if(targets_cache_.begin(), targets_cache_.end(),
                                          [&](const Target& target) { return target.target_id == *id; });
    // If the target was removed while the editor was open, its edit is dropped and nothing is
    // reported.
    if (still_there == targets_cache_.end()) return;
    *still_there = std::move(*edited);
    _redraw();
    _report_change();
}

void TargetListFrame::_redraw() {
    // Must be read before clear(), which deletes the items that hold the selection. If an edit
    // changes id 3 to 7, the kept id is still 3; with no other target 3 in the list, no row is
    // selected afterwards.
    const std::optional<int> kept_id = selected_target_id();

    std::vector<const Target*> ordered;
    ordered.reserve(targets_cache_.size());
    for (const Target& target : targets_cache_) ordered.push_back(&target);
    // Sorts pointers, so the copy's own order is untouched. The stable sort keeps targets with
    // equal ids in the copy's order, so they do not swap rows between redraws.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Target* a, const Target* b) { return a->target_id < b->target_id; });

    tree_->clear();
    QTreeWidgetItem* kept_item = nullptr;
    for (const Target* target : ordered) {
        // Giving the tree as parent appends the row and makes the tree its owner.
        auto* item = new QTreeWidgetItem(tree_, row_texts(*target));
        item->setData(ID_COLUMN, Qt::UserRole, target->target_id);
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            item->setTextAlignment(column, COLUMNS[column].alignment);
        }
        // With ids 2, 5, 5 and 5 kept, the first row with 5 takes the selection and the later one
        // is passed over.
        if (kept_id && target->target_id == *kept_id && kept_item == nullptr) kept_item = item;
    }
    if (kept_item != nullptr) {
        tree_->setCurrentItem(kept_item);
        // Qt tracks the current row and the selected row separately, and selected_target_id()
        // reads the selection, so it is set explicitly.
        kept_item->setSelected(true);
    }
}

void TargetListFrame::_report_change() {
    if (!targets_changed_callback_) return;
    // Calling a copy keeps the function object alive until it returns, whatever happens to the
    // member during the call.
    const TargetsChangedCallback call = targets_changed_callback_;
    // This runs inside Qt signal handlers, and Qt does not support exceptions passing through
    // them. A failing callback is logged, while the change stays in the list and the table.
    try {
        call(targets_cache_);
    } catch (const std::exception& error) {
        frame_logger().error("Error in the targets-changed callback: {}", error.what());
    } catch (...) {
        frame_logger().error("Error in the targets-changed callback: unknown error");
    }
}

void TargetListFrame::_update_button_states() {
    // Both setters that affect this call here, so the editor and the editing flag may be set in
    // either order. Remove needs no editor and follows the flag alone.
    const bool can_edit = editing_enabled_ && static_cast<bool>(trajectory_editor_);
    add_button_->setEnabled(can_edit);
    edit_button_->setEnabled(can_edit);
    remove_button_->setEnabled(editing_enabled_);
}

}  // namespace rts
