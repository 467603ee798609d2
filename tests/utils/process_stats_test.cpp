/*
 * Checks how process figures are read from proc-style text and turned into the status bar line.
 * The parsers are tested on strings, ProcessStats on a small directory tree built by the fixture,
 * and finally on the running process, where only bounds and layout can be checked.
 */
#include "utils/process_stats.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace rts {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ProcParsers, ReadTheFieldsTheStatusBarNeeds) {
    // A command name with blanks and parentheses must not shift the fields.
    const std::string stat = "4242 (my (odd) name) S 1 4242 4242 0 -1 4194560 100 0 0 0 250 75 0 0 20 0 7";
    // The fields are found after the last closing parenthesis; user time 250 plus system time 75
    // gives 325.
    EXPECT_EQ(proc::cpu_ticks_of_stat(stat), 325U);
    EXPECT_FALSE(proc::cpu_ticks_of_stat("4242 (cut short) S 1 2"));
    EXPECT_FALSE(proc::cpu_ticks_of_stat("no parenthesis at all"));

    const std::string status = "Name:\tx\nVmRSS:\t    2012 kB\nThreads:\t9\n";
    // The file states kilobytes but the result is in bytes, hence the factor 1024.
    EXPECT_EQ(proc::kilobyte_field(status, "VmRSS"), 2012U * 1024U);
    EXPECT_EQ(proc::number_field(status, "Threads"), 9U);
    EXPECT_FALSE(proc::number_field(status, "VmSwap"));
    // A key is matched at the start of a line only.
    EXPECT_FALSE(proc::number_field("XThreads:\t3\n", "Threads"));
}

TEST(ResourceText, HasTheStatusBarLayout) {
    // Values are rounded for display: 3.46 becomes 3, 85.5 becomes 86 and 0.4321 becomes 0.4.
    const ResourceReading reading{3.46, 85.5, "USS", 0.4321, 12};
    EXPECT_EQ(format_resource_text(reading), "CPU 3%  \u00b7  MEM 86MB (0.4%) [USS]  \u00b7  Thr 12");
}

class FakeProc : public ::testing::Test {
protected:
    // Builds the tree for process 77, with meminfo beside the process directory, not in it. An
    // empty rollup leaves smaps_rollup out altogether.
    void write_process(const std::string& rollup) {
        std::filesystem::create_directories(temp_.path() / "77");
        write_file(temp_.path() / "77" / "stat", "77 (rts) S 1 77 77 0 -1 0 0 0 0 0 100 50 0 0 20 0 3");
        write_file(temp_.path() / "77" / "status", "VmRSS:\t  204800 kB\nThreads:\t3\n");
        if (!rollup.empty()) write_file(temp_.path() / "77" / "smaps_rollup", rollup);
        write_file(temp_.path() / "meminfo", "MemTotal:       2048000 kB\nMemFree: 1 kB\n");
    }
    TempDir temp_;
};

TEST_F(FakeProc, UniqueMemoryIsPreferredAndResidentMemoryIsTheFallback) {
    // The private parts add up to 102400 kB, which is 100 MB. The expected 10 percent comes from
    // resident memory, 204800 of 2048000 kB; the unique figure would give 5.
    write_process("Rss: 204800 kB\nPrivate_Clean:     1024 kB\nPrivate_Dirty:   101376 kB\n");
    ProcessStats stats(temp_.path(), "77");
    ASSERT_TRUE(stats.available());
    auto reading = stats.read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->memory_tag, "USS");
    EXPECT_DOUBLE_EQ(reading->memory_mb, 100.0);
    EXPECT_DOUBLE_EQ(reading->memory_percent, 10.0);
    EXPECT_EQ(reading->threads, 3U);
    // The stat file holds 150 ticks, yet the first reading shows no load, so the accumulated total
    // is not itself reported as usage.
    EXPECT_EQ(reading->cpu_percent, 0.0);

    // The same object is read again, which shows that the choice of source is made at each
    // reading.
    std::filesystem::remove(temp_.path() / "77" / "smaps_rollup");
    reading = stats.read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->memory_tag, "RSS");
    EXPECT_DOUBLE_EQ(reading->memory_mb, 200.0);
}

TEST_F(FakeProc, AMissingFileFailsTheReading) {
    write_process("");
    std::filesystem::remove(temp_.path() / "meminfo");
    ProcessStats stats(temp_.path(), "77");
    EXPECT_FALSE(stats.read());
    // No directory exists for process 78, so the object can be built but reports itself
    // unavailable.
    EXPECT_FALSE(ProcessStats(temp_.path(), "78").available());
}

TEST(ProcessStats, ReadsThisProcess) {
    ProcessStats stats;
    ASSERT_TRUE(stats.available());
    const auto reading = stats.read();
    ASSERT_TRUE(reading);
    EXPECT_GT(reading->memory_mb, 0.0);
    EXPECT_GE(reading->threads, 1U);
    // Either tag is accepted, since the memory source depends on what the system offers.
    EXPECT_TRUE(
        std::regex_match(format_resource_text(*reading),
                         std::regex(R"(CPU \d+%  \xC2\xB7  MEM \d+MB \(\d+\.\d%\) \[(USS|RSS)\]  \xC2\xB7  Thr \d+)")));
}

}  // namespace
}  // namespace rts
