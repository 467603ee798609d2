/*
 * Asks for two whole-number radar limits in a modal dialog and hands them back only when both pass
 * the checks. The constructor fills the fields with the current values; OK runs _on_ok(), which
 * parses, checks and stores, while Cancel runs reject(), which empties both results. Once the
 * dialog has closed, radar_limits_to_apply() compares the two results with the current limits and
 * tells whether anything has to change.
 */
#include "gui/main_window/radar_config_window.hpp"

#include "gui/support/dialog_provider.hpp"
#include "utils/number_text.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

namespace rts {

RadarConfigWindow::RadarConfigWindow(QWidget* parent, int current_scan_limit, int current_max_range,
                                     std::shared_ptr<DialogProvider> dialogs)
    : QDialog(parent), dialogs_(dialogs_or_default(std::move(dialogs))) {
    setWindowTitle(QStringLiteral("Radar Configuration"));
    setModal(true);
    setFixedSize(WIDTH_PX, HEIGHT_PX);

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QGridLayout();
    scan_limit_field_ = new QLineEdit(QString::number(current_scan_limit), this);
    max_range_field_ = new QLineEdit(QString::number(current_max_range), this);
    auto* scan_label = new QLabel(QStringLiteral("Scan Sector Limit (°): ±"), this);
    auto* range_label = new QLabel(QStringLiteral("Max Range (NM):"), this);
    scan_label->setBuddy(scan_limit_field_);
    range_label->setBuddy(max_range_field_);
    fields->addWidget(scan_label, 0, 0);
    fields->addWidget(scan_limit_field_, 0, 1);
    fields->addWidget(range_label, 1, 0);
    fields->addWidget(max_range_field_, 1, 1);
    layout->addLayout(fields);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    ok_button_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Return pressed in either field then counts as OK.
    ok_button_->setDefault(true);
    buttons->addWidget(ok_button_);
    buttons->addWidget(cancel_button_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QObject::connect(ok_button_, &QPushButton::clicked, this, [this] { _on_ok(); });
    // Escape and the window's close button also reach reject() through QDialog, so each way of
    // leaving without OK empties the results.
    QObject::connect(cancel_button_, &QPushButton::clicked, this, [this] { reject(); });

    scan_limit_field_->setFocus();
    scan_limit_field_->selectAll();
}

// A failed check shows its message and returns without accept(), so the dialog stays open with the
// typed text for correction.
void RadarConfigWindow::_on_ok() {
    int scan_limit = 0;
    int max_range = 0;
    if (!parse_whole_number(scan_limit_field_->text().toStdString(), scan_limit) ||
        !parse_whole_number(max_range_field_->text().toStdString(), max_range)) {
        dialogs_->error(this, QStringLiteral("Invalid Input"),
                        QStringLiteral("Please enter valid numbers for both fields."));
        return;
    }
    // Both bounds are allowed: 1 and 180 pass, 0 and 181 do not.
    if (scan_limit < MIN_SCAN_LIMIT_DEG || scan_limit > MAX_SCAN_LIMIT_DEG) {
        dialogs_->error(this, QStringLiteral("Invalid Value"),
                        QStringLiteral("Scan Sector Limit must be between 1 and 180."));
        return;
    }
    if (max_range <= 0) {
        dialogs_->error(this, QStringLiteral("Invalid Value"), QStringLiteral("Max Range must be a positive number."));
        return;
    }
    // Stored together after the last check and before accept() ends exec(), so a caller cannot
    // find only one of them set.
    scan_limit_ = scan_limit;
    max_range_ = max_range;
    accept();
}

void RadarConfigWindow::reject() {
    // Drops what an earlier OK left behind if the same dialog is run again.
    scan_limit_.reset();
    max_range_.reset();
    QDialog::reject();
}

std::optional<RadarLimits> radar_limits_to_apply(RadarLimits current, std::optional<int> scan_limit,
                                                 std::optional<int> max_range) {
    if (!scan_limit || !max_range) return std::nullopt;
    const RadarLimits chosen{*scan_limit, *max_range};
    // With current limits {60, 80}, results 60 and 100 give {60, 100}, while 60 and 80 give
    // nothing.
    if (chosen == current) return std::nullopt;
    return chosen;
}

}  // namespace rts
