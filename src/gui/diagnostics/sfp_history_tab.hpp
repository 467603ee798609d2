#pragma once

// The "History" tab of the packet inspector: the datagrams the router keeps, newest first, with
// "Clear" and the "History Settings" dialog.

#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace rts {

class ConfigManager;
class DebugPayloadRouter;
class DialogProvider;
class InspectorTable;
class SfpHistorySettingsDialog;

class SfpHistoryTab : public QWidget {
public:
    static constexpr int ROWS = 8;

    SfpHistoryTab(std::shared_ptr<DebugPayloadRouter> router, std::shared_ptr<ConfigManager> settings,
                  std::shared_ptr<DialogProvider> dialogs, QWidget* parent = nullptr);

    // Lists the router's history again; a failure leaves the list as it was.
    void refresh();
    void _on_clear();
    // Opens the settings dialog over the window (input to the window is blocked until it closes)
    // and returns it; it deletes itself when closed.
    SfpHistorySettingsDialog* _open_settings();

    InspectorTable* table() const { return table_; }
    QPushButton* clear_button() const { return clear_button_; }
    QPushButton* settings_button() const { return settings_button_; }

private:
    std::shared_ptr<DebugPayloadRouter> router_;
    std::shared_ptr<ConfigManager> settings_;
    std::shared_ptr<DialogProvider> dialogs_;

    InspectorTable* table_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* settings_button_ = nullptr;
};

}  // namespace rts
