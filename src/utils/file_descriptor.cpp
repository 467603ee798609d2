/*
 * Words a failed file operation from the error code passed in, without reading errno itself.
 */
#include "utils/file_descriptor.hpp"

#include <fmt/format.h>

#include <system_error>

namespace rts {

std::string describe_file_error(int code, std::string_view action, const std::filesystem::path& path) {
    return fmt::format("cannot {} '{}': {}", action, path.string(), std::system_category().message(code));
}

}  // namespace rts
