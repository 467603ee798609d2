/*
 * Shows a message in a label beside a Dismiss button. The button and outside callers close the
 * strip by the same route, which empties the label before hiding it, so the text read back after a
 * dismissal is empty.
 */
#include "gui/main_window/simulation_controls_notice.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace rts {

namespace {

constexpr int BUTTON_GAP_PX = 6;
constexpr const char* NOTICE_STYLE =
    "QLabel { background-color: #fff3cd; color: #6a4b00; border: 1px solid #6a4b00;"
    " padding: 2px 6px 2px 6px; }";

}  // namespace

NoticeStrip::NoticeStrip(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(BUTTON_GAP_PX);

    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->setStyleSheet(QString::fromLatin1(NOTICE_STYLE));
    // Messages appear literally; without this, the label's automatic format detection would render
    // text that looks like HTML as rich text.
    label_->setTextFormat(Qt::PlainText);
    layout->addWidget(label_, 1);

    dismiss_button_ = new QPushButton(QStringLiteral("Dismiss"), this);
    layout->addWidget(dismiss_button_);
    QObject::connect(dismiss_button_, &QPushButton::clicked, this, [this] { hide_notice(); });

    hide();
}

void NoticeStrip::show_notice(const QString& message) {
    label_->setText(message);
    show();
}

void NoticeStrip::hide_notice() {
    label_->clear();
    hide();
}

QString NoticeStrip::notice_text() const {
    return label_->text();
}

}  // namespace rts
