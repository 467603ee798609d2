/*
 * Captures standard output and log records for tests. StdoutCapture points the output descriptor
 * at a temporary file until finish(), called by the destructor too, restores it and reads the
 * file. LogCapture keeps a Sink registered with the logger for its own lifetime and answers from
 * copies of its records.
 */
#include "support/output_capture.hpp"

#include "support/temp_dir.hpp"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace rts::testing {

StdoutCapture::StdoutCapture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rts-stdout-XXXXXX").string();
    // mkstemp writes the final name into its argument, so it needs a writable, terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = buffer.data();
    // Text buffered earlier must leave through the old descriptor, or it would end up in the
    // capture.
    std::cout.flush();
    std::fflush(stdout);
    saved_fd_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

StdoutCapture::~StdoutCapture() {
    finish();
}

std::string StdoutCapture::finish() {
    if (!finished_) {
        finished_ = true;
        // Buffered text has to reach the file before the descriptor is switched back.
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_fd_, STDOUT_FILENO);
        close(saved_fd_);
        captured_ = read_file(path_);
        std::remove(path_.c_str());
    }
    return captured_;
}

class LogCapture::Sink final : public logging::Handler {
public:
    void handle(const std::shared_ptr<const logging::LogRecord>& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back({record->level, record->logger_name, record->message()});
    }
    std::vector<CapturedRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

LogCapture::LogCapture(logging::Logger& logger) : logger_(logger), sink_(std::make_shared<Sink>()) {
    logger_.add_handler(sink_);
}

LogCapture::~LogCapture() {
    logger_.remove_handler(sink_);
}

std::vector<CapturedRecord> LogCapture::records() const {
    return sink_->records();
}

// The level must match exactly: a warning holding the text does not satisfy a query for an error.
bool LogCapture::contains(logging::Level level, const std::string& text) const {
    for (const auto& record : records()) {
        if (record.level == level && record.message.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace rts::testing
