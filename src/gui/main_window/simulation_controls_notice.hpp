#pragma once

// The dismissable notice strip at the foot of the simulation panel: one line of text on a pale
// yellow background and a "Dismiss" button that hides the strip. Hidden until a notice is shown.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace rts {

class NoticeStrip : public QWidget {
public:
    explicit NoticeStrip(QWidget* parent = nullptr);

    void show_notice(const QString& message);
    // Empties the text as well, so a later show never flashes an old notice.
    void hide_notice();

    QString notice_text() const;
    QLabel* notice_label() const { return label_; }
    QPushButton* dismiss_button() const { return dismiss_button_; }

private:
    QLabel* label_ = nullptr;
    QPushButton* dismiss_button_ = nullptr;
};

}  // namespace rts
