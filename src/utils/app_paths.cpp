/*
 * Locates the program's folder through the Linux self link, and yields an empty path when the
 * fallback fails too.
 */
#include "utils/app_paths.hpp"

#include <system_error>

namespace rts {

std::filesystem::path application_directory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && exe.has_parent_path()) return exe.parent_path();
    return std::filesystem::current_path(error);
}

}  // namespace rts
