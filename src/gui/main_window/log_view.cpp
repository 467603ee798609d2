#include "gui/main_window/log_view.hpp"

#include <QFont>

namespace rts {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font(QString::fromLatin1(FONT_FAMILY), FONT_POINT_SIZE);
    // Where Consolas is missing, another fixed-pitch font keeps the columns of the log lines.
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    // The log is written by the program only; an undo history would just grow with it.
    document()->setUndoRedoEnabled(false);
}

}  // namespace rts
