/*
 * Checks the version text put together from the build information, using made-up values for the
 * format and the real record of this build for consistency.
 */
#include "utils/build_info.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace rts {
namespace {

TEST(WrapperAppVersionString, NamesVersionBranchAndShortCommit) {
    const BuildInfo info{true, "0.1.0", "0123456789abcdef0123456789abcdef01234567", "main"};
    // The hash is cut to its first seven characters.
    EXPECT_EQ(wrapper_app_version_string(info), "0.1.0 (main/0123456)");
}

TEST(WrapperAppVersionString, SaysDevWrapperWithoutBuildInformation) {
    EXPECT_EQ(wrapper_app_version_string(BuildInfo{false, "0.1.0", "", ""}), "(Dev Wrapper)");
    // An empty commit is enough for the fallback text, even when the information is marked as
    // available.
    EXPECT_EQ(wrapper_app_version_string(BuildInfo{true, "0.1.0", "", "main"}), "(Dev Wrapper)");
}

TEST(BuildInfo, TheBuildRecordsItsVersionAndEitherACommitOrNothing) {
    const BuildInfo info = build_info();
    EXPECT_FALSE(info.version.empty());
    if (info.available) {
        // The whole hash must be 7 to 64 lower-case hex digits, which admits shortened commits as
        // well as full ones of either Git hash length.
        EXPECT_TRUE(std::regex_match(std::string(info.git_commit_hash), std::regex("[0-9a-f]{7,64}")));
        EXPECT_FALSE(info.git_branch.empty());
    } else {
        EXPECT_TRUE(info.git_commit_hash.empty());
    }
}

}  // namespace
}  // namespace rts
