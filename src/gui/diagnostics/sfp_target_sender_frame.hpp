/*
 * Declares a group box that gathers the values of a test target and offers command buttons, while
 * what a click does is left to whoever connects to them. A typical use is to connect to a button
 * through its accessor and to call read_fields in the handler, ready for its exception.
 */
#pragma once

// "Simple Target Sender" of the packet inspector: the fields of one test target on the left, and
// on the right the command buttons in two tabs, "CMD" (legacy texts) and "JSON".

#include "core/sfp/sfp_inspector_actions.hpp"

#include <QGroupBox>

// Forward declarations are enough because the header only handles pointers to these widgets.
class QCheckBox;
class QPushButton;
class QTabWidget;

namespace rts {

class ArrowBoundedSpinBox;

class SfpTargetSenderFrame : public QGroupBox {
public:
    // Counted in widths of the digit 0, as a minimum; a longer text can still widen its button.
    static constexpr int BUTTON_WIDTH_CHARS = 12;
    // Applies to the CMD tab; the JSON tab puts its buttons in a single column.
    static constexpr int BUTTONS_PER_ROW = 3;

    // Creates all the widgets, so the accessors return no null pointer once it has finished.
    explicit SfpTargetSenderFrame(QWidget* parent = nullptr);

    // The fields as a test target; throws std::invalid_argument naming a field that holds no
    // number (left empty or half typed).
    InspectorTestTarget read_fields() const;

    // The accessors lend pointers: the widgets belong to the frame through Qt's parent chain, must
    // not be deleted by the caller and die with the frame.
    ArrowBoundedSpinBox* id_field() const { return id_field_; }
    ArrowBoundedSpinBox* range_field() const { return range_field_; }
    ArrowBoundedSpinBox* azimuth_field() const { return azimuth_field_; }
    ArrowBoundedSpinBox* velocity_field() const { return velocity_field_; }
    ArrowBoundedSpinBox* heading_field() const { return heading_field_; }
    ArrowBoundedSpinBox* altitude_field() const { return altitude_field_; }
    ArrowBoundedSpinBox* rcs_field() const { return rcs_field_; }
    ArrowBoundedSpinBox* amplitude_field() const { return amplitude_field_; }
    QCheckBox* active_box() const { return active_box_; }
    QCheckBox* traceable_box() const { return traceable_box_; }
    QCheckBox* restart_box() const { return restart_box_; }
    QTabWidget* command_tabs() const { return command_tabs_; }

    QPushButton* tgtreset_button() const { return tgtreset_button_; }
    QPushButton* pause_button() const { return pause_button_; }
    QPushButton* continue_button() const { return continue_button_; }
    QPushButton* send_target_button() const { return send_target_button_; }
    QPushButton* legacy_reset_button() const { return legacy_reset_button_; }
    QPushButton* send_target_json_button() const { return send_target_json_button_; }
    QPushButton* json_reset_button() const { return json_reset_button_; }
    QPushButton* reset_ids_button() const { return reset_ids_button_; }

private:
    // Both builders are meant to run once, from the constructor. A second call would overwrite the
    // member pointers while the first widgets remain children of the frame.
    QWidget* create_fields();
    QWidget* create_command_tabs();

    // Set by create_fields, the first six through a list of member addresses whose order matters
    // there.
    ArrowBoundedSpinBox* id_field_ = nullptr;
    ArrowBoundedSpinBox* range_field_ = nullptr;
    ArrowBoundedSpinBox* azimuth_field_ = nullptr;
    ArrowBoundedSpinBox* velocity_field_ = nullptr;
    ArrowBoundedSpinBox* heading_field_ = nullptr;
    ArrowBoundedSpinBox* altitude_field_ = nullptr;
    ArrowBoundedSpinBox* rcs_field_ = nullptr;
    ArrowBoundedSpinBox* amplitude_field_ = nullptr;
    QCheckBox* active_box_ = nullptr;
    QCheckBox* traceable_box_ = nullptr;
    QCheckBox* restart_box_ = nullptr;
    QTabWidget* command_tabs_ = nullptr;

    // Set by create_command_tabs, which writes each button through the address of its member.
    QPushButton* tgtreset_button_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* continue_button_ = nullptr;
    QPushButton* send_target_button_ = nullptr;
    QPushButton* legacy_reset_button_ = nullptr;
    QPushButton* send_target_json_button_ = nullptr;
    QPushButton* json_reset_button_ = nullptr;
    QPushButton* reset_ids_button_ = nullptr;
};

}  // namespace rts
