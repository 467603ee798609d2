#pragma once

// The read-only monospaced text area of the packet inspector's tabs, asking for a height of a
// given number of lines so that the tabs keep their proportions when the window is resized.

#include <QPlainTextEdit>

namespace rts {

class FixedLinesTextView : public QPlainTextEdit {
public:
    static constexpr int FONT_POINTS = 9;

    FixedLinesTextView(int lines, bool wrap, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    int lines() const { return lines_; }

private:
    int lines_;
};

}  // namespace rts
