/*
 * Writes log records to standard error directly in the thread that logs them, through a handler
 * attached to the root logger, and makes received text fit for a log line.
 */
#include "radar_emulator/emulator_logger.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace rts::emulator {

namespace {

class StderrHandler final : public logging::Handler {
public:
    StderrHandler() : formatter_(LOGGING_CONFIG.format, LOGGING_CONFIG.date_format) {}

    void handle(const std::shared_ptr<const logging::LogRecord>& record) override {
        if (record->level < level()) return;
        const std::string line = formatter_.format(*record);
        // The line is formatted before the lock is taken; the lock keeps text and newline together
        // when several threads log.
        std::lock_guard lock(mutex_);
        std::fputs(line.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    logging::LogFormatter formatter_;
    std::mutex mutex_;
};

}  // namespace

logging::Logger& emulator_logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.tools.radar_emulator");
    return instance;
}

std::string loggable(std::string_view text, std::size_t max_chars) {
    std::string result;
    result.reserve(std::min(text.size(), max_chars) + 3);
    // Bytes from 0x80 up pass unchanged. With a limit of 200, a text of 201 bytes becomes 200 and
    // "...".
    for (const char c : text.substr(0, max_chars)) {
        const auto byte = static_cast<unsigned char>(c);
        result.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
    if (text.size() > max_chars) result += "...";
    return result;
}

// Call it once: each call adds another handler.
void install_stderr_logging(logging::Level level) {
    auto handler = std::make_shared<StderrHandler>();
    handler->set_level(level);
    logging::root_logger().set_level(level);
    logging::root_logger().add_handler(std::move(handler));
}

}  // namespace rts::emulator
