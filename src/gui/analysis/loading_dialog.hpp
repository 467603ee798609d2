#pragma once

// The dialog a window shows while its files are read on a worker thread: a title, a large label,
// a smaller label that names the current step, a progress bar of the bytes read out of the files'
// size, and Cancel. Attached to the window (window-modal, centred on it): the window below stays
// responsive, the operator cannot act on it half-loaded.

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace rts {

class BackgroundRead;

class LoadingDialog : public QDialog {
public:
    static constexpr int PROGRESS_BAR_WIDTH_PX = 300;
    static constexpr int PROGRESS_POLL_MS = 50;
    static constexpr int PROGRESS_STEPS = 1000;

    struct Texts {
        QString title;
        int width_px;
        int height_px;
        QString headline;
        int headline_point_size;
        QString detail;
        int detail_point_size;
    };

    LoadingDialog(QWidget* window, const Texts& texts);

    // Shows the read's progress until it ends; the read must outlive this dialog.
    void follow(const BackgroundRead& read);
    // Called once when the operator presses Cancel or closes the dialog; not when the window
    // closes it with finish().
    void set_cancel_handler(std::function<void()> handler) { cancel_handler_ = std::move(handler); }
    // Closes the dialog without calling the cancel handler.
    void finish();

    void set_headline(const QString& text);
    void set_detail(const QString& text);

    QLabel* headline_label() const { return headline_label_; }
    QLabel* detail_label() const { return detail_label_; }
    QProgressBar* progress_bar() const { return progress_bar_; }
    QPushButton* cancel_button() const { return cancel_button_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _show_progress();

    const BackgroundRead* read_ = nullptr;
    std::function<void()> cancel_handler_;
    bool finished_ = false;
    QLabel* headline_label_ = nullptr;
    QLabel* detail_label_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QTimer* poll_timer_ = nullptr;
};

}  // namespace rts
