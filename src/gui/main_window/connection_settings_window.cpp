/*
 * Shows a modal form with one settings panel for the target link and one for the LRU link, both
 * loaded from the same mapping. Saving reads the panels back, builds a JSON block for each section
 * and hands the new mapping to the save callback. The dialog closes as accepted when the callback
 * returns true; after an input error, a refusal or a caught exception it stays open with the
 * entries in place.
 */
#include "gui/main_window/connection_settings_window.hpp"

#include "gui/main_window/link_form_values.hpp"
#include "gui/main_window/link_settings_panel.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/logger.hpp"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <string>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// The key is used both to read the section from the loaded mapping and to write it to the saved
// one, so the two cannot drift apart. The title captions the group box and prefixes error
// messages.
struct LinkSection {
    const char* key;
    const char* title;
};
constexpr LinkSection TARGET_SECTION{"target", "Target Connection"};
constexpr LinkSection LRU_SECTION{"lru", "LRU Connection"};

// Falls back to a static null value when the config is not an object or lacks the key. Otherwise
// the reference points into config and lives no longer than it does.
const Json& block_of(const Json& config, const char* key) {
    static const Json none;
    if (!config.is_object()) return none;
    const auto found = config.find(key);
    return found != config.end() ? *found : none;
}

logging::Logger& window_logger() {
    return logging::get_logger("target_simulator.gui.connection_settings");
}

}  // namespace

ConnectionSettingsWindow::ConnectionSettingsWindow(QWidget* main_window, const Json& connection_config,
                                                   SaveHandler on_save, std::shared_ptr<DialogProvider> dialogs,
                                                   LinkConnectionTest connection_test)
    : QDialog(main_window), on_save_(std::move(on_save)), dialogs_(dialogs_or_default(std::move(dialogs))) {
    setWindowTitle(QStringLiteral("Connection Settings"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    // Capturing by reference is enough because the lambda is called within the constructor alone.
    // Both panels share one dialog provider and receive the same connection test.
    const auto add_section = [&](const LinkSection& section) {
        auto* frame = new QGroupBox(QString::fromLatin1(section.title), this);
        auto* frame_layout = new QVBoxLayout(frame);
        auto* panel = new LinkSettingsPanel(dialogs_, connection_test, frame);
        frame_layout->addWidget(panel);
        layout->addWidget(frame);
        return panel;
    };
    target_panel_ = add_section(TARGET_SECTION);
    lru_panel_ = add_section(LRU_SECTION);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(separator);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_button_ = new QPushButton(QStringLiteral("Save"), this);
    // Enter anywhere but on another button saves; Escape cancels (QDialog's own).
    save_button_->setDefault(true);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(save_button_);
    layout->addLayout(buttons);

    QObject::connect(save_button_, &QPushButton::clicked, this, [this] { _on_save(); });
    QObject::connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);

    // Filled before adjustSize(), so the size fixed below is measured on the form with its values
    // loaded.
    _load_fields(connection_config);
    target_panel_->type_combobox()->setFocus();

    // Not resizable: the size it asks for, no more and no less.
    adjustSize();
    // Freezes the size adjustSize() has just set; the placement that follows needs this final
    // width and height to centre the dialog.
    setFixedSize(size());
    _place_over(main_window);
}

void ConnectionSettingsWindow::_load_fields(const Json& connection_config) {
    target_panel_->set_values(read_link_form(block_of(connection_config, TARGET_SECTION.key)));
    lru_panel_->set_values(read_link_form(block_of(connection_config, LRU_SECTION.key)));
}

// Centres the dialog on the main window: with x = 100 and width 1000, a dialog 400 wide is moved
// to x = 100 + 500 - 200 = 400. Without a main window the position is left alone.
void ConnectionSettingsWindow::_place_over(const QWidget* main_window) {
    if (main_window == nullptr) return;
    const QRect over = main_window->geometry();
    move(over.x() + over.width() / 2 - width() / 2, over.y() + over.height() / 2 - height() / 2);
}

void ConnectionSettingsWindow::_on_save() {
    // Built from an empty object, so the callback receives just the two sections and no other key
    // of the loaded mapping.
    Json new_config = Json::object();
    // The target is checked before the LRU link. The first section with an error ends the save, so
    // one message appears at a time and the callback never sees half a configuration.
    for (const auto& [section, panel] :
         {std::pair{TARGET_SECTION, target_panel_}, std::pair{LRU_SECTION, lru_panel_}}) {
        std::string error;
        const auto values = panel->values(error);
        LinkBlockResult block;
        // An error can come from reading the fields or from building the block; both end up in the
        // same string and are reported alike below.
        if (values) {
            block = build_link_block(*values);
            error = block.error;
        }
        if (!error.empty()) {
            window_logger().warning("Connection settings not saved: {}: {}", section.title, error);
            dialogs_->error(
                this, QStringLiteral("Invalid Input"),
                QStringLiteral("%1: %2").arg(QString::fromLatin1(section.title), QString::fromStdString(error)));
            return;
        }
        new_config[section.key] = std::move(block.block);
    }
    bool accepted = false;
    try {
        // An empty callback counts as a refusal. If the callback throws a std::exception, accepted
        // stays false and the failure is logged without a message box.
        accepted = on_save_ && on_save_(new_config);
    } catch (const std::exception& failure) {
        window_logger().error("Applying the connection settings failed: {}", failure.what());
    }
    if (accepted) accept();
}

}  // namespace rts
