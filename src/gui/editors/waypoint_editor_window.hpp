#pragma once

// The modal dialog in which the operator creates or changes one waypoint of a target's trajectory:
// the kind of leg at the top, the group of fields of that kind under it, "OK" and "Cancel" at the
// bottom. It converts the operator's units (knots) into the model's (feet per second) and, for a
// "Fly to Point" leg, shows the speed the leg will need from where the previous leg ends.

#include "core/model/leg_geometry.hpp"
#include "core/model/waypoint.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QPushButton;

namespace rts {

class DynamicManeuverPanel;
class FlyForDurationPanel;
class FlyToPointPanel;

struct WaypointEditorRequest {
    // The target's initial position: always a "Fly to Point", with its starting speed and heading.
    bool is_first_waypoint = false;
    // The waypoint whose values fill the fields; none for a new waypoint.
    std::optional<Waypoint> waypoint_to_edit;
    // Where the previous leg ends, for the resultant speed only.
    PositionFt previous_waypoint_end_pos_ft;
};

// Opens the waypoint editor modally over `parent`: the new or changed waypoint, or nothing when the
// operator cancelled. The trajectory editor is given one of these so that tests can answer for it.
using WaypointEditorLauncher = std::function<std::optional<Waypoint>(QWidget* parent, const WaypointEditorRequest&)>;

class WaypointEditorWindow : public QDialog {
public:
    static constexpr const char* INVALID_INPUT_TITLE = "Invalid Input";

    // Builds and fills the dialog; exec() (or edit()) runs it.
    WaypointEditorWindow(QWidget* parent, const WaypointEditorRequest& request,
                         std::shared_ptr<DialogProvider> dialogs = nullptr);

    // Runs the dialog modally and returns its result.
    static std::optional<Waypoint> edit(QWidget* parent, const WaypointEditorRequest& request,
                                        std::shared_ptr<DialogProvider> dialogs = nullptr);
    // A launcher that opens this dialog with the given dialogs for its messages.
    static WaypointEditorLauncher launcher(std::shared_ptr<DialogProvider> dialogs = nullptr);

    // Set by "OK"; nothing until then and after "Cancel".
    const std::optional<Waypoint>& result_waypoint() const { return result_waypoint_; }

    ManeuverType selected_kind() const;
    QComboBox* maneuver_type_combobox() const { return kind_combobox_; }
    FlyToPointPanel* fly_to_point_panel() const { return fly_to_point_; }
    FlyForDurationPanel* fly_for_duration_panel() const { return fly_for_duration_; }
    DynamicManeuverPanel* dynamic_maneuver_panel() const { return dynamic_maneuver_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

    void reject() override;

private:
    void _show_kind_group();
    void _on_ok();
    void _focus_first_field();

    std::shared_ptr<DialogProvider> dialogs_;
    std::optional<Waypoint> result_waypoint_;
    QComboBox* kind_combobox_ = nullptr;
    FlyToPointPanel* fly_to_point_ = nullptr;
    FlyForDurationPanel* fly_for_duration_ = nullptr;
    DynamicManeuverPanel* dynamic_maneuver_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace rts
