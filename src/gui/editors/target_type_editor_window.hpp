#pragma once

// "Target Type Editor": the operator's library of target types (RCS, amplitude, notes under a
// name). New, Delete and "Save Changes" write the library file at once. The window keeps the
// input while it is open and closes without asking; unsaved detail changes are dropped.

#include <QDialog>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace rts {

class ArrowBoundedSpinBox;
class DialogProvider;
class TargetTypeManager;

class TargetTypeEditorWindow : public QDialog {
public:
    static constexpr int WIDTH_PX = 600;
    static constexpr int HEIGHT_PX = 400;
    static constexpr int MARGIN_PX = 10;
    static constexpr int LIST_ROWS = 10;
    static constexpr double NEW_TYPE_RCS = 1.0;
    static constexpr double NEW_TYPE_AMPLITUDE = 100.0;

    // The library is the one in `library_directory` (the folder of the settings). Show the window
    // with show(): it stays open on its own.
    TargetTypeEditorWindow(QWidget* parent, const std::filesystem::path& library_directory,
                           std::shared_ptr<DialogProvider> dialogs);
    ~TargetTypeEditorWindow() override;

    void _on_new();
    void _on_delete();
    void _on_save_changes();

    const std::optional<std::string>& selected_name() const { return selected_name_; }
    const TargetTypeManager& library() const { return *library_; }
    QTreeWidget* type_list() const { return type_list_; }
    QLineEdit* name_field() const { return name_field_; }
    ArrowBoundedSpinBox* rcs_field() const { return rcs_field_; }
    ArrowBoundedSpinBox* amplitude_field() const { return amplitude_field_; }
    QLineEdit* notes_field() const { return notes_field_; }
    QPushButton* new_button() const { return new_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* close_button() const { return close_button_; }

private:
    QWidget* _create_list_side();
    QWidget* _create_details_side();
    void _populate_list();
    void _on_selection_changed();
    void _show_details(const std::string& name);
    void _clear_details();

    std::shared_ptr<DialogProvider> dialogs_;
    std::unique_ptr<TargetTypeManager> library_;
    std::optional<std::string> selected_name_;

    QTreeWidget* type_list_ = nullptr;
    QLineEdit* name_field_ = nullptr;
    ArrowBoundedSpinBox* rcs_field_ = nullptr;
    ArrowBoundedSpinBox* amplitude_field_ = nullptr;
    QLineEdit* notes_field_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

}  // namespace rts
