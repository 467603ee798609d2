/*
 * Replaces files through a synced temporary file and a rename, and reads whole files into strings.
 * A replacement goes from temporary_path_for through write_file_synced to rename_over; the sync
 * must precede the rename, or a crash could leave the target's name on incomplete data. Failing
 * calls return false with a reason in the caller's string.
 */
#include "utils/atomic_file.hpp"

#include "utils/file_descriptor.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rts {

namespace {

// After a rename the directory entry itself must reach the disk, or a crash can bring back the old
// name. Best effort: some file systems refuse fsync on a folder.
void sync_directory(const std::filesystem::path& file) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is dropped because the rename has already taken effect and cannot be undone here.
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

// For a target "data/a.json" this gives "data/.a.json.tmp". The name is the same on each call, so
// two writers of one target must not overlap.
std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".tmp");
}

bool write_file_synced(const std::filesystem::path& temporary, std::string_view content, std::string& error) {
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        error = describe_file_error(errno, "open for writing", temporary);
        return false;
    }
    const char* data = content.data();
    std::size_t left = content.size();
    // A write may accept fewer bytes than asked, so the loop advances by what was taken: of 10
    // bytes with 4 written, 6 stay for the next round. Empty content skips the loop and leaves an
    // empty file.
    while (left > 0) {
        const ssize_t written = ::write(file.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = describe_file_error(errno, "write", temporary);
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(file.get()) != 0) {
        error = describe_file_error(errno, "sync", temporary);
        return false;
    }
    // Closing explicitly lets an error reported only at close still fail the write.
    if (file.close_now() != 0) {
        error = describe_file_error(errno, "close", temporary);
        return false;
    }
    return true;
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = fmt::format("cannot rename '{}' to '{}': {}", from.string(), to.string(),
                            std::system_category().message(errno));
        return false;
    }
    sync_directory(to);
    return true;
}

bool write_file_atomically(const std::filesystem::path& target, std::string_view content, std::string& error) {
    const auto temporary = temporary_path_for(target);
    // The short circuit keeps a failed write from ever reaching the rename, so the target is
    // untouched.
    if (!write_file_synced(temporary, content, error) || !rename_over(temporary, target, error)) {
        remove_file_quietly(temporary);
        return false;
    }
    return true;
}

bool read_text_file(const std::filesystem::path& path, std::string& content, std::string& error) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        error = describe_file_error(errno, "open", path);
        return false;
    }
    std::string result;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = describe_file_error(errno, "read", path);
            return false;
        }
        // Zero bytes mean the end of the file; a short read does not, so the loop goes on until
        // then.
        if (got == 0) break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    // The caller's string is assigned only here, so a failed read leaves its earlier content
    // intact.
    content = std::move(result);
    return true;
}

void remove_file_quietly(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

}  // namespace rts
