// The sync tool's CSV file: its name, the layout of a row, and the refusals when it cannot be made.

#include "core/sfp/sync_latency_csv.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace rts {
namespace {

using testing::read_file;
using testing::TempDir;

// 2024-01-31 17:45:01 local time plus `millis`.
std::chrono::system_clock::time_point local_moment(int millis) {
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 124 and 0 stand for January 2024.
    std::tm fields{};
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 0;
    fields.tm_mday = 31;
    fields.tm_hour = 17;
    fields.tm_min = 45;
    fields.tm_sec = 1;
    // A negative value leaves it to `mktime` to find out whether daylight saving applies, so the
    // moment reads 17:45:01 on the local clock in any time zone.
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields)) + std::chrono::milliseconds(millis);
}

// At 999 ms the name still ends in 01: the fraction is cut off, not rounded up to second 02.
TEST(SyncLatencyCsv, FileIsNamedAfterTheLocalTimeToTheSecond) {
    EXPECT_EQ(sync_csv_file_name(local_moment(999)), "sync_latency_20240131_174501.csv");
}

TEST(SyncLatencyCsv, RowHoldsThreeDecimalsTheLocalTimeWithMillisecondsAndWholeNumbers) {
    struct Case {
        SyncCsvRow row;
        const char* line;
    };
    // 1.23456 becomes 1.235 and 12.3456 becomes 12.346, so decimals are rounded, not cut. The
    // cookie 4294967295 is the largest 32-bit value and would come out as -1 if it were formatted
    // as a signed int.
    const Case cases[] = {
        {{1.23456, local_moment(42), 4294967295U, 12.3456, 6.1728, 123},
         "1.235,2024-01-31 17:45:01.042,4294967295,12.346,6.173,123\r\n"},
        {{0.0, local_moment(0), 0U, 0.0, 0.0, 0}, "0.000,2024-01-31 17:45:01.000,0,0.000,0.000,0\r\n"},
        {{3600.5, local_moment(7), 17U, 1000.0, 500.0, 4000000000U},
         "3600.500,2024-01-31 17:45:01.007,17,1000.000,500.000,4000000000\r\n"},
    };
    for (const Case& item : cases) EXPECT_EQ(sync_csv_line(item.row), item.line);
}

TEST(SyncLatencyCsv, CreatingWritesTheHeaderInAFolderMadeForIt) {
    TempDir temp;
    std::string error;
    // The fresh temporary folder holds no "Temp" yet, so `create` has to make it. The content is
    // read only after `stop()` has returned true.
    auto writer = SyncLatencyCsvWriter::create(temp / "Temp", local_moment(0), error);
    ASSERT_TRUE(writer) << error;
    EXPECT_EQ(writer->path(), temp / "Temp" / "sync_latency_20240131_174501.csv");
    EXPECT_TRUE(writer->stop());
    EXPECT_EQ(read_file(writer->path()), "elapsed_s,timestamp,cookie,rtt_ms,latency_ms,server_timetag\r\n");
}

TEST(SyncLatencyCsv, CreationIsRefusedWithAReasonWhenTheFileCannotBeMade) {
    TempDir temp;
    testing::write_file(temp / "not_a_folder", "x");
    // This is the very name that `local_moment(0)` produces, so the second case collides with it.
    testing::write_file(temp / "sync_latency_20240131_174501.csv", "earlier file");
    struct Case {
        const char* what;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {"the folder is a file", temp / "not_a_folder"},
        {"a file of the same second exists", temp.path()},
    };
    for (const Case& item : cases) {
        std::string error;
        EXPECT_FALSE(SyncLatencyCsvWriter::create(item.folder, local_moment(0), error)) << item.what;
        EXPECT_FALSE(error.empty()) << item.what;
    }
    // The earlier file is left as it was.
    EXPECT_EQ(read_file(temp / "sync_latency_20240131_174501.csv"), "earlier file");
}

}  // namespace
}  // namespace rts
