#pragma once

// The "Logs" text area of the main window: read-only, word-wrapped, in a small fixed-pitch font.
// The logging system fills it through a LogViewHandler.

#include <QPlainTextEdit>

namespace rts {

class LogView : public QPlainTextEdit {
public:
    static constexpr const char* FONT_FAMILY = "Consolas";
    static constexpr int FONT_POINT_SIZE = 9;

    explicit LogView(QWidget* parent = nullptr);
};

}  // namespace rts
