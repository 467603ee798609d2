#pragma once

// One link's part of the connection settings dialog: the "Type:" choice, a tab per kind of link
// with its fields, and "Test Connection". Type and tab always agree once the operator changed
// either; only a type the dialog does not know, as read from the settings, is shown without a tab
// of its own.

#include "gui/main_window/link_connection_test.hpp"
#include "gui/main_window/link_form_values.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace rts {

class ArrowBoundedSpinBox;
class DialogProvider;

class LinkSettingsPanel : public QWidget {
public:
    static constexpr int SERIAL_PORT_CHOICES = 16;

    LinkSettingsPanel(std::shared_ptr<DialogProvider> dialogs, LinkConnectionTest connection_test,
                      QWidget* parent = nullptr);

    void set_values(const LinkFormValues& values);
    // The values shown, or the reason a number field holds no number (then `error` says which).
    std::optional<LinkFormValues> values(std::string& error) const;

    void _on_test_connection();

    QComboBox* type_combobox() const { return type_combobox_; }
    QTabWidget* tabs() const { return tabs_; }
    QLineEdit* sfp_ip_field() const { return sfp_ip_; }
    ArrowBoundedSpinBox* sfp_port_field() const { return sfp_port_; }
    ArrowBoundedSpinBox* sfp_local_port_field() const { return sfp_local_port_; }
    ArrowBoundedSpinBox* prediction_offset_field() const { return prediction_offset_; }
    QCheckBox* use_json_checkbox() const { return use_json_; }
    QCheckBox* accept_any_sender_checkbox() const { return accept_any_sender_; }
    QLineEdit* tftp_ip_field() const { return tftp_ip_; }
    ArrowBoundedSpinBox* tftp_port_field() const { return tftp_port_; }
    QComboBox* serial_port_field() const { return serial_port_; }
    QComboBox* baudrate_field() const { return baudrate_; }
    QPushButton* test_button() const { return test_button_; }

private:
    QWidget* _create_sfp_tab();
    QWidget* _create_tftp_tab();
    QWidget* _create_serial_tab();
    void _on_type_chosen();
    void _on_tab_chosen(int index);
    // Shows `type`, adding it to the choices when it is none of the three.
    void _show_type(const std::string& type);

    std::shared_ptr<DialogProvider> dialogs_;
    LinkConnectionTest connection_test_;
    bool syncing_ = false;

    QComboBox* type_combobox_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* sfp_ip_ = nullptr;
    ArrowBoundedSpinBox* sfp_port_ = nullptr;
    ArrowBoundedSpinBox* sfp_local_port_ = nullptr;
    ArrowBoundedSpinBox* prediction_offset_ = nullptr;
    QCheckBox* use_json_ = nullptr;
    QCheckBox* accept_any_sender_ = nullptr;
    QLineEdit* tftp_ip_ = nullptr;
    ArrowBoundedSpinBox* tftp_port_ = nullptr;
    QComboBox* serial_port_ = nullptr;
    QComboBox* baudrate_ = nullptr;
    QPushButton* test_button_ = nullptr;
};

}  // namespace rts
