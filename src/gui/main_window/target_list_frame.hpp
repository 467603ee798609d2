#pragma once

// The table of the targets of the scenario being edited, with the buttons to add, remove and edit
// a target. The frame keeps its own working copy of the targets and hands the whole copy to the
// main window after each change it makes, which stores it.

#include "core/model/target.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QGroupBox>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace rts {

// What the trajectory editor is asked for: the ids a new or edited target must not take and, when
// editing, the target to edit. The main window adds what only it knows (range, scenario name).
struct TrajectoryEditRequest {
    QWidget* parent = nullptr;
    std::vector<int> existing_ids;
    const Target* target_to_edit = nullptr;
};

// Opens the trajectory editor modally; the new or edited target, or nothing when cancelled.
using TrajectoryEditor = std::function<std::optional<Target>(const TrajectoryEditRequest&)>;
using TargetsChangedCallback = std::function<void(const std::vector<Target>&)>;

class TargetListFrame : public QGroupBox {
public:
    enum Column { ID_COLUMN, RANGE_COLUMN, AZIMUTH_COLUMN, VELOCITY_COLUMN, HEADING_COLUMN, ALTITUDE_COLUMN };
    static constexpr int BUTTON_GAP_PX = 5;

    explicit TargetListFrame(QWidget* parent = nullptr, TargetsChangedCallback targets_changed_callback = {},
                             std::shared_ptr<DialogProvider> dialogs = nullptr);

    // A copy of `targets` becomes the working list and the table is redrawn; the selected target
    // stays selected when it is still there.
    void update_target_list(const std::vector<Target>& targets);
    const std::vector<Target>& get_targets() const { return targets_cache_; }

    // "Add", "Edit Trajectory..." and the double click need an editor; without one they are off.
    void set_trajectory_editor(TrajectoryEditor editor);
    // Off while a live run starts or runs: the buttons, and the table takes no selection.
    void set_editing_enabled(bool enabled);

    // The id of the selected row, if any.
    std::optional<int> selected_target_id() const;

    QTreeWidget* tree() const { return tree_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QPushButton* edit_button() const { return edit_button_; }

private:
    void _on_add();
    void _on_remove();
    void _on_edit();
    void _on_item_double_clicked(QTreeWidgetItem* item);
    void _redraw();
    void _edit_selected();
    void _report_change();
    void _update_button_states();

    std::vector<Target> targets_cache_;
    TargetsChangedCallback targets_changed_callback_;
    std::shared_ptr<DialogProvider> dialogs_;
    TrajectoryEditor trajectory_editor_;
    bool editing_enabled_ = true;
    QTreeWidget* tree_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
};

}  // namespace rts
