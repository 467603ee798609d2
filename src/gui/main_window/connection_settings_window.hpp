#pragma once

// The "Connection Settings" dialog: the target link's and the LRU link's settings, each in a
// panel of its own. Save hands the whole new configuration to the main window, which stores it
// and makes the links anew; Cancel (or the close box, or Escape) changes nothing.

#include "gui/main_window/link_connection_test.hpp"

#include <QDialog>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class QPushButton;

namespace rts {

class DialogProvider;
class LinkSettingsPanel;

class ConnectionSettingsWindow : public QDialog {
public:
    // Takes the new configuration; false when it was refused, and the dialog then stays open with
    // what the operator entered.
    using SaveHandler = std::function<bool(const nlohmann::ordered_json& new_config)>;

    // `connection_config` is the whole connection settings mapping (`target` and `lru` blocks).
    // The dialog is modal over `main_window` and placed centred on it.
    ConnectionSettingsWindow(QWidget* main_window, const nlohmann::ordered_json& connection_config, SaveHandler on_save,
                             std::shared_ptr<DialogProvider> dialogs,
                             LinkConnectionTest connection_test = test_link_connection);

    // Builds the new configuration from every field and hands it over; a field that holds no
    // number says so and nothing is handed over.
    void _on_save();

    LinkSettingsPanel* target_panel() const { return target_panel_; }
    LinkSettingsPanel* lru_panel() const { return lru_panel_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    void _load_fields(const nlohmann::ordered_json& connection_config);
    void _place_over(const QWidget* main_window);

    SaveHandler on_save_;
    std::shared_ptr<DialogProvider> dialogs_;
    LinkSettingsPanel* target_panel_ = nullptr;
    LinkSettingsPanel* lru_panel_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace rts
