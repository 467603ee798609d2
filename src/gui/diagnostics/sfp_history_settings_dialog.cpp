/*
 * Fills a small form with the router's present history size and persist flag and with the
 * effective level of the router's logger, and writes the choices back on Save. The constructor
 * only reads; _on_save checks the size before it changes anything, so a refused entry leaves
 * router, logger and settings as they were. After the check the router is updated first, then,
 * with settings present, the logger level and the stored sections, and at last the dialog is
 * accepted.
 */
#include "gui/diagnostics/sfp_history_settings_dialog.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/raw_packet_history.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"
#include "utils/number_text.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// The order here is the order of the entries in the level box.
constexpr std::array<logging::Level, 6> LEVELS = {logging::Level::NOTSET, logging::Level::DEBUG,
                                                  logging::Level::INFO,   logging::Level::WARNING,
                                                  logging::Level::ERROR,  logging::Level::CRITICAL};
constexpr const char* INVALID_VALUE_TITLE = "Invalid value";

// Returns a copy of the member, or an empty object when the parent is no object, the key is absent
// or its value has another type. Callers can therefore assign keys to the result even if the
// stored settings hold, say, a string or null there.
Json object_member(const Json& object, const char* key) {
    if (!object.is_object()) return Json::object();
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : Json::object();
}

}  // namespace

SfpHistorySettingsDialog::SfpHistorySettingsDialog(QWidget* parent, std::shared_ptr<DebugPayloadRouter> router,
                                                   std::shared_ptr<ConfigManager> settings,
                                                   std::shared_ptr<DialogProvider> dialogs)
    : QDialog(parent), router_(std::move(router)), settings_(std::move(settings)), dialogs_(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("History Settings"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout();

    const std::size_t size = router_ ? router_->history_size() : RAW_HISTORY_DEFAULT_SIZE;
    size_field_ = new QLineEdit(QString::number(size), this);
    form->addRow(QStringLiteral("History size (entries):"), size_field_);

    persist_box_ = new QCheckBox(QStringLiteral("Persist raw packets to Temp/"), this);
    persist_box_->setChecked(router_ && router_->persist());
    form->addRow(persist_box_);

    level_choice_ = new QComboBox(this);
    for (const logging::Level level : LEVELS)
        level_choice_->addItem(QString::fromStdString(logging::level_name(level)));
    QString current = QStringLiteral("INFO");
    try {
        current = QString::fromStdString(logging::level_name(logging::get_logger(ROUTER_LOGGER).effective_level()));
    } catch (const std::exception&) {
        // INFO stays.
    }
    // findText gives -1 when the level's name is not in the list; the box then falls back to INFO
    // instead of showing no choice.
    const int index = level_choice_->findText(current);
    level_choice_->setCurrentIndex(index >= 0 ? index : level_choice_->findText(QStringLiteral("INFO")));
    form->addRow(QStringLiteral("Payload Router logger level:"), level_choice_);
    column->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    save_button_ = new QPushButton(QStringLiteral("Save"), this);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the size field
    // would press Save without this.
    save_button_->setAutoDefault(false);
    cancel_button_->setAutoDefault(false);
    buttons->addWidget(save_button_);
    buttons->addWidget(cancel_button_);
    column->addLayout(buttons);

    connect(save_button_, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
}

void SfpHistorySettingsDialog::_on_save() {
    int size = 0;
    if (!parse_whole_number(size_field_->text().toStdString(), size)) {
        dialogs_->error(this, QString::fromLatin1(INVALID_VALUE_TITLE),
                        QStringLiteral("Please enter a positive integer for history size."));
        return;
    }
    // A text that parses can still be zero or negative. Stopping it here also keeps the cast to
    // std::size_t below sound, since -1 would turn into an enormous count.
    if (size <= 0) {
        dialogs_->error(this, QString::fromLatin1(INVALID_VALUE_TITLE),
                        QStringLiteral("History size must be positive."));
        return;
    }
    const bool persist = persist_box_->isChecked();
    if (router_) {
        router_->set_history_size(static_cast<std::size_t>(size));
        router_->set_persist(persist);
    }
    if (settings_) {
        const std::string level_text = level_choice_->currentText().toStdString();
        const Json general = settings_->get_general_settings();
        // Both sections start from their stored content, so keys that this dialog does not know
        // are handed back unchanged beside the new ones.
        Json sfp_debug = object_member(general, "sfp_debug");
        sfp_debug["history_size"] = size;
        sfp_debug["persist_raw"] = persist;
        Json logger_panel = object_member(general, "logger_panel");
        Json saved_levels = object_member(logger_panel, "saved_levels");
        // The level is filed under the logger's name, which leaves the saved levels of other
        // loggers alone.
        saved_levels[ROUTER_LOGGER] = level_text;
        logger_panel["saved_levels"] = std::move(saved_levels);
        // A text that names no level leaves the logger unchanged.
        if (const auto level = logging::level_from_name(level_text))
            logging::get_logger(ROUTER_LOGGER).set_level(*level);
        // The nested braces form a JSON object with two members, because each inner pair starts
        // with a string.
        settings_->save_general_settings(
            Json{{"sfp_debug", std::move(sfp_debug)}, {"logger_panel", std::move(logger_panel)}});
    }
    accept();
}

}  // namespace rts
