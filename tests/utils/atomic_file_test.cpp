/*
 * Checks file writing that puts the content in a temporary file next to the target and then
 * renames it over the target, so that a failure leaves the old target as it was. Each test that
 * touches the disk works in its own temporary folder. Failures come back as false plus a text in
 * the error argument.
 */
#include "utils/atomic_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Being in the same folder keeps both names on one file system, which a rename needs. A target
// without a folder part gets a relative temporary name.
TEST(AtomicFileTest, TemporaryFileLiesBesideTargetWithDotAndTmp) {
    EXPECT_EQ(temporary_path_for("/a/b/settings.json"), fs::path("/a/b/.settings.json.tmp"));
    EXPECT_EQ(temporary_path_for("scenarios.json"), fs::path(".scenarios.json.tmp"));
}

TEST(AtomicFileTest, CreatesAndReplacesWithoutLeavingTemporaryFile) {
    TempDir dir;
    const auto target = dir / "data.json";
    std::string error;

    ASSERT_TRUE(write_file_atomically(target, "a much longer first content", error)) << error;
    EXPECT_EQ(read_file(target), "a much longer first content");

    // The second content is shorter on purpose: leftovers of the first would show up behind it.
    ASSERT_TRUE(write_file_atomically(target, "short", error)) << error;
    EXPECT_EQ(read_file(target), "short");
    EXPECT_FALSE(fs::exists(dir / ".data.json.tmp"));
}

TEST(AtomicFileTest, KeepsBinaryContentExactly) {
    TempDir dir;
    const auto target = dir / "blob";
    // The length is given because the text starts with a zero byte, where the plain constructor
    // would stop and yield an empty string. The 9 bytes are five special ones, a space and "end".
    const std::string content("\0\xff\r\n\x80 end", 9);
    std::string error;
    ASSERT_TRUE(write_file_atomically(target, content, error)) << error;

    std::string back;
    ASSERT_TRUE(read_text_file(target, back, error)) << error;
    EXPECT_EQ(back, content);
}

TEST(AtomicFileTest, FailedRenameLeavesTargetAndRemovesTemporary) {
    TempDir dir;
    // A non-empty folder on the target's name cannot be renamed over, even by root.
    const auto target = dir / "settings.json";
    fs::create_directory(target);
    write_file(target / "inside", "keep");

    std::string error;
    EXPECT_FALSE(write_file_atomically(target, "{}", error));
    // The message has to name the file, so that a user can tell which write failed.
    EXPECT_NE(error.find("settings.json"), std::string::npos) << error;
    EXPECT_EQ(read_file(target / "inside"), "keep");
    EXPECT_FALSE(fs::exists(dir / ".settings.json.tmp"));
}

TEST(AtomicFileTest, MissingFolderFailsWithReason) {
    TempDir dir;
    std::string error;
    // Missing parent folders are not created; the write fails and passes on the system's reason.
    EXPECT_FALSE(write_file_atomically(dir / "no" / "such" / "file.json", "{}", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(AtomicFileTest, SyncedWriteTruncatesAnEarlierLongerFile) {
    TempDir dir;
    const auto path = dir / "plain.txt";
    write_file(path, "0123456789");
    std::string error;
    ASSERT_TRUE(write_file_synced(path, "abc", error)) << error;
    // Without truncation the ten old bytes would show through as "abc3456789".
    EXPECT_EQ(read_file(path), "abc");
}

TEST(AtomicFileTest, ReadFailsForMissingFileAndForFolder) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // The folder exists but has no text to read, so checking for existence alone would not be
    // enough.
    for (const auto& path : {dir / "missing.json", dir / "folder"}) {
        SCOPED_TRACE(path.string());
        std::string content = "untouched";
        std::string error;
        EXPECT_FALSE(read_text_file(path, content, error));
        EXPECT_FALSE(error.empty());
        // The output string changes only on success, so a caller may keep a default in it.
        EXPECT_EQ(content, "untouched");
    }
}

TEST(AtomicFileTest, RemoveFileQuietlyNeverRemovesFolder) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    remove_file_quietly(dir / "file");
    // The folder is empty on purpose: a plain std::filesystem::remove would delete it. The call
    // reports nothing, so the checks below look at the disk.
    remove_file_quietly(dir / "folder");
    // A name that does not exist must pass without an exception.
    remove_file_quietly(dir / "absent");
    EXPECT_FALSE(fs::exists(dir / "file"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

}  // namespace
}  // namespace rts
