#pragma once

// Which build of the program this is: its version and the branch and commit it was built from,
// filled in by the build (see cmake/write_build_info.cmake).

#include <string>
#include <string_view>

namespace rts {

struct BuildInfo {
    // False when the build could not tell the branch and commit (no git, no repository).
    bool available = false;
    std::string_view version;
    std::string_view git_commit_hash;
    std::string_view git_branch;
};

// Defined by the generated source of the build_info library.
BuildInfo build_info();

// "0.1.0 (main/abc1234)": the version, the branch and the first seven characters of the commit;
// "(Dev Wrapper)" when the build information is not available.
std::string wrapper_app_version_string(const BuildInfo& info);

}  // namespace rts
