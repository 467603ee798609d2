/*
 * Loads files whole into memory under a byte limit and words the reasons for refusing them.
 * Reading applies the limit twice: first to the size fstat reports, then to the bytes that really
 * arrive, since a file can grow and a device or pipe reports no useful size. Both the check and
 * the read use one open descriptor, so they concern the same file even if the path is replaced
 * meanwhile.
 */
#include "utils/input_file.hpp"

#include "utils/file_descriptor.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rts {

std::string byte_size_text(std::uintmax_t bytes) {
    if (bytes < 1024) return fmt::format("{} bytes", bytes);
    constexpr std::array<const char*, 4> UNITS = {"KiB", "MiB", "GiB", "TiB"};
    // 1536 bytes become 1.5 and stay in KiB; 67108864 bytes become 65536.0, are divided once more
    // and print as "64.0 MiB". Sizes past the last unit stay in TiB.
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < UNITS.size()) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, UNITS[unit]);
}

std::string too_large_reason(const std::filesystem::path& path, std::uintmax_t size_bytes, std::uintmax_t max_bytes) {
    return fmt::format("'{}' holds {}, more than the {} such a file may hold", path.string(),
                       byte_size_text(size_bytes), byte_size_text(max_bytes));
}

bool check_input_file_size(const std::filesystem::path& path, std::uintmax_t max_bytes, std::string& error) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return true;
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size <= max_bytes) return true;
    error = too_large_reason(path, size, max_bytes);
    return false;
}

bool read_input_file(const std::filesystem::path& path, std::uintmax_t max_bytes, std::string& content,
                     std::string& error) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        error = describe_file_error(errno, "open", path);
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error = describe_file_error(errno, "read", path);
        return false;
    }
    // Opening a directory read-only succeeds, so the error number is supplied here by hand.
    if (S_ISDIR(status.st_mode)) {
        error = describe_file_error(EISDIR, "read", path);
        return false;
    }
    std::string result;
    if (S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::uintmax_t>(status.st_size);
        if (size > max_bytes) {
            error = too_large_reason(path, size, max_bytes);
            return false;
        }
        result.reserve(static_cast<std::size_t>(size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            // A signal arrived before any data was read, so repeating the call loses nothing.
            if (errno == EINTR) continue;
            error = describe_file_error(errno, "read", path);
            return false;
        }
        if (got == 0) break;
        result.append(buffer, static_cast<std::size_t>(got));
        // Checked after each chunk, so the text exceeds the limit by at most one buffer.
        if (result.size() > max_bytes) {
            error = fmt::format("'{}' holds more than the {} such a file may hold", path.string(),
                                byte_size_text(max_bytes));
            return false;
        }
    }
    // The caller's string is replaced only here; after a failure it keeps its old value.
    content = std::move(result);
    return true;
}

}  // namespace rts
