#pragma once

// The modal dialog in which the operator creates a target or changes one: its type from the target
// type library, its waypoints (each edited in the waypoint editor), whether its path is smoothed by
// a spline, and a preview of its flight on a PPI of its own that can be played at a chosen speed,
// paused, stopped and sought. The caller reads the finished target once the dialog has closed.

#include "core/model/target.hpp"
#include "gui/editors/trajectory_preview_panel.hpp"
#include "gui/editors/waypoint_editor_window.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/target_type_manager.hpp"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTreeWidgetItem;

namespace rts {

class PPIDisplay;
class TrajectoryPreviewPlayer;
class TrajectoryWaypointTable;

struct TrajectoryEditorSetup {
    // The ids the target must not take; a new target takes the lowest other one.
    std::vector<int> existing_ids;
    // The largest range of the preview's PPI (the main display's).
    double max_range_nm = 100.0;
    // None for a new target.
    std::optional<Target> target_to_edit;
    // Names the dialog; without it the dialog is named after the target.
    std::optional<std::string> scenario_name;
    // The library whose type names are offered and whose values the target takes. None: no types.
    std::shared_ptr<const TargetTypeManager> target_types;
    // Null: Qt's message boxes.
    std::shared_ptr<DialogProvider> dialogs;
    // Empty: the modal waypoint editor, with the same dialogs.
    WaypointEditorLauncher waypoint_editor;
};

class TrajectoryEditorWindow : public QDialog {
public:
    static constexpr int WIDTH_PX = 1100;
    static constexpr int HEIGHT_PX = 700;
    static constexpr int MARGIN_PX = 10;
    // After a cancelled initial position, the editor closes itself this much later.
    static constexpr int CANCEL_DELAY_MS = 10;

    TrajectoryEditorWindow(QWidget* parent, TrajectoryEditorSetup setup);
    ~TrajectoryEditorWindow() override;

    // Runs the dialog modally: the new or changed target, or nothing when the operator cancelled.
    static std::optional<Target> edit(QWidget* parent, TrajectoryEditorSetup setup);

    const std::optional<Target>& result_target() const { return result_target_; }
    int target_id() const { return target_id_; }
    const std::vector<Waypoint>& waypoints() const { return waypoints_; }

    QSpinBox* target_id_spinbox() const { return id_spinbox_; }
    QComboBox* target_type_combobox() const { return type_combobox_; }
    TrajectoryWaypointTable* waypoint_table() const { return table_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* edit_button() const { return edit_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QCheckBox* spline_checkbox() const { return spline_checkbox_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    TrajectoryPreviewPanel* preview_panel() const { return preview_panel_; }
    PPIDisplay* preview_display() const;
    TrajectoryPreviewPlayer& preview_player() const { return *player_; }

    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _build_left_part();
    QWidget* _build_properties_group();
    QWidget* _build_waypoints_group();
    void _fill_type_names(const std::optional<std::string>& edited_type_name);
    void _set_tab_order();
    // The preview's range: the shortest offered that holds the whole path with a margin.
    void _fit_preview_range();

    void _ask_initial_position();
    void _on_add();
    void _on_edit();
    void _on_item_double_clicked(QTreeWidgetItem* item);
    void _edit_row(int row);
    void _on_remove();
    void _on_spline_toggled(bool on);
    void _on_play();
    void _on_ok();
    void _on_preview_state(PreviewState state);
    // The list and the static preview after a change of the waypoints.
    void _waypoints_changed();

    TrajectoryEditorSetup setup_;
    int target_id_;
    std::vector<Waypoint> waypoints_;
    std::optional<Target> result_target_;
    bool initial_position_asked_ = false;

    QSpinBox* id_spinbox_ = nullptr;
    QComboBox* type_combobox_ = nullptr;
    TrajectoryWaypointTable* table_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QCheckBox* spline_checkbox_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    TrajectoryPreviewPanel* preview_panel_ = nullptr;
    std::unique_ptr<TrajectoryPreviewPlayer> player_;
};

}  // namespace rts
