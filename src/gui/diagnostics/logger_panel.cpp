/*
 * Lists loggers by name, changes their levels in the running program and keeps the choices in a
 * preferences file. The sorted `known_names_` feeds the list: _refresh rebuilds it, and
 * _apply_filter turns the matching names into rows. A click or a call of _select_shown sets
 * `selected_name_`, on which Apply and Reset act, while `rebuilding_` mutes the list's selection
 * signal during changes made by the code. A level change goes to the live logger first, then to
 * the file, and its outcome goes to _report. Saved levels are put in force once, at construction.
 */
#include "gui/diagnostics/logger_panel.hpp"

#include "gui/support/dialog_provider.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger_prefs.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// The logger is looked up on the first call only; the static reference serves later calls.
logging::Logger& panel_logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.logger_panel");
    return instance;
}

// The step through unsigned char is needed because std::tolower is undefined for negative values,
// which bytes above 127 have where char is signed.
std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

std::string trimmed(const QString& text) {
    return text.trimmed().toStdString();
}

// The `last_selected` of a JSON object, when it is a name.
std::optional<std::string> last_selected_in(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find("last_selected");
    // A number or null under the key counts as no name; get<std::string>() would throw on it.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// Both columns are built before the signals are connected, since they create the filter field, the
// list and the level buttons used there. The settings pointer is borrowed and may be null; the
// methods that need settings test it first.
LoggerPanel::LoggerPanel(QWidget* parent, const ConfigManager* settings, StatusMessage status_message,
                         std::shared_ptr<DialogProvider> dialogs)
    : QDialog(parent),
      settings_(settings),
      status_message_(std::move(status_message)),
      dialogs_(dialogs_or_default(std::move(dialogs))),
      prefs_path_(logging::logger_prefs_path(settings)) {
    setWindowTitle(QStringLiteral("Logger Levels"));
    // Above the main window, which cannot be used while this is open.
    setWindowModality(Qt::ApplicationModal);
    resize(WIDTH_PX, HEIGHT_PX);

    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout();
    columns->addWidget(_create_list_column(), 1);
    columns->addWidget(_create_level_column());
    layout->addLayout(columns, 1);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);

    auto* open_row = new QHBoxLayout();
    auto* open_caption = new QLabel(QStringLiteral("Add / open logger by name:"), this);
    open_field_ = new QLineEdit(this);
    open_caption->setBuddy(open_field_);
    open_button_ = new QPushButton(QStringLiteral("Open"), this);
    // Return in the name field is already handled through returnPressed. An auto-default button
    // would be pressed by the same key and open the name a second time.
    open_button_->setAutoDefault(false);
    open_row->addWidget(open_caption);
    open_row->addWidget(open_field_, 1);
    open_row->addWidget(open_button_);
    layout->addLayout(open_row);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    close_button_ = new QPushButton(QStringLiteral("Close"), this);
    export_button_ = new QPushButton(QStringLiteral("Export"), this);
    refresh_button_ = new QPushButton(QStringLiteral("Refresh"), this);
    for (QPushButton* button : {close_button_, export_button_, refresh_button_}) {
        // With no auto-default button in the row, Return in the filter field does not close,
        // export or refresh.
        button->setAutoDefault(false);
        bottom->addWidget(button);
    }
    layout->addLayout(bottom);

    QObject::connect(filter_field_, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    QObject::connect(logger_list_, &QListWidget::itemSelectionChanged, this, [this] { _on_row_selected(); });
    QObject::connect(apply_button_, &QPushButton::clicked, this, [this] { _on_apply(); });
    QObject::connect(reset_button_, &QPushButton::clicked, this, [this] { _on_reset_to_notset(); });
    QObject::connect(restore_button_, &QPushButton::clicked, this, [this] { _on_restore_defaults(); });
    QObject::connect(open_button_, &QPushButton::clicked, this, [this] { _on_open_by_name(); });
    QObject::connect(open_field_, &QLineEdit::returnPressed, this, [this] { _on_open_by_name(); });
    QObject::connect(refresh_button_, &QPushButton::clicked, this, [this] { _refresh(); });
    QObject::connect(export_button_, &QPushButton::clicked, this, [this] { _on_export(); });
    // Close takes the same way out as Escape.
    QObject::connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);

    // The order matters: _refresh fills the list and restores the last selection, and
    // _apply_saved_levels then updates the level displayed for that selection.
    _refresh();
    _apply_saved_levels();
}

LoggerPanel::~LoggerPanel() = default;

// Creates `filter_field_` and `logger_list_`, which the constructor connects afterwards. The list
// takes the spare height through its stretch factor.
QWidget* LoggerPanel::_create_list_column() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* filter_row = new QHBoxLayout();
    auto* filter_caption = new QLabel(QStringLiteral("Filter:"), column);
    filter_field_ = new QLineEdit(column);
    filter_caption->setBuddy(filter_field_);
    filter_row->addWidget(filter_caption);
    filter_row->addWidget(filter_field_, 1);
    layout->addLayout(filter_row);

    auto* list_caption = new QLabel(QStringLiteral("Available loggers:"), column);
    logger_list_ = new QListWidget(column);
    logger_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_caption->setBuddy(logger_list_);
    layout->addWidget(list_caption);
    layout->addWidget(logger_list_, 1);
    return column;
}

// Creates the label, the combo box and the three buttons that work on the selected logger. The
// label stays empty until _show_level_of runs for the first time.
QWidget* LoggerPanel::_create_level_column() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Selected logger:"), column));
    selected_label_ = new QLabel(column);
    selected_label_->setStyleSheet(QStringLiteral("color: blue;"));
    selected_label_->setWordWrap(true);
    // Room for a name broken over two lines, so the column does not jump when one is chosen.
    selected_label_->setMinimumHeight(2 * selected_label_->fontMetrics().lineSpacing());
    selected_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(selected_label_);

    auto* level_caption = new QLabel(QStringLiteral("Level:"), column);
    level_combo_ = new QComboBox(column);
    level_combo_->setEditable(false);
    for (const char* name : LEVEL_NAMES) level_combo_->addItem(QString::fromLatin1(name));
    // INFO stands here only until a logger is selected, when its effective level replaces it.
    level_combo_->setCurrentText(QStringLiteral("INFO"));
    level_caption->setBuddy(level_combo_);
    layout->addWidget(level_caption);
    layout->addWidget(level_combo_);

    apply_button_ = new QPushButton(QStringLiteral("Apply"), column);
    reset_button_ = new QPushButton(QStringLiteral("Reset to NOTSET"), column);
    restore_button_ = new QPushButton(QStringLiteral("Restore defaults"), column);
    for (QPushButton* button : {apply_button_, reset_button_, restore_button_}) {
        button->setAutoDefault(false);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // Wide enough for the longest of the names listed by default.
    column->setFixedWidth(
        std::max(column->sizeHint().width(),
                 selected_label_->fontMetrics().horizontalAdvance(QStringLiteral("target_simulator.gui.")) + 20));
    return column;
}

// --- The list ---

std::vector<std::string> LoggerPanel::shown_names() const {
    // Read from the rows themselves, so names hidden by the filter are missing.
    std::vector<std::string> names;
    for (int row = 0; row < logger_list_->count(); ++row)
        names.push_back(logger_list_->item(row)->text().toStdString());
    return names;
}

// Merges the registered loggers, the fixed names and those opened by hand. Sorting must come
// before unique, which drops only equal neighbours: {b, a, b} becomes {a, b, b} and then {a, b}.
// _on_open_by_name relies on this order for its binary search.
void LoggerPanel::_recompute_known_names() {
    known_names_ = logging::logger_names();
    for (const char* name : ALWAYS_LISTED) known_names_.emplace_back(name);
    known_names_.insert(known_names_.end(), opened_names_.begin(), opened_names_.end());
    std::sort(known_names_.begin(), known_names_.end());
    known_names_.erase(std::unique(known_names_.begin(), known_names_.end()), known_names_.end());
}

// Matches a part of the name without regard to case: "GUI " is trimmed and lowered to "gui" and
// keeps target_simulator.gui.logger_panel. An empty filter keeps every name. A selected logger
// that the filter hides stays selected, and the label goes on showing it.
void LoggerPanel::_apply_filter() {
    const std::optional<std::string> keep = selected_name_;
    const std::string filter = lower_case(trimmed(filter_field_->text()));
    // Clearing the list can emit a selection change; the flag keeps it from reaching
    // _on_row_selected while the rows are being replaced.
    rebuilding_ = true;
    logger_list_->clear();
    for (const std::string& name : known_names_) {
        if (filter.empty() || lower_case(name).find(filter) != std::string::npos) {
            logger_list_->addItem(text_of(name));
        }
    }
    rebuilding_ = false;
    if (keep) _select_shown(*keep);
}

// The names are collected before the filter runs, because the filter only reads `known_names_`. A
// remembered name that is in the list then replaces the current selection; otherwise the selection
// kept by _apply_filter remains.
void LoggerPanel::_refresh() {
    _recompute_known_names();
    _apply_filter();
    try {
        // The panel's own record first, then what the settings remember.
        const auto from_prefs = last_selected_in(logging::read_logger_prefs(prefs_path_));
        // A remembered name without a row, whether unknown or filtered out, does not end the
        // search; the settings are tried next.
        if (from_prefs && _select_shown(*from_prefs)) return;
        const Json general = _general_settings();
        const auto panel = general.find("logger_panel");
        if (panel == general.end()) return;
        if (const auto from_settings = last_selected_in(*panel)) _select_shown(*from_settings);
    } catch (const std::exception&) {
        // Without a last selection the list is as good.
    }
}

// Succeeds only for a name that has a row now, compared in full. On failure the selection, the
// label and the level stay as they were, so callers can try another name.
bool LoggerPanel::_select_shown(const std::string& name) {
    const auto rows = logger_list_->findItems(text_of(name), Qt::MatchExactly);
    if (rows.isEmpty()) return false;
    // Setting the current item emits the selection signal. It is muted because the name and the
    // level are updated directly below.
    rebuilding_ = true;
    logger_list_->setCurrentItem(rows.front());
    rows.front()->setSelected(true);
    rebuilding_ = false;
    logger_list_->scrollToItem(rows.front());
    selected_name_ = name;
    _show_level_of(name);
    return true;
}

void LoggerPanel::_on_row_selected() {
    if (rebuilding_) return;
    const auto rows = logger_list_->selectedItems();
    // An emptied selection keeps the last chosen name, so Apply and Reset still have a logger to
    // act on.
    if (rows.isEmpty()) return;
    selected_name_ = rows.front()->text().toStdString();
    _show_level_of(*selected_name_);
}

void LoggerPanel::_show_level_of(const std::string& name) {
    // A long dotted name may break after any dot to fit the column.
    QString shown = text_of(name);
    // The zero-width spaces go into the label only. The tooltip and the logger lookup use the
    // plain name, which would no longer match with them inside.
    shown.replace(QLatin1Char('.'), QStringLiteral(".\u200B"));
    selected_label_->setText(shown);
    selected_label_->setToolTip(text_of(name));
    // This shows the level in effect, which need not be one set on this logger itself. A combo box
    // that is not editable ignores setCurrentText when no entry has that text.
    level_combo_->setCurrentText(text_of(logging::level_name(logging::get_logger(name).effective_level())));
}

// --- Levels ---

nlohmann::ordered_json LoggerPanel::_general_settings() const {
    // An empty object stands in for absent settings, so lookups in it end as "not found" and need
    // no null test of their own.
    if (settings_ == nullptr) return Json::object();
    return settings_->get_general_settings();
}

// Both stores are handed over together, the preferences file and the settings. A failure is
// swallowed, so that it cannot keep the panel from opening.
void LoggerPanel::_apply_saved_levels() {
    try {
        logging::apply_saved_logger_levels(prefs_path_, _general_settings());
        // The levels shown must be the ones now in force.
        if (selected_name_) _show_level_of(*selected_name_);
    } catch (const std::exception&) {
        // The panel works with the levels as they are.
    }
}

void LoggerPanel::_warn_no_selection() {
    dialogs_->warn(this, QStringLiteral("No logger selected"), QStringLiteral("Select a logger from the list first."));
}

// Uses one channel per message: the status callback when there is one, otherwise the log. The
// dialog appears only when the chosen channel throws, so a normal success does not interrupt the
// operator.
void LoggerPanel::_report(const std::string& status_text, const std::string& log_text, const QString& dialog_title,
                          const std::string& dialog_text) {
    try {
        if (status_message_) {
            status_message_(status_text);
        } else {
            // The text is passed as an argument and not as the format, so braces in a logger name
            // are not taken for placeholders.
            panel_logger().info("{}", log_text);
        }
    } catch (const std::exception&) {
        dialogs_->inform(this, dialog_title, text_of(dialog_text));
    }
}

// Changes the live logger first and the file second, then reports both results in one line, such
// as "Logger 'a.b' set to DEBUG (saved)". Without a selection nothing is changed.
void LoggerPanel::_on_apply() {
    if (!selected_name_) {
        _warn_no_selection();
        return;
    }
    const std::string name = *selected_name_;
    // The combo box offers only the names in LEVEL_NAMES; INFO is the fallback should one of them
    // not translate to a level.
    const logging::Level level =
        logging::level_from_name(level_combo_->currentText().toStdString()).value_or(logging::Level::INFO);
    const std::string level_text = logging::level_name(level);
    logging::get_logger(name).set_level(level);
    // The live level stands even when it cannot be kept for the next start.
    const bool saved = logging::save_logger_level(prefs_path_, name, level);
    const std::string how = saved ? "saved" : "not saved";
    _report(fmt::format("Logger '{}' set to {} ({})", name, level_text, how),
            fmt::format("Logger '{}' set to {} ({})", name, level_text, saved ? "persisted" : "not persisted"),
            QStringLiteral("Logger level set"), fmt::format("Logger '{}' set to {}.", name, level_text));
}

// Works like _on_apply, but asks for the logger's entry in the file to be forgotten instead of
// storing NOTSET there.
void LoggerPanel::_on_reset_to_notset() {
    if (!selected_name_) {
        _warn_no_selection();
        return;
    }
    const std::string name = *selected_name_;
    logging::get_logger(name).set_level(logging::Level::NOTSET);
    // Set directly and not through _show_level_of, which would show the effective level instead of
    // the NOTSET just chosen.
    level_combo_->setCurrentText(QStringLiteral("NOTSET"));
    const bool saved = logging::forget_logger_level(prefs_path_, name);
    _report(fmt::format("Logger '{}' reset to NOTSET ({})", name, saved ? "saved" : "not saved"),
            fmt::format("Logger '{}' reset to NOTSET ({})", name, saved ? "persisted" : "not persisted"),
            QStringLiteral("Logger reset"), fmt::format("Logger '{}' reset to NOTSET.", name));
}

// Adds a name that is not yet known, then selects it and records it as the last selection. Blank
// input does nothing.
void LoggerPanel::_on_open_by_name() {
    const std::string name = trimmed(open_field_->text());
    if (name.empty()) return;
    if (!std::binary_search(known_names_.begin(), known_names_.end(), name)) {
        // Remembered separately, because _recompute_known_names rebuilds the list from its sources
        // and would otherwise lose the name at the next refresh.
        opened_names_.push_back(name);
        // Inserting at the upper bound keeps the names sorted without a new sort: "b" goes between
        // "a" and "c".
        known_names_.insert(std::upper_bound(known_names_.begin(), known_names_.end(), name), name);
        _apply_filter();
    }
    _select_shown(name);
    // _refresh reads the last selection from this same file before it looks at the settings.
    logging::save_last_selected_logger(prefs_path_, name);
    if (status_message_) {
        try {
            status_message_(fmt::format("Selected logger: {}", name));
        } catch (const std::exception&) {
            // The selection shows in the panel itself.
        }
    }
}

// Resets only loggers named in one of the two stores; a level that was set but never saved stays
// in force. The names are read before the file is emptied, since afterwards they could no longer
// be found there.
void LoggerPanel::_on_restore_defaults() {
    if (settings_ == nullptr) {
        dialogs_->inform(this, QStringLiteral("Restore defaults"),
                         QStringLiteral("Could not access settings to restore defaults."));
        return;
    }
    try {
        // Both stores of saved levels: what the settings hold and what this panel wrote.
        for (const Json& levels : {logging::logger_panel_saved_levels(_general_settings()),
                                   logging::read_logger_prefs(prefs_path_).value("saved_levels", Json::object())}) {
            // A value of another type is passed over; an array, for example, would yield its
            // indexes as logger names.
            if (!levels.is_object()) continue;
            for (const auto& entry : levels.items()) logging::get_logger(entry.key()).set_level(logging::Level::NOTSET);
        }
        // When the empty record cannot be written, the file is deleted instead, so the old levels
        // do not come back at the next start. The error code overload keeps a failed deletion from
        // throwing.
        if (!logging::write_logger_prefs(prefs_path_, Json{{"saved_levels", Json::object()}})) {
            std::error_code ignored;
            std::filesystem::remove(prefs_path_, ignored);
        }
        panel_logger().info("LoggerPanel: restored defaults and cleared saved preferences");
        // Rebuilds the list and shows the selected logger's level as it is after the reset.
        _refresh();
    } catch (const std::exception&) {
        dialogs_->inform(this, QStringLiteral("Restore defaults"), QStringLiteral("Failed to restore defaults."));
    }
}

// Copies the levels held by the settings into the preferences file. Levels changed only in the
// running program are not part of it.
void LoggerPanel::_on_export() {
    if (settings_ == nullptr) {
        dialogs_->inform(this, QStringLiteral("Export prefs"),
                         QStringLiteral("Settings manager not available; cannot export."));
        return;
    }
    try {
        // The double braces build an object with the one key "saved_levels", not an array of two
        // values.
        const Json exported{{"saved_levels", logging::logger_panel_saved_levels(_general_settings())}};
        if (!logging::write_logger_prefs(prefs_path_, exported)) {
            dialogs_->inform(this, QStringLiteral("Export prefs"),
                             QStringLiteral("Failed to export logger preferences."));
            return;
        }
        const std::string text = fmt::format("Exported logger prefs to {}", prefs_path_.string());
        // The same text serves the status line, the log and the dialog, so the path is shown
        // whichever of them is used.
        _report(text, text, QStringLiteral("Export prefs"), text);
    } catch (const std::exception&) {
        dialogs_->inform(this, QStringLiteral("Export prefs"), QStringLiteral("Failed to export logger preferences."));
    }
}

}  // namespace rts
