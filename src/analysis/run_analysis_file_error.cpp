/*
 * Joins the error number, its system text and the quoted path into one message.
 */
#include "analysis/run_analysis_file_error.hpp"

#include <cstring>

namespace rts {

std::string analysis_file_error(int error_number, const std::filesystem::path& path) {
    return "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number) + ": '" + path.string() + "'";
}

}  // namespace rts
