#pragma once

// Files that come from outside the program (the operator's settings and scenarios, run archives,
// any file named on a command line) are read whole only up to a size that fits memory: a larger
// file, or a device that never ends, is refused with a reason instead of exhausting memory.

#include <cstdint>
#include <filesystem>
#include <string>

namespace rts {

// The largest settings, scenarios, target types or logger preferences file read: thousands of
// times what an operator writes, yet small enough that its parsed document fits memory.
inline constexpr std::uintmax_t MAX_JSON_INPUT_BYTES = std::uintmax_t{64} << 20;

// "512 bytes", "1.5 KiB", "64.0 MiB", "2.0 GiB".
std::string byte_size_text(std::uintmax_t bytes);

// The reason a file of `size_bytes` is refused: "'<path>' holds 2.0 GiB, more than the 64.0 MiB
// such a file may hold".
std::string too_large_reason(const std::filesystem::path& path, std::uintmax_t size_bytes, std::uintmax_t max_bytes);

// False with the reason in `error` when the file is a regular file larger than `max_bytes`. A file
// whose size cannot be told passes: the read that follows reports what is wrong with it.
bool check_input_file_size(const std::filesystem::path& path, std::uintmax_t max_bytes, std::string& error);

// The whole file as text; false with the reason in `error` when it cannot be read or holds more
// than `max_bytes` (also a file that grows, or a device that never ends, while it is read).
bool read_input_file(const std::filesystem::path& path, std::uintmax_t max_bytes, std::string& content,
                     std::string& error);

}  // namespace rts
