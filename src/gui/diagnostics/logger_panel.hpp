#pragma once

// "Logger Levels": lists the program's named loggers, shows the effective level of the one chosen
// and changes it while the program runs. Each change takes effect on the live logger at once and
// is written to "logger_prefs.json" beside the settings file, which the next start applies.
// Everything runs on the GUI thread.

#include "utils/logger.hpp"

#include <nlohmann/json.hpp>

#include <QDialog>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace rts {

class ConfigManager;
class DialogProvider;

class LoggerPanel : public QDialog {
public:
    static constexpr int WIDTH_PX = 520;
    static constexpr int HEIGHT_PX = 420;
    // Listed even before anything logged through them.
    static constexpr std::array<const char*, 6> ALWAYS_LISTED = {
        "target_simulator",
        "target_simulator.analysis.simulation_state_hub",
        "target_simulator.gui.sfp_debug_window",
        "target_simulator.gui.ppi_display",
        "target_simulator.gui.payload_router",
        "target_simulator.core.sfp_transport",
    };
    static constexpr std::array<const char*, 6> LEVEL_NAMES = {"NOTSET",  "DEBUG", "INFO",
                                                               "WARNING", "ERROR", "CRITICAL"};

    // Shows a text in the main window's status bar.
    using StatusMessage = std::function<void(const std::string& text)>;

    // `settings` is only read (its general settings, and its folder, where the preferences file
    // lives); null: no store, and the file is in the working folder. Without `status_message` the
    // reports go to the log. Applies the saved levels on opening. Show it with show(): it keeps
    // the input while open.
    LoggerPanel(QWidget* parent, const ConfigManager* settings, StatusMessage status_message,
                std::shared_ptr<DialogProvider> dialogs);
    ~LoggerPanel() override;
    LoggerPanel(const LoggerPanel&) = delete;
    LoggerPanel& operator=(const LoggerPanel&) = delete;

    // "Refresh" (and on opening): the names known now, the filter, the last selected logger.
    void _refresh();
    // Rebuilds the list from the known names under the filter text, keeping the selection.
    void _apply_filter();
    void _on_apply();
    void _on_reset_to_notset();
    void _on_open_by_name();
    void _on_restore_defaults();
    void _on_export();

    const std::vector<std::string>& known_names() const { return known_names_; }
    // The names in the list, top to bottom.
    std::vector<std::string> shown_names() const;
    const std::optional<std::string>& selected_name() const { return selected_name_; }
    const std::filesystem::path& prefs_path() const { return prefs_path_; }

    QLineEdit* filter_field() const { return filter_field_; }
    QListWidget* logger_list() const { return logger_list_; }
    QLabel* selected_label() const { return selected_label_; }
    QComboBox* level_combo() const { return level_combo_; }
    QPushButton* apply_button() const { return apply_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* restore_button() const { return restore_button_; }
    QLineEdit* open_field() const { return open_field_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* close_button() const { return close_button_; }

private:
    QWidget* _create_list_column();
    QWidget* _create_level_column();
    void _on_row_selected();
    // Selects exactly this shown row, scrolls to it and shows its level; false when not shown.
    bool _select_shown(const std::string& name);
    void _show_level_of(const std::string& name);
    void _apply_saved_levels();
    void _recompute_known_names();
    nlohmann::ordered_json _general_settings() const;
    // The status bar when there is one; else the log line. A report that fails shows the dialog.
    void _report(const std::string& status_text, const std::string& log_text, const QString& dialog_title,
                 const std::string& dialog_text);
    void _warn_no_selection();

    const ConfigManager* settings_;
    StatusMessage status_message_;
    std::shared_ptr<DialogProvider> dialogs_;
    std::filesystem::path prefs_path_;
    std::vector<std::string> known_names_;
    // Names opened by hand; they stay listed until the panel closes.
    std::vector<std::string> opened_names_;
    std::optional<std::string> selected_name_;
    // The list is being rebuilt: its selection signals are not the operator's.
    bool rebuilding_ = false;

    QLineEdit* filter_field_ = nullptr;
    QListWidget* logger_list_ = nullptr;
    QLabel* selected_label_ = nullptr;
    QComboBox* level_combo_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QLineEdit* open_field_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

}  // namespace rts
