#pragma once

// A POSIX file descriptor closed on every path out of a function, and the one wording of a failed
// file operation, shared by the readers and writers that work below the stream library.

#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace rts {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // EINTR on close is not retried: the descriptor is gone either way on Linux.
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now so that a failing close (delayed write errors) can be reported.
    int close_now() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// "cannot {action} '{path}': {system message for code}".
std::string describe_file_error(int code, std::string_view action, const std::filesystem::path& path);

}  // namespace rts
