/*
 * Shows a background read's progress by polling it with a timer, and reports a dismissal by the
 * operator at most once. follow() starts the polling; it ends through finish(), called by the
 * owner, or through reject(), reached from Cancel and from closing the dialog. Both set finished_,
 * stop the timer and drop the read pointer before the dialog is hidden.
 */
#include "gui/analysis/loading_dialog.hpp"

#include "gui/analysis/background_read.hpp"
#include "utils/input_file.hpp"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace rts {

namespace {

QLabel* label_of_size(const QString& text, int point_size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(point_size);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

LoadingDialog::LoadingDialog(QWidget* window, const Texts& texts) : QDialog(window) {
    setWindowTitle(texts.title);
    setFixedSize(texts.width_px, texts.height_px);
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    headline_label_ = label_of_size(texts.headline, texts.headline_point_size, this);
    detail_label_ = label_of_size(texts.detail, texts.detail_point_size, this);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setFixedWidth(PROGRESS_BAR_WIDTH_PX);
    progress_bar_->setRange(0, PROGRESS_STEPS);
    progress_bar_->setValue(0);
    progress_bar_->setFormat(QString());
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel_button_, &QPushButton::clicked, this, &LoadingDialog::reject);

    auto* bar_row = new QHBoxLayout;
    bar_row->addStretch(1);
    bar_row->addWidget(progress_bar_);
    bar_row->addWidget(cancel_button_);
    bar_row->addStretch(1);
    layout->addWidget(headline_label_);
    layout->addWidget(detail_label_);
    layout->addLayout(bar_row);

    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(PROGRESS_POLL_MS);
    connect(poll_timer_, &QTimer::timeout, this, &LoadingDialog::_show_progress);
}

void LoadingDialog::follow(const BackgroundRead& read) {
    read_ = &read;
    _show_progress();
    poll_timer_->start();
}

// A fraction of 0.2564 becomes step 256 of 1000. While the total is 0 the bar moves but its text
// is left as it was, blank from the constructor.
void LoadingDialog::_show_progress() {
    if (read_ == nullptr) return;
    const std::uint64_t total = read_->total_bytes();
    const double fraction = read_->fraction();
    progress_bar_->setValue(static_cast<int>(std::lround(fraction * PROGRESS_STEPS)));
    if (total > 0) {
        progress_bar_->setFormat(
            QString::fromStdString(byte_size_text(read_->bytes_read()) + " of " + byte_size_text(total)));
    }
}

void LoadingDialog::set_headline(const QString& text) {
    headline_label_->setText(text);
    // setText() only schedules a paint; repaint() draws at once, so the text shows even while the
    // caller keeps the event loop busy.
    headline_label_->repaint();
}

void LoadingDialog::set_detail(const QString& text) {
    detail_label_->setText(text);
    detail_label_->repaint();
}

void LoadingDialog::finish() {
    finished_ = true;
    poll_timer_->stop();
    read_ = nullptr;
    // The base version is called directly, since the override would return at once on finished_
    // and leave the dialog open.
    QDialog::reject();
}

void LoadingDialog::reject() {
    if (finished_) return;
    finished_ = true;
    poll_timer_->stop();
    read_ = nullptr;
    QDialog::reject();
    // Comes last because the handler may close the window that owns this dialog; no member is
    // touched after it.
    if (cancel_handler_) cancel_handler_();
}

void LoadingDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* window = parentWidget()) {
        const QRect area = window->frameGeometry();
        // A frame centred on x = 699 and a dialog 350 px wide (centre 174) give a left edge of
        // 525.
        move(area.center() - rect().center());
    }
}

}  // namespace rts
