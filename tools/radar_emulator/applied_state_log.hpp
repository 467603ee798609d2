#pragma once

// The --applied-log file: a CSV row for every target state a command set, with the host's monotonic
// time at which it took effect (the clock of the tool's trail files) and the position received in
// feet in the tool's frame (x North, y West, z up), so that it lines up with a run's simulated
// trail. Each row reaches the file in one write as it is made: a killed emulator leaves whole rows.

#include "radar_emulator/command_interpreter.hpp"
#include "utils/file_descriptor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rts::emulator {

class AppliedStateLog {
public:
    // The header: timestamp, target_id, x_ft, y_ft, z_ft.
    static const std::vector<std::string>& columns();

    // Creates or truncates the file and writes the header; absent (and logged) when the file cannot
    // be created. `clock_origin_s` is the host's monotonic time in seconds at emulator time 0.
    static std::optional<AppliedStateLog> open(const std::string& path, double clock_origin_s);

    // A failed write is logged once; the log then writes nothing more, and the emulator goes on.
    void write(const AppliedTargetState& state);
    bool failed() const { return failed_; }

    // The row written for `state`, CR LF included.
    static std::string format_row(const AppliedTargetState& state, double clock_origin_s);

private:
    AppliedStateLog(std::string path, int fd, double clock_origin_s);
    void append(const std::string& text);

    std::string path_;
    // FileDescriptor cannot move; the log must, to live in an optional.
    std::unique_ptr<FileDescriptor> file_;
    double clock_origin_s_;
    bool failed_ = false;
};

}  // namespace rts::emulator
