/*
 * Formats the build information for display, using a hash shorter than seven characters whole,
 * since substr clamps the length.
 */
#include "utils/build_info.hpp"

namespace rts {

std::string wrapper_app_version_string(const BuildInfo& info) {
    if (!info.available || info.git_commit_hash.empty()) return "(Dev Wrapper)";
    std::string text(info.version);
    text += " (";
    text += info.git_branch;
    text += '/';
    text += info.git_commit_hash.substr(0, 7);
    text += ')';
    return text;
}

}  // namespace rts
