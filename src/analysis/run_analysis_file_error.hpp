#pragma once

#include <filesystem>
#include <string>

namespace rts {

// "[Errno 2] No such file or directory: '<path>'": how the analysis windows word a failed open or
// read of one of the run's files.
std::string analysis_file_error(int error_number, const std::filesystem::path& path);

}  // namespace rts
