#pragma once

// The scenario selector at the top of the main window's right-hand pane, with the buttons to
// create, save, save under another name and delete a stored scenario. It only asks the operator
// and confirms; loading, storing and deleting are the main window's commands.

#include "gui/support/dialog_provider.hpp"

#include <QGroupBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace rts {

// What the main window does with a scenario name; each one is optional.
struct ScenarioCommands {
    std::function<void(const std::string&)> load_scenario_command;
    std::function<void(const std::string&)> save_command;
    std::function<void(const std::string&)> save_as_command;
    std::function<void(const std::string&)> delete_command;
    std::function<void(const std::string&)> new_scenario_command;
};

class ScenarioControlsFrame : public QGroupBox {
public:
    static constexpr int NEW_BUTTON_GAP_PX = 10;

    explicit ScenarioControlsFrame(ScenarioCommands commands, QWidget* parent = nullptr,
                                   std::shared_ptr<DialogProvider> dialogs = nullptr);

    // Replaces the entries with `scenarios` in their order and selects `select_scenario` when it is
    // among them, otherwise the first name, otherwise nothing. Loads nothing.
    void update_scenario_list(const std::vector<std::string>& scenarios,
                              const std::optional<std::string>& select_scenario = std::nullopt);

    // The selected name; empty when nothing is selected.
    std::string current_scenario() const;
    // Selects `name` without loading it; a name that is not an entry leaves nothing selected.
    void set_current_scenario(const std::string& name);

    // Off while a live run starts or runs: the selector and all four buttons.
    void set_controls_enabled(bool enabled);

    QComboBox* scenario_combobox() const { return scenario_combobox_; }
    QPushButton* new_button() const { return new_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* save_as_button() const { return save_as_button_; }
    QPushButton* delete_button() const { return delete_button_; }

private:
    void _on_scenario_chosen();
    void _on_new();
    void _on_save();
    void _on_save_as();
    void _on_delete();

    // The answer to a name prompt with surrounding blanks removed; nothing when cancelled or blank.
    std::optional<std::string> _ask_name(const QString& title);

    ScenarioCommands commands_;
    std::shared_ptr<DialogProvider> dialogs_;
    QComboBox* scenario_combobox_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* save_as_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
};

}  // namespace rts
