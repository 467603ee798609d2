// The list of archived runs: dates from file names or modification times, metadata read from
// archives of any size without building them whole, files that are not run archives left out,
// unreadable archives left out with a warning, newest first, and each archive read only once while
// it stays the same.

#include "analysis/archived_run_list.hpp"

#include "analysis/archive_metadata_file.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Modification times are shown in local time; the tests read them in UTC.
class UtcTimeZone : public ::testing::Environment {
public:
    // tzset makes the C library take up the changed TZ. GoogleTest calls this before the first
    // test runs.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it.
const auto* const utc = ::testing::AddGlobalTestEnvironment(new UtcTimeZone);

// Sets access and modification time to a whole second, so two calls with the same value give
// identical times. A failed ASSERT leaves only this helper; the calling test goes on.
void set_modified(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The members are pasted in as raw JSON text, so callers write their own quotes and commas. An
// empty string gives an empty metadata object.
std::string archive(const std::string& metadata_members) {
    return R"({"metadata": {)" + metadata_members + R"(}, "scenario_definition": {"targets": []}})";
}

// One run as the text a user would read, so a test can compare whole lists with a single
// EXPECT_EQ.
struct ListedRun {
    std::string date_time;
    std::string scenario;
    std::string duration;
    std::string file;

    bool operator==(const ListedRun&) const = default;
};

// GoogleTest uses this to print rows in failure messages; without it they would appear as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ListedRun& run) {
    return out << "{" << run.date_time << ", " << run.scenario << ", " << run.duration << ", " << run.file << "}";
}

// Keeps the order of the listing, which the sorting tests depend on.
std::vector<ListedRun> rows(const ArchivedRunListing& listing) {
    std::vector<ListedRun> out;
    for (const ArchivedRun& run : listing.runs) {
        out.push_back(
            {date_time_text(run.date_time), run.scenario_name, run.duration_text, run.path.filename().string()});
    }
    return out;
}

TEST(ArchiveNameDateTime, ReadsTheFirstTwoPartsAsDateAndTimeOrNothing) {
    struct Case {
        const char* name;
        const char* expected;  // nullptr: not a date and time
    };
    // The refused names each break one rule. 20230229 has eight digits, but 2023 is no leap year,
    // while 20240229 is accepted. A leading underscore makes the first part empty, and times stop
    // at 23:59:59.
    const Case cases[] = {
        {"20250307_140509_Alpha.json", "2025-03-07 14:05:09"},
        {"20250307_140509_with_more_underscores.json", "2025-03-07 14:05:09"},
        {"20240229_235959_leap.json", "2024-02-29 23:59:59"},
        {"20250307_140509_2.json", "2025-03-07 14:05:09"},
        {"20250307_140509.json", nullptr},  // the second part runs on into the extension
        {"20230229_120000_not_leap.json", nullptr},
        {"20251301_120000_month.json", nullptr},
        {"20250100_120000_day.json", nullptr},
        {"20250307_240000_hour.json", nullptr},
        {"20250307_126000_minute.json", nullptr},
        {"20250307_120060_second.json", nullptr},
        {"2025037_140509_short.json", nullptr},
        {"20250307_14059_short.json", nullptr},
        {"2025a307_140509_letters.json", nullptr},
        {"run.json", nullptr},
        {"_20250307_140509.json", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = date_time_from_archive_name(c.name);
        if (c.expected == nullptr) {
            EXPECT_FALSE(parsed.has_value()) << c.name;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(parsed.has_value()) << c.name;
            EXPECT_EQ(date_time_text(*parsed), c.expected) << c.name;
        }
    }
}

// GoogleTest builds a new fixture for each test, so the folder is empty and the catalogue knows no
// files at the start.
class ArchivedRunListTest : public ::testing::Test {
protected:
    // Files share one modification time unless a test says otherwise, so differences in order do
    // not come from it by accident. The time is set after writing, since writing changes it.
    fs::path add(const std::string& name, const std::string& content, std::time_t modified = 1700000000) {
        const fs::path path = folder / name;
        write_file(path, content);
        set_modified(path, modified);
        return path;
    }

    TempDir folder;
    ArchivedRunCatalog catalog;
};

TEST_F(ArchivedRunListTest, ListsRunArchivesNewestFirstWithTheirMetadata) {
    // The modification time lies in 2027, later than Beta's, yet Alpha is listed after Beta: a
    // date in the name takes precedence over the file's time.
    add("20250307_140509_Alpha_with_parts.json",
        archive(R"("scenario_name": "Alpha_with_parts", "duration_seconds": 12.25)"), 1800000000);
    add("20250308_090000_Beta.json", archive(R"("scenario_name": "Beta", "duration_seconds": 3600)"));
    // No date in the name: its modification time (2023-11-14 22:13:20 UTC) counts.
    add("manual.json", archive(""), 1700000000);
    // Every companion file and the performance summaries stay out.
    for (const char* other : {"20250308_090000_Beta.trail.csv", "20250308_090000_Beta.latency.csv",
                              "20250308_090000_Beta.perf.csv", "20250308_090000_Beta.perf.json", "notes.txt"}) {
        add(other, "{}");
    }

    const ArchivedRunListing listing = catalog.list(folder.path());
    EXPECT_TRUE(listing.warnings.empty());
    // The durations show the formatting: 12.25 lies exactly half-way and comes out as 12.2, the
    // integer 3600 gains a decimal, and missing metadata gives N/A and 0.0.
    EXPECT_EQ(rows(listing),
              (std::vector<ListedRun>{
                  {"2025-03-08 09:00:00", "Beta", "3600.0", "20250308_090000_Beta.json"},
                  {"2025-03-07 14:05:09", "Alpha_with_parts", "12.2", "20250307_140509_Alpha_with_parts.json"},
                  {"2023-11-14 22:13:20", "N/A", "0.0", "manual.json"},
              }));
    EXPECT_EQ(listing.runs.front().path, folder / "20250308_090000_Beta.json");
}

TEST_F(ArchivedRunListTest, UnreadableArchivesAreLeftOutWithAWarningEach) {
    add("20250101_000000_Good.json", archive(R"("scenario_name": "Good", "duration_seconds": 1.04)"));
    // Five ways to fail: JSON cut off before its closing braces, a duration of the wrong type, a
    // top level that is not an object, metadata that is a number, and a folder with an archive's
    // name.
    add("20250101_000001_Broken.json", R"({"metadata": {"scenario_name": "Broken")");
    add("20250101_000002_Text.json", archive(R"("duration_seconds": "long")"));
    add("20250101_000003_Array.json", "[1, 2]");
    add("20250101_000004_Scalar.json", R"({"metadata": 7})");
    fs::create_directory(folder / "20250101_000005_Folder.json");

    const ArchivedRunListing listing = catalog.list(folder.path());
    EXPECT_EQ(rows(listing),
              (std::vector<ListedRun>{{"2025-01-01 00:00:00", "Good", "1.0", "20250101_000000_Good.json"}}));
    ASSERT_EQ(listing.warnings.size(), 5u);
    std::vector<std::string> named;
    for (const std::string& warning : listing.warnings) {
        // rfind with position 0 matches only at the start of the text, so it acts as a prefix
        // test.
        EXPECT_EQ(warning.rfind("Could not read or parse archive 20250101_00000", 0), 0u) << warning;
        // Cuts at the first colon, which leaves the file name and drops the reason, whose wording
        // is not fixed here.
        named.push_back(warning.substr(0, warning.find(':')));
    }
    // Folder iteration has no specified order, so the warnings are sorted before they are
    // compared.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"Could not read or parse archive 20250101_000001_Broken.json",
                                               "Could not read or parse archive 20250101_000002_Text.json",
                                               "Could not read or parse archive 20250101_000003_Array.json",
                                               "Could not read or parse archive 20250101_000004_Scalar.json",
                                               "Could not read or parse archive 20250101_000005_Folder.json"}));
}

TEST_F(ArchivedRunListTest, RunsOfTheSameSecondKeepTheFoldersListingOrder) {
    for (const char* name :
         {"20250101_120000_A.json", "20250101_120000_B.json", "20250101_120000_C.json", "20250101_120000_D.json"}) {
        add(name, archive(""));
    }
    // All four runs have the same date and time. The expected order is read from the folder itself
    // because it depends on the file system and need not be alphabetical. Sorting the runs has to
    // leave equal ones in place.
    std::vector<std::string> listed_order;
    for (const auto& entry : fs::directory_iterator(folder.path())) listed_order.push_back(entry.path().filename());
    std::vector<std::string> shown;
    for (const ListedRun& run : rows(catalog.list(folder.path()))) shown.push_back(run.file);
    EXPECT_EQ(shown, listed_order);
}

TEST_F(ArchivedRunListTest, AMissingFolderIsAnEmptyList) {
    // This subfolder was not created; a missing archive folder counts as having no runs and gives
    // no warning.
    const ArchivedRunListing listing = catalog.list(folder / "archive_simulations");
    EXPECT_TRUE(listing.runs.empty());
    EXPECT_TRUE(listing.warnings.empty());
}

TEST_F(ArchivedRunListTest, AnArchiveIsReadAgainOnlyWhenItChanged) {
    // First and Other have the same number of letters, so swapping them leaves the file size
    // unchanged.
    const fs::path path = add("20250101_120000_Run.json", archive(R"("scenario_name": "First")"), 1700000000);
    EXPECT_EQ(rows(catalog.list(folder.path())).at(0).scenario, "First");

    // Same size and time: the catalogue's reading stands, even if the bytes were swapped.
    write_file(path, archive(R"("scenario_name": "Other")"));
    set_modified(path, 1700000000);
    EXPECT_EQ(rows(catalog.list(folder.path())).at(0).scenario, "First");

    // Only the time moves, by 100 seconds, with size and bytes as before; that alone must cause a
    // new read.
    set_modified(path, 1700000100);
    EXPECT_EQ(rows(catalog.list(folder.path())).at(0).scenario, "Other");

    // A file that became unreadable warns every time it is listed, not only the first.
    write_file(path, "{");
    // The second pass finds the file unchanged since the first, so a remembered failure must still
    // produce its warning.
    for (int pass = 0; pass < 2; ++pass) {
        const ArchivedRunListing listing = catalog.list(folder.path());
        EXPECT_TRUE(listing.runs.empty());
        EXPECT_EQ(listing.warnings.size(), 1u);
    }
}

// Answers the first progress report with false, which asks the reader to stop.
class StopAtOnce final : public ReadProgress {
public:
    bool on_bytes_read(std::uint64_t) override { return false; }
};

TEST_F(ArchivedRunListTest, AStoppedListingSaysSoAndForgetsNothingItKnew) {
    add("20250101_120000_Run.json", archive(R"("scenario_name": "Known")"));
    // This first listing makes the catalogue remember Known, so that only New still has to be read
    // when the stop comes.
    ASSERT_EQ(catalog.list(folder.path()).runs.size(), 1u);
    add("20250101_120001_New.json", archive(R"("scenario_name": "New")"));

    StopAtOnce stop;
    EXPECT_TRUE(catalog.list(folder.path(), &stop).cancelled);
    // The same catalogue must now list both runs. If the interrupted read of New had been
    // remembered as a failure, it would be missing here or bring a warning.
    const ArchivedRunListing listing = catalog.list(folder.path());
    EXPECT_FALSE(listing.cancelled);
    EXPECT_EQ(listing.runs.size(), 2u);
    EXPECT_TRUE(listing.warnings.empty());
}

TEST(ArchiveMetadataFile, BuildsOnlyTheMetadataOfAValidDocument) {
    TempDir folder;
    struct Case {
        const char* what;
        std::string content;
        const char* expected;  // compact JSON of the metadata; nullptr: fails
    };
    // 20000 triples of 13 characters, with commas and brackets, come to 280001 bytes that must be
    // passed over before the late metadata is reached.
    const std::string big_positions = [] {
        std::string text = "[";
        for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + std::string("[1.5,2.5,3.5]");
        return text + "]";
    }();
    // The broken-end case shows that reading goes on to the end of the document after the metadata
    // was found. Absent metadata is an empty object, not an error. Metadata that is a string is
    // returned as it stands here, although the listing refuses an archive whose metadata is a
    // number.
    const Case cases[] = {
        {"nested values", R"({"metadata": {"a": [1, {"b": null}], "c": {"d": true}, "e": "x"}, "f": 1})",
         R"({"a":[1,{"b":null}],"c":{"d":true},"e":"x"})"},
        {"metadata after the data", R"({"positions": )" + big_positions + R"(, "metadata": {"scenario_name": "Late"}})",
         R"({"scenario_name":"Late"})"},
        {"a metadata key deeper down is not the metadata",
         R"({"scenario_definition": {"metadata": {"x": 1}}, "metadata": {"y": 2}})", R"({"y":2})"},
        {"no metadata", R"({"positions": [1, 2]})", "{}"},
        {"metadata that is not an object", R"({"metadata": "text"})", R"("text")"},
        {"the first of two", R"({"metadata": {"n": 1}, "metadata": {"n": 2}})", R"({"n":1})"},
        {"a broken end after the metadata", R"({"metadata": {"n": 1}, "rest": [1, 2)", nullptr},
        {"not an object", "[]", nullptr},
        {"empty file", "", nullptr},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same file, so each result must come from a new read.
        const fs::path path = folder / "run.json";
        write_file(path, c.content);
        const auto metadata = read_archive_metadata(path);
        if (c.expected == nullptr) {
            EXPECT_FALSE(metadata.ok()) << c.what;
            EXPECT_FALSE(metadata.error().empty()) << c.what;
        } else {
            ASSERT_TRUE(metadata.ok()) << c.what << ": " << metadata.error();
            EXPECT_EQ(metadata.value().dump(), c.expected) << c.what;
        }
    }
    const auto missing = read_archive_metadata(folder / "absent.json");
    ASSERT_FALSE(missing.ok());
    // The message must carry the system's reason for the failed open, not just say that reading
    // failed.
    EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace rts
