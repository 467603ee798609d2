/*
 * Checks how file sizes are put into words and how input files are held to a size limit. Files are
 * made in a temporary folder, some of them sparse so that gigabytes cost nothing, and the error
 * text is searched for the expected reason. Reading applies the limit to whatever it is given,
 * devices included, while the separate size check refuses just regular files that are too large.
 */
#include "utils/input_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace rts {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes that takes no room on disk.
void make_sparse_file(const fs::path& path, off_t size) {
    // The ASSERT lines leave this helper only, not the test that called it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending a file this way raises its size without writing data, so the 2 GiB files below are
    // made at once.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(ByteSizeText, BytesThenBinaryUnitsWithOneDecimal) {
    const std::pair<std::uintmax_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {MAX_JSON_INPUT_BYTES, "64.0 MiB"},
        {std::uintmax_t{2} << 30, "2.0 GiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

TEST(ReadInputFile, WholeFileWithinTheLimit) {
    testing::TempDir dir;
    // The carriage return and the null byte would expose a reader that translates line ends or
    // stops at the end of a C string.
    const std::string content = std::string("line one\r\n") + '\0' + "binary";
    testing::write_file(dir / "file", content);
    std::string read;
    std::string error;
    // The limit equals the size, so a file that fills it exactly must be accepted.
    ASSERT_TRUE(read_input_file(dir / "file", content.size(), read, error)) << error;
    EXPECT_EQ(read, content);
}

TEST(ReadInputFile, RefusesWhatDoesNotFitAndWhatCannotBeRead) {
    testing::TempDir dir;
    testing::write_file(dir / "small", std::string(100, 'x'));
    make_sparse_file(dir / "sparse", off_t{2} << 30);
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::uintmax_t max_bytes;
        std::string reason;
    };
    const Case cases[] = {
        {dir / "small", 99, "'" + (dir / "small").string() + "' holds 100 bytes, more than the 99 bytes"},
        {dir / "sparse", MAX_JSON_INPUT_BYTES, "holds 2.0 GiB, more than the 64.0 MiB such a file may hold"},
        // A device that never ends is cut off as soon as it passes the limit.
        {"/dev/zero", 1 << 20, "holds more than the 1.0 MiB such a file may hold"},
        {dir / "folder", MAX_JSON_INPUT_BYTES, "Is a directory"},
        {dir / "missing", MAX_JSON_INPUT_BYTES, "cannot open"},
    };
    for (const auto& c : cases) {
        std::string read = "untouched";
        std::string error;
        EXPECT_FALSE(read_input_file(c.path, c.max_bytes, read, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(read, "untouched") << c.path;
    }
}

TEST(CheckInputFileSize, OnlyRegularFilesOverTheLimitAreRefused) {
    testing::TempDir dir;
    make_sparse_file(dir / "sparse", off_t{2} << 30);
    std::string error;
    EXPECT_FALSE(check_input_file_size(dir / "sparse", std::uintmax_t{256} << 20, error));
    EXPECT_NE(error.find("holds 2.0 GiB, more than the 256.0 MiB"), std::string::npos) << error;
    // A missing file and an endless device pass here; it is read_input_file that refuses them in
    // the test above.
    for (const fs::path& passes : {dir / "sparse", fs::path("/dev/zero"), dir / "missing"}) {
        std::string none;
        EXPECT_TRUE(check_input_file_size(passes, std::uintmax_t{4} << 30, none)) << passes;
        EXPECT_TRUE(none.empty());
    }
}

}  // namespace
}  // namespace rts
