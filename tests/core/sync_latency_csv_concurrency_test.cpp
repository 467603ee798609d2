// The sync tool's CSV writer thread against the window adding rows: rows reach the file in the
// order added while the window goes on, a full buffer gives up its oldest rows, and stopping
// writes what is left.

#include "core/sfp/sync_latency_csv.hpp"

#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace rts {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

SyncCsvRow row_number(std::uint32_t number) {
    SyncCsvRow row;
    row.elapsed_s = number;
    row.wall_time = std::chrono::system_clock::now();
    row.cookie = number;
    row.round_trip_ms = 2.0 * number;
    row.latency_ms = number;
    row.server_timetag = number;
    return row;
}

// The cookies of the file's rows, in file order; the header is checked and left out.
std::vector<std::uint32_t> cookies_in(const std::filesystem::path& file) {
    std::istringstream lines(read_file(file));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "elapsed_s,timestamp,cookie,rtt_ms,latency_ms,server_timetag\r");
    std::vector<std::uint32_t> cookies;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.ends_with('\r')) << line;
        const auto first = line.find(',');
        const auto second = line.find(',', first + 1);
        const auto third = line.find(',', second + 1);
        cookies.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(second + 1, third - second - 1))));
    }
    return cookies;
}

// Rows whose line end is in the file already (the thread may be in the middle of an append).
std::size_t complete_rows(const std::filesystem::path& file) {
    const std::string text = read_file(file);
    std::size_t ends = 0;
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++ends;
    return ends > 0 ? ends - 1 : 0;
}

std::vector<std::uint32_t> numbers(std::uint32_t first, std::uint32_t end) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = first; i < end; ++i) out.push_back(i);
    return out;
}

TEST(SyncLatencyCsvConcurrency, RowsReachTheFileInOrderWhileMoreAreAdded) {
    TempDir temp;
    std::string error;
    auto writer = SyncLatencyCsvWriter::create(temp.path(), std::chrono::system_clock::now(), error, 5ms);
    ASSERT_TRUE(writer) << error;

    std::uint32_t added = 0;
    for (; added < 200; ++added) writer->add_row(row_number(added));
    // The thread writes on its own, before any stop.
    ASSERT_TRUE(testing::wait_until([&] { return complete_rows(writer->path()) == 200; }));
    for (; added < 2000; ++added) writer->add_row(row_number(added));

    EXPECT_TRUE(writer->stop());
    EXPECT_EQ(cookies_in(writer->path()), numbers(0, 2000));
    EXPECT_EQ(writer->dropped_rows(), 0U);
}

TEST(SyncLatencyCsvConcurrency, FullBufferDropsItsOldestRowsAndStopWritesTheRest) {
    TempDir temp;
    std::string error;
    // The thread would write only after an hour: everything waits in the buffer until the stop.
    auto writer = SyncLatencyCsvWriter::create(temp.path(), std::chrono::system_clock::now(), error, 1h);
    ASSERT_TRUE(writer) << error;
    const std::uint32_t total = SyncLatencyCsvWriter::MAX_PENDING_ROWS + 5;
    for (std::uint32_t i = 0; i < total; ++i) writer->add_row(row_number(i));
    EXPECT_EQ(writer->dropped_rows(), 5U);

    EXPECT_TRUE(writer->stop());
    EXPECT_EQ(cookies_in(writer->path()), numbers(5, total));

    // Rows after the stop are not written.
    writer->add_row(row_number(total));
    EXPECT_EQ(cookies_in(writer->path()).size(), SyncLatencyCsvWriter::MAX_PENDING_ROWS);
}

}  // namespace
}  // namespace rts
