#pragma once

// The --command-log file: one compact JSON object per line for every command carried out,
// flushed line by line so a test or an operator can follow it while the emulator runs.

#include "radar_emulator/command_interpreter.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace rts::emulator {

class CommandLog {
public:
    // Creates or truncates the file; absent (and logged) when it cannot be opened.
    static std::optional<CommandLog> open(const std::string& path);

    // {"t": reception time (s since start), "kind": ..., "text": ...}, plus "executed_t" when the
    // command took effect later than it arrived (held by a latch).
    void write(const ExecutedCommand& command);

    // The line written for `command`, without its line feed.
    static std::string format_line(const ExecutedCommand& command);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit CommandLog(std::FILE* file) : file_(file) {}

    std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace rts::emulator
