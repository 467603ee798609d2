/*
 * Turns applied target states into CSV rows and writes them straight to a file descriptor, with no
 * buffer in between. A log is obtained through open(), which puts the header in first; header and
 * rows share one append path, and its first failure silences the log for good.
 */
#include "radar_emulator/applied_state_log.hpp"

#include "radar_emulator/emulated_target.hpp"
#include "radar_emulator/emulator_logger.hpp"
#include "utils/csv_format.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rts::emulator {

const std::vector<std::string>& AppliedStateLog::columns() {
    static const std::vector<std::string> names = {"timestamp", "target_id", "x_ft", "y_ft", "z_ft"};
    return names;
}

AppliedStateLog::AppliedStateLog(std::string path, int fd, double clock_origin_s)
    : path_(std::move(path)), file_(std::make_unique<FileDescriptor>(fd)), clock_origin_s_(clock_origin_s) {}

std::optional<AppliedStateLog> AppliedStateLog::open(const std::string& path, double clock_origin_s) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        emulator_logger().error("Cannot open the applied log: {}.", describe_file_error(errno, "create", path));
        return std::nullopt;
    }
    AppliedStateLog log(path, fd, clock_origin_s);
    // A failed header write does not make open() fail: the caller gets a log whose failed() is
    // already true.
    log.append(csv_header_row(columns()));
    return log;
}

std::string AppliedStateLog::format_row(const AppliedTargetState& state, double clock_origin_s) {
    // With an origin of 1000 s, a state applied at 2.5 s is stamped 1002.5.
    return csv_row({clock_origin_s + state.applied_s, state.target_id, state.x_m / FT_TO_M, state.y_m / FT_TO_M,
                    state.z_m / FT_TO_M});
}

void AppliedStateLog::write(const AppliedTargetState& state) {
    append(format_row(state, clock_origin_s_));
}

void AppliedStateLog::append(const std::string& text) {
    // `file_` is null in a log that has been moved from.
    if (failed_ || !file_) return;
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text, so the loop goes on from the first byte not yet
        // written.
        const ::ssize_t result = ::write(file_->get(), text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            // Rows written after a gap would tell a false story of what the radar held; stop here.
            failed_ = true;
            // A result of 0 sets no errno, so EIO stands in for it.
            emulator_logger().error("Writing the applied log failed, no more rows are written: {}.",
                                    describe_file_error(result < 0 ? errno : EIO, "write", path_));
            return;
        }
        written += static_cast<std::size_t>(result);
    }
}

}  // namespace rts::emulator
