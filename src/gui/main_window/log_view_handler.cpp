/*
 * Collects log records from the calling threads and writes them to the text area in batches.
 * handle() only appends to a buffer under the mutex; flush_pending() takes the whole buffer and
 * then formats and inserts it on the thread that created the handler, as Qt widgets require. The
 * same pass trims the oldest blocks beyond the limit and sets the scroll position. After close()
 * nothing more is buffered.
 */
#include "gui/main_window/log_view_handler.hpp"

#include <QColor>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <utility>

namespace rts::logging {

namespace {

// The view's own failures go to standard output: the log is what failed.
void print_line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Compares the lower edge of the visible page with the whole scrollable height. With a range of 0
// to 100 and a page step of 20, value 98 gives 118/120 = 0.983 and counts as the end; 97 gives
// 0.975 and does not.
bool end_visible(const QScrollBar& bar) {
    const double whole = static_cast<double>(bar.maximum() - bar.minimum() + bar.pageStep());
    if (whole <= 0.0) return true;
    const double lower_edge = static_cast<double>(bar.value() - bar.minimum() + bar.pageStep());
    return lower_edge / whole >= LogViewHandler::END_VISIBLE_FRACTION;
}

// Lines the view's scroll bar counts for the first `blocks` blocks (a wrapped block counts each of
// its lines).
int scroll_lines_of_first_blocks(const QTextDocument& document, int blocks) {
    int lines = 0;
    QTextBlock block = document.begin();
    for (int i = 0; i < blocks && block.isValid(); ++i, block = block.next()) {
        // Each block counts for at least one line, even when its layout reports none.
        lines += block.lineCount() > 0 ? block.lineCount() : 1;
    }
    return lines;
}

}  // namespace

LogViewHandler::LogViewHandler(QPlainTextEdit* text_area, const LoggingConfig& config, const LogFormatter& formatter,
                               int max_lines)
    : text_area_(text_area), gui_thread_(QThread::currentThread()), formatter_(formatter), max_lines_(max_lines) {
    for (const auto& [level, colour_name] : config.colors) {
        const QColor colour(QString::fromStdString(colour_name));
        // A level skipped here gets the default format from style_for.
        if (!colour.isValid()) continue;
        QTextCharFormat style;
        style.setForeground(colour);
        styles_[level] = style;
    }
    if (text_area_) text_area_->document()->setUndoRedoEnabled(false);
}

void LogViewHandler::handle(const std::shared_ptr<const LogRecord>& record) {
    // The lock is taken inside the try too, so a standard exception from locking or from growing
    // the buffer is printed and does not reach the code that logs.
    try {
        std::lock_guard lock(mutex_);
        if (closed_ || !text_area_) return;
        pending_.push_back(record);
    } catch (const std::exception& error) {
        print_line(fmt::format("Error buffering a record for the log view: {}", error.what()));
    }
}

void LogViewHandler::flush_pending() {
    std::vector<std::shared_ptr<const LogRecord>> records;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return;
        // Tested before the thread, so records for a destroyed view are discarded from whichever
        // thread flushes and do not pile up.
        if (!text_area_) {
            pending_.clear();
            return;
        }
        if (QThread::currentThread() != gui_thread_) return;
        // Swapping empties the buffer in one short step, so other threads can go on logging while
        // the batch is written without the lock.
        records.swap(pending_);
    }
    try {
        QPlainTextEdit& view = *text_area_;
        QScrollBar& bar = *view.verticalScrollBar();
        // Measured before inserting, because new lines raise the bar's maximum and the end would
        // no longer seem in sight.
        const bool follow_end = end_visible(bar);
        const int old_value = bar.value();

        QTextDocument& document = *view.document();
        QTextCursor cursor(&document);
        // Groups the insertions and the trimming into one edit, so the document is not laid out
        // anew for each line.
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        bool first_line = document.isEmpty();
        for (const auto& record : records) {
            // Each line starts a block of its own, so the document holds no empty last line.
            if (!first_line) cursor.insertBlock();
            first_line = false;
            cursor.insertText(QString::fromStdString(formatter_.format(*record)), style_for(level_name(record->level)));
        }
        int removed_lines = 0;
        // With a limit of 1000, 995 blocks plus 10 new ones give an excess of 5. The selection
        // then runs from the start to the beginning of the sixth block.
        const int excess = document.blockCount() - max_lines_;
        if (excess > 0) {
            // Must be counted before the removal, while the blocks still exist.
            removed_lines = scroll_lines_of_first_blocks(document, excess);
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();

        if (follow_end) {
            bar.setValue(bar.maximum());
        } else {
            // Whoever scrolled up keeps the lines they were reading in front of them.
            bar.setValue(old_value - removed_lines);
        }
    } catch (const std::exception& error) {
        print_line(fmt::format("Error writing to the log view: {}", error.what()));
    }
}

void LogViewHandler::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
}

std::size_t LogViewHandler::pending_count() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

QTextCharFormat LogViewHandler::style_for(const std::string& level_name) const {
    const auto found = styles_.find(level_name);
    return found != styles_.end() ? found->second : QTextCharFormat();
}

void add_log_view_handler(QPlainTextEdit* text_area, const LoggingConfig& config) {
    std::shared_ptr<BufferedLogHandler> view;
    if (text_area != nullptr) view = std::make_shared<LogViewHandler>(text_area, config);
    add_log_view_handler(std::move(view), config);
}

}  // namespace rts::logging
