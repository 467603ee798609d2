#pragma once

// The log view's half of the logging system: the processing pass hands each record to the handler
// and then lets it write the batch into the text area, each line in its level's colour. The view
// keeps the newest 1000 lines and follows new lines only when its end was in sight.

#include "config.hpp"
#include "utils/logger.hpp"

#include <QPointer>
#include <QString>
#include <QTextCharFormat>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QPlainTextEdit;
class QThread;

namespace rts::logging {

class LogViewHandler final : public BufferedLogHandler {
public:
    static constexpr int MAX_LINES = 1000;
    // The end counts as visible when the lower edge of the visible area lies this far down.
    static constexpr double END_VISIBLE_FRACTION = 0.98;

    // Create on the text area's (GUI) thread. Colours come from `config.colors` by level name; a
    // level without a usable colour is written in the view's own colour.
    LogViewHandler(QPlainTextEdit* text_area, const LoggingConfig& config,
                   const LogFormatter& formatter = base_formatter(), int max_lines = MAX_LINES);

    // Buffers the record; a view that is gone drops it.
    void handle(const std::shared_ptr<const LogRecord>& record) override;
    // Writes the buffered records. Only on the text area's thread; elsewhere they stay buffered.
    void flush_pending() override;
    // Drops what is buffered and everything handed over later.
    void close() override;

    std::size_t pending_count() const;
    // The style a level's lines are written in.
    QTextCharFormat style_for(const std::string& level_name) const;

private:
    QPointer<QPlainTextEdit> text_area_;
    QThread* gui_thread_ = nullptr;
    std::map<std::string, QTextCharFormat> styles_;
    const LogFormatter& formatter_;
    int max_lines_;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const LogRecord>> pending_;
    bool closed_ = false;
};

// Attaches a LogViewHandler on `text_area` in place of an earlier view, while the logging system
// is active. A null text area attaches nothing and is reported on standard output.
void add_log_view_handler(QPlainTextEdit* text_area, const LoggingConfig& config);

}  // namespace rts::logging
