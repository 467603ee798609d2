/*
 * Shows the history kept by the router as a table of text rows, and lets the operator empty it or
 * change its settings. The table holds no state of its own: refresh reads the whole history again
 * and rebuilds the rows, and clearing empties the router first and then refreshes. The settings
 * dialog receives the same router, so its changes act on the history listed here.
 */
#include "gui/diagnostics/sfp_history_tab.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/raw_history_rows.hpp"
#include "gui/diagnostics/inspector_table.hpp"
#include "gui/diagnostics/sfp_history_settings_dialog.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace rts {

namespace {

// The order of the columns must match the order of the values that refresh passes to add_row.
constexpr std::array<TableColumn, 4> HISTORY_COLUMNS = {{
    {"Time", 120, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"Flow", 80, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"TID", 60, Qt::AlignLeft | Qt::AlignVCenter, false},
    {"Size", 80, Qt::AlignLeft | Qt::AlignVCenter, true},
}};

}  // namespace

SfpHistoryTab::SfpHistoryTab(std::shared_ptr<DebugPayloadRouter> router, std::shared_ptr<ConfigManager> settings,
                             std::shared_ptr<DialogProvider> dialogs, QWidget* parent)
    : QWidget(parent), router_(std::move(router)), settings_(std::move(settings)), dialogs_(std::move(dialogs)) {
    auto* column = new QVBoxLayout(this);
    table_ = new InspectorTable(HISTORY_COLUMNS, ROWS, this);
    column->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout();
    clear_button_ = new QPushButton(QStringLiteral("Clear"), this);
    settings_button_ = new QPushButton(QStringLiteral("Settings"), this);
    buttons->addWidget(clear_button_);
    buttons->addWidget(settings_button_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(clear_button_, &QPushButton::clicked, this, [this] { _on_clear(); });
    connect(settings_button_, &QPushButton::clicked, this, [this] { _open_settings(); });
}

void SfpHistoryTab::refresh() {
    if (!router_) return;
    try {
        // The rows are complete before the table is cleared, so an exception while reading or
        // converting the history leaves the old rows in place.
        const auto rows = raw_history_rows_newest_first(router_->get_history());
        table_->clear();
        for (const RawHistoryRow& row : rows) table_->add_row({row.time, row.flow, row.tid, row.size});
    } catch (const std::exception&) {
        // The list stays as it was; the next datagram refreshes it again.
    }
}

void SfpHistoryTab::_on_clear() {
    // The router is emptied before the refresh; the other way round the old rows would be listed
    // again.
    if (router_) router_->clear_history();
    refresh();
}

SfpHistorySettingsDialog* SfpHistoryTab::_open_settings() {
    auto* dialog = new SfpHistorySettingsDialog(window(), router_, settings_, dialogs_);
    // show() returns at once, so the caller gets the pointer while the dialog is open. Closing
    // deletes the dialog, and the pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    return dialog;
}

}  // namespace rts
