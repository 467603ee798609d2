#pragma once

#include "utils/logger.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rts::testing {

// Collects what the process writes to its standard output while alive (C and C++ streams alike).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Stops capturing (if still on) and returns everything captured.
    std::string finish();

private:
    int saved_fd_ = -1;
    std::string path_;
    bool finished_ = false;
    std::string captured_;
};

struct CapturedRecord {
    logging::Level level;
    std::string logger_name;
    std::string message;
};

// A handler on a logger (the root by default) that keeps every record it sees, formatted at once.
class LogCapture {
public:
    explicit LogCapture(logging::Logger& logger = logging::root_logger());
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const;
    // True when a record at `level` contains `text`.
    bool contains(logging::Level level, const std::string& text) const;

private:
    class Sink;
    logging::Logger& logger_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace rts::testing
