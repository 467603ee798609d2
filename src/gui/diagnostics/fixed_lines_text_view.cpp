/*
 * A text view that fixes its font and wrapping at construction and derives its preferred height
 * from a line count.
 */
#include "gui/diagnostics/fixed_lines_text_view.hpp"

#include <QFontDatabase>
#include <QFontMetrics>

namespace rts {

FixedLinesTextView::FixedLinesTextView(int lines, bool wrap, QWidget* parent) : QPlainTextEdit(parent), lines_(lines) {
    setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(FONT_POINTS);
    setFont(font);
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setWordWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
}

// Only the height is replaced. With 10 lines of 14 pixels, a document margin of 4, a frame of 1
// and no contents margins it is 140 + 8 + 2 = 150.
QSize FixedLinesTextView::sizeHint() const {
    const QSize base = QPlainTextEdit::sizeHint();
    const int margins = contentsMargins().top() + contentsMargins().bottom() +
                        static_cast<int>(2 * document()->documentMargin()) + 2 * frameWidth();
    return {base.width(), fontMetrics().lineSpacing() * lines_ + margins};
}

}  // namespace rts
