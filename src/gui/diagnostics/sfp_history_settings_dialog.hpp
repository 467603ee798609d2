#pragma once

// "History Settings" of the packet inspector: how many datagrams the router keeps, whether it
// writes each to a file, and the level of the router's logger. Save applies them at once and keeps
// them in the general settings.

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace rts {

class ConfigManager;
class DebugPayloadRouter;
class DialogProvider;

class SfpHistorySettingsDialog : public QDialog {
public:
    static constexpr const char* ROUTER_LOGGER = "target_simulator.gui.payload_router";

    // Any of `router` and `settings` may be null: the fields then show the defaults and Save
    // changes only what exists.
    SfpHistorySettingsDialog(QWidget* parent, std::shared_ptr<DebugPayloadRouter> router,
                             std::shared_ptr<ConfigManager> settings, std::shared_ptr<DialogProvider> dialogs);

    // Stays open, with a message, when the size is not a positive whole number.
    void _on_save();

    QLineEdit* size_field() const { return size_field_; }
    QCheckBox* persist_box() const { return persist_box_; }
    QComboBox* level_choice() const { return level_choice_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    std::shared_ptr<DebugPayloadRouter> router_;
    std::shared_ptr<ConfigManager> settings_;
    std::shared_ptr<DialogProvider> dialogs_;

    QLineEdit* size_field_ = nullptr;
    QCheckBox* persist_box_ = nullptr;
    QComboBox* level_choice_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace rts
