/*
 * Each test here appends rows to a trace writer, makes it write, and compares the resulting file
 * byte for byte with the expected text. The fixture gives the writer a temporary base folder and
 * by default no periodic flush, so the test decides when rows reach the disk. Other triggers have
 * tests of their own: a queue reaching 1000 rows, the flush thread, shutdown, destruction and
 * process exit. Switches, the folder name and the position file names come from the process-wide
 * DebugConfig, which tests change in mid-run to see when the writer reads it.
 */
#include "utils/csv_logger.hpp"

#include "config.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using rts::testing::read_file;
using rts::testing::TempDir;
using rts::testing::write_file;
using namespace std::chrono_literals;

// Joined with commas these names must give TRAIL_HEADER, and append_trail must pass one value for
// each of them, so a column is changed in all three places and in trail_row.
const std::vector<std::string> TRAIL = {"timestamp", "source", "target_id", "x_ft", "y_ft", "z_ft"};
const std::string TRAIL_HEADER = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";

// Polls with a generous bound; only the flush threads' own timing is waited for this way.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 15s) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline, so that a condition that came true during the final sleep
    // still counts.
    return condition();
}

// A missing file reads as empty, so a polling condition can compare contents before the writer has
// created the file.
std::string file_or_empty(const fs::path& path) {
    return fs::exists(path) ? read_file(path) : std::string();
}

// The line append_trail(i) must produce: for i = 7 the timestamp is 7 + 0.5, written "7.5". This
// shortcut holds for i >= 0 only, since -1 + 0.5 is -0.5 and not "-1.5".
std::string trail_row(int i) {
    return std::to_string(i) + ".5,simulated,1,10.0,-2.0,1e-05\r\n";
}

// DebugConfig is shared by the whole process, so it is reset on both sides of a test: an override
// left behind by one test would otherwise change the file names or switches of the next.
class CsvTraceWriterTest : public ::testing::Test {
protected:
    void SetUp() override { DebugConfig::reset(); }
    void TearDown() override { DebugConfig::reset(); }

    // No periodic flush: rows land on disk only when the test flushes, or a queue fills up.
    std::unique_ptr<CsvTraceWriter> make_writer(bool periodic = false) {
        CsvTraceWriter::Options options;
        options.base_folder = temp_.path();
        options.periodic_flush = periodic;
        return std::make_unique<CsvTraceWriter>(options);
    }
    // Valid while temp_folder_name has its default "Temp"; the test that overrides the folder
    // spells out its paths itself.
    fs::path trace(const std::string& name) const { return temp_ / "Temp" / name; }
    bool append_trail(CsvTraceWriter& writer, int i, const std::string& file = "run.trail.csv") {
        return writer.append_row(file, {i + 0.5, "simulated", 1, 10.0, -2.0, 1e-05}, TRAIL);
    }

    // Writers live inside the test body and so are destroyed before this member, which means the
    // rows they write on destruction still find their base folder.
    TempDir temp_;
};

TEST_F(CsvTraceWriterTest, FirstFlushWritesHeaderAndRowsLaterFlushesOnlyRows) {
    auto writer = make_writer();
    EXPECT_TRUE(writer->append_row("run.trail.csv", {5.0, "simulated", 3, 0.1, -12.25, 1e-05}, TRAIL));
    // The comma and the quotes force quoting: the field is wrapped in quotes and each inner quote
    // is doubled, giving "real, ""late""". The reals keep a mark of their type, 1e16 as 1e+16 and
    // 0.0 as 0.0.
    EXPECT_TRUE(writer->append_row("run.trail.csv", {6.0, "real, \"late\"", 4, 1e16, 0.0, -7.0}, TRAIL));
    // A successful append means queued, not written.
    EXPECT_FALSE(fs::exists(trace("run.trail.csv")));
    writer->flush_all_csv_buffers();
    const std::string first = TRAIL_HEADER +
                              "5.0,simulated,3,0.1,-12.25,1e-05\r\n"
                              "6.0,\"real, \"\"late\"\"\",4,1e+16,0.0,-7.0\r\n";
    EXPECT_EQ(read_file(trace("run.trail.csv")), first);

    writer->flush_all_csv_buffers();  // nothing queued: the file stays as it is
    EXPECT_EQ(read_file(trace("run.trail.csv")), first);

    // The file now has content, so this flush must add the row without a second header.
    append_trail(*writer, 7);
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), first + trail_row(7));
}

TEST_F(CsvTraceWriterTest, PositionTracesUseTheirFileNamesAndHeaders) {
    auto writer = make_writer();
    EXPECT_TRUE(writer->append_sent_position(12.0, 3, 100.5, -20.0, 5000.0, "JSON_BULK_UPDATE"));
    // Spaces alone do not cause quoting, so this command appears bare in the file.
    EXPECT_TRUE(writer->append_sent_position(12.25, 4, 1.0, 2.0, 3.0, "tgtset 4 1.0 2.0 3.0"));
    EXPECT_TRUE(writer->append_received_position(13.5, 7, -1.5, 0.0, 250.0));
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("sent_positions.csv")),
              "timestamp,target_id,x_ft,y_ft,z_ft,command\r\n"
              "12.0,3,100.5,-20.0,5000.0,JSON_BULK_UPDATE\r\n"
              "12.25,4,1.0,2.0,3.0,tgtset 4 1.0 2.0 3.0\r\n");
    EXPECT_EQ(read_file(trace("received_positions.csv")),
              "timestamp,target_id,x_ft,y_ft,z_ft\r\n"
              "13.5,7,-1.5,0.0,250.0\r\n");

    // The name is changed on a live writer: the next sent position goes to the new file, which
    // gets a header of its own.
    DebugConfig::apply_overrides(Json{{"io_trace_sent_filename", "sent_b.csv"}});
    writer->append_sent_position(14.0, 1, 0.0, 0.0, 0.0, "JSON_BULK_UPDATE");
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("sent_b.csv")),
              "timestamp,target_id,x_ft,y_ft,z_ft,command\r\n14.0,1,0.0,0.0,0.0,JSON_BULK_UPDATE\r\n");
}

// State of the trace file before the writer's first flush, and what the file must hold after one
// row. An empty file counts as new and gets the header, while any content at all suppresses it.
struct ExistingFileCase {
    const char* label;
    bool exists;
    // Used only when exists is true.
    std::string content;
    std::string expected;
};
// GoogleTest finds this overload through the argument's type and prints the label for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const ExistingFileCase& c, std::ostream* os) {
    *os << c.label;
}

class CsvTraceWriterExistingFileTest : public CsvTraceWriterTest,
                                       public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(CsvTraceWriterExistingFileTest, HeaderOnlyAtTheTopOfAMissingOrEmptyFile) {
    const auto& param = GetParam();
    fs::create_directories(temp_ / "Temp");
    if (param.exists) write_file(trace("run.trail.csv"), param.content);
    auto writer = make_writer();
    append_trail(*writer, 1);
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), param.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvTraceWriterExistingFileTest,
                         ::testing::Values(ExistingFileCase{"missing", false, "", TRAIL_HEADER + trail_row(1)},
                                           ExistingFileCase{"empty", true, "", TRAIL_HEADER + trail_row(1)},
                                           // An earlier start of the program left rows with other columns: appended to
                                           // as it is, never rewritten.
                                           ExistingFileCase{"rows of an earlier start", true, "a,b\r\n1,2\r\n",
                                                            "a,b\r\n1,2\r\n" + trail_row(1)}));

TEST_F(CsvTraceWriterTest, OnlyTheFirstTakenEntryDecidesTheHeader) {
    auto writer = make_writer();
    // An empty column list means no header. The file is no longer empty once this row is in, so
    // the "late" columns of the second row come too late, even though both rows go out in one
    // flush.
    writer->append_row("bare.csv", {1}, {});
    writer->append_row("bare.csv", {2}, {"late"});
    writer->append_row("two.csv", {1}, {"first"});
    // A different header for a file that already has one is ignored, and the row itself is still
    // written.
    writer->append_row("two.csv", {2}, {"second"});
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("bare.csv")), "1\r\n2\r\n");
    EXPECT_EQ(read_file(trace("two.csv")), "first\r\n1\r\n2\r\n");
}

// Rows queued as plain values and rows queued as text go to the same file in the order they came.
TEST_F(CsvTraceWriterTest, PlainRecordsAndTextRowsKeepTheirOrder) {
    auto writer = make_writer();
    const CsvHeaderText header = make_csv_header_text(TRAIL);
    // Builds with typed values the same row that append_trail queues as fields, so trail_row gives
    // the expected text for both kinds.
    const auto record = [](int i) {
        return CsvRecord().real(i + 0.5).literal("simulated").integer(1).real(10.0).real(-2.0).real(1e-05);
    };
    EXPECT_TRUE(writer->append_record("run.trail.csv", record(0), header));
    append_trail(*writer, 1);
    EXPECT_TRUE(writer->append_record("run.trail.csv", record(2), header));
    writer->flush_all_csv_buffers();
    // A plain record after a flush must also notice that the file has its header already.
    EXPECT_TRUE(writer->append_record("run.trail.csv", record(3), header));
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")),
              TRAIL_HEADER + trail_row(0) + trail_row(1) + trail_row(2) + trail_row(3));

    // As with text rows, only the first row taken decides the header of a new file.
    writer->append_record("bare.csv", CsvRecord().integer(1), nullptr);
    writer->append_record("bare.csv", CsvRecord().integer(2), make_csv_header_text({"late"}));
    writer->append_record("two.csv", CsvRecord().integer(1), make_csv_header_text({"first"}));
    writer->append_record("two.csv", CsvRecord().integer(2), make_csv_header_text({"second"}));
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("bare.csv")), "1\r\n2\r\n");
    EXPECT_EQ(read_file(trace("two.csv")), "first\r\n1\r\n2\r\n");

    DebugConfig::apply_overrides(Json{{"enable_io_trace", false}});
    EXPECT_FALSE(writer->append_record("run.trail.csv", record(4), header));
    // Tracing is switched on again first, so the refusal on the next line can come only from the
    // file name.
    DebugConfig::apply_overrides(Json{{"enable_io_trace", true}});
    EXPECT_FALSE(writer->append_record("../escaped.csv", record(4), header));
}

// Whether a header is due depends on the file found at flush time and not on what the writer wrote
// earlier. If the writer merely remembered having written one, the recreated file would start with
// a bare row.
TEST_F(CsvTraceWriterTest, FileDeletedWhileRunningIsRecreatedWithItsHeader) {
    auto writer = make_writer();
    append_trail(*writer, 1);
    writer->flush_all_csv_buffers();
    fs::remove(trace("run.trail.csv"));
    append_trail(*writer, 2);
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(2));
}

TEST_F(CsvTraceWriterTest, RowsWaitWhileTheFolderCannotBeCreated) {
    // A plain file with the folder's name makes creating the folder fail, whatever rights the test
    // runs with.
    write_file(temp_ / "Temp", "a file where the folder should be");
    auto writer = make_writer();
    append_trail(*writer, 1);
    append_trail(*writer, 2);
    writer->flush_all_csv_buffers();
    EXPECT_FALSE(fs::is_directory(temp_ / "Temp"));

    fs::remove(temp_ / "Temp");
    // Appended after the failed flush, this row must follow the two that were kept: putting those
    // back behind newer rows would break the order.
    append_trail(*writer, 3);
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(1) + trail_row(2) + trail_row(3));
}

TEST_F(CsvTraceWriterTest, RowsWaitWhileTheFileCannotBeOpenedOtherFilesAreWritten) {
    fs::create_directories(trace("run.trail.csv"));  // a folder in the file's place
    auto writer = make_writer();
    append_trail(*writer, 1);
    // Queued after the blocked file, so it is written only if the flush carries on past a file it
    // cannot open.
    writer->append_row("other.csv", {1}, {"n"});
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("other.csv")), "n\r\n1\r\n");

    fs::remove(trace("run.trail.csv"));
    // No new append is needed: the kept row goes out with the next flush once the path is free.
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(1));
}

// Unlike a file that cannot be opened, a file that opens and then fails while writing loses the
// rows of that flush. Part of them might already be in the file, and writing them again could
// duplicate rows.
TEST_F(CsvTraceWriterTest, FailedWriteDropsItsRowsAndTheNextFileIsStillWritten) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    fs::create_directories(temp_ / "Temp");
    fs::create_symlink("/dev/full", trace("full.csv"));  // opens fine, every write fails
    auto writer = make_writer();
    writer->append_row("full.csv", {1}, {"n"});
    writer->append_row("later.csv", {1}, {"n"});
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("later.csv")), "n\r\n1\r\n");

    // Removes the link and not the device. Had the failed row been kept, the next flush would
    // create a regular file here, so the file's absence shows that the row is gone.
    fs::remove(trace("full.csv"));
    writer->flush_all_csv_buffers();
    EXPECT_FALSE(fs::exists(trace("full.csv"))) << "the failed rows were kept and written again";
    writer->append_row("full.csv", {2}, {"n"});
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("full.csv")), "n\r\n2\r\n");
}

TEST_F(CsvTraceWriterTest, TracingOffQueuesNothingAndStartsNoThread) {
    DebugConfig::apply_overrides(Json{{"enable_io_trace", false}});
    // The periodic flush is asked for, so a thread that does not run is due to the tracing switch
    // alone.
    auto writer = make_writer(true);
    EXPECT_FALSE(append_trail(*writer, 1));
    EXPECT_FALSE(writer->append_sent_position(1.0, 1, 0.0, 0.0, 0.0, "JSON_BULK_UPDATE"));
    EXPECT_FALSE(writer->append_received_position(1.0, 1, 0.0, 0.0, 0.0));
    EXPECT_FALSE(writer->is_flush_thread_running());
    writer->flush_all_csv_buffers();
    // With nothing queued a flush does not even create the folder.
    EXPECT_FALSE(fs::exists(temp_ / "Temp"));

    // The switch is read at every append.
    DebugConfig::apply_overrides(Json{{"enable_io_trace", true}});
    // Row 1 was refused and not held back, so the file below starts with row 2.
    EXPECT_TRUE(append_trail(*writer, 2));
    EXPECT_TRUE(writer->is_flush_thread_running());
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(2));
}

TEST_F(CsvTraceWriterTest, TraceFolderIsReadAtEveryFlushAndCreatedWithItsParents) {
    auto writer = make_writer();
    DebugConfig::apply_overrides(Json{{"temp_folder_name", "traces/first"}});
    append_trail(*writer, 1);
    writer->flush_all_csv_buffers();
    // Queued while "traces/first" is still set, yet expected in "traces/second": the folder is
    // chosen when rows are written, not when they are appended.
    append_trail(*writer, 2);
    DebugConfig::apply_overrides(Json{{"temp_folder_name", "traces/second"}});
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(temp_ / "traces/first/run.trail.csv"), TRAIL_HEADER + trail_row(1));
    EXPECT_EQ(read_file(temp_ / "traces/second/run.trail.csv"), TRAIL_HEADER + trail_row(2));
    EXPECT_EQ(writer->trace_folder(), temp_ / "traces/second");
}

// The name is judged after its dots are resolved. "a/../b" stays below the base and becomes
// base/b, while "a/../../x" climbs out of it. Names that leave the base, absolute ones and the
// empty one all fall back to base/Temp.
TEST(ResolveTraceFolder, TakesOnlyFoldersBelowTheBase) {
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Temp", "base/Temp"},      {"traces/run", "base/traces/run"},
        {"a/../b", "base/b"},       {"./Temp", "base/Temp"},
        {"", "base/Temp"},          {"/etc", "base/Temp"},
        {"..", "base/Temp"},        {"../elsewhere", "base/Temp"},
        {"a/../../x", "base/Temp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_trace_folder("base", c.name), fs::path(c.expected)) << c.name;
    }
    // With no base the result is a relative path, which the system resolves against the working
    // folder.
    EXPECT_EQ(resolve_trace_folder("", "Temp"), fs::path("Temp"));
}

TEST_F(CsvTraceWriterTest, FolderSettingThatIsNoTextFallsBackToTemp) {
    DebugConfig::apply_overrides(Json{{"temp_folder_name", 42}});
    EXPECT_EQ(make_writer()->trace_folder(), temp_ / "Temp");
}

TEST_F(CsvTraceWriterTest, RefusesFileNamesThatLeaveTheTraceFolder) {
    auto writer = make_writer();
    // A name must be a single plain file name: even "sub/inner.csv", which stays inside the trace
    // folder, is refused.
    for (const char* name : {"", ".", "..", "../escaped.csv", "sub/inner.csv", "/tmp/absolute.csv"}) {
        EXPECT_FALSE(writer->append_row(name, {1}, {"n"})) << name;
    }
    // The configured name goes through the same check as one passed by the caller.
    DebugConfig::apply_overrides(Json{{"io_trace_sent_filename", "../sent.csv"}});
    EXPECT_FALSE(writer->append_sent_position(1.0, 1, 0.0, 0.0, 0.0, "JSON_BULK_UPDATE"));
    writer->flush_all_csv_buffers();
    EXPECT_FALSE(fs::exists(temp_ / "escaped.csv"));
    EXPECT_FALSE(fs::exists(temp_ / "sent.csv"));
    // None of the refused rows was queued, so the flush had no reason to create the folder.
    EXPECT_FALSE(fs::exists(temp_ / "Temp"));
}

TEST_F(CsvTraceWriterTest, FullQueueIsWrittenWithoutAnyoneFlushing) {
    auto writer = make_writer();
    std::string expected = TRAIL_HEADER;
    // Stops one row short of the 1000 that trigger an immediate flush.
    for (int i = 0; i < 999; ++i) {
        append_trail(*writer, i);
        expected += trail_row(i);
    }
    // No periodic thread, no flush call: nothing can have been written yet.
    EXPECT_FALSE(fs::exists(trace("run.trail.csv")));
    append_trail(*writer, 999);
    expected += trail_row(999);
    // The flush runs in the background, so the file is polled. Comparing the whole text also rules
    // out missing, repeated or reordered rows.
    EXPECT_TRUE(eventually([&] { return file_or_empty(trace("run.trail.csv")) == expected; }))
        << "queue of 1000 rows not written";
}

// With the flush thread running (and its period far away), the flush thread writes a full queue.
TEST_F(CsvTraceWriterTest, FullQueueIsWrittenByTheFlushThreadLongBeforeItsPeriod) {
    CsvTraceWriter::Options options;
    options.base_folder = temp_.path();
    // One hour, far beyond the 15 seconds that eventually waits, so a periodic flush cannot be
    // what makes this test pass.
    options.flush_interval_s = 3600.0;
    CsvTraceWriter writer(options);
    std::string expected = TRAIL_HEADER;
    for (int i = 0; i < 999; ++i) {
        append_trail(writer, i);
        expected += trail_row(i);
    }
    EXPECT_TRUE(writer.is_flush_thread_running());
    EXPECT_FALSE(fs::exists(trace("run.trail.csv")));
    append_trail(writer, 999);
    expected += trail_row(999);
    EXPECT_TRUE(eventually([&] { return file_or_empty(trace("run.trail.csv")) == expected; }))
        << "queue of 1000 rows not written";
}

TEST_F(CsvTraceWriterTest, FullQueuesThatCannotBeWrittenLoseNothing) {
    write_file(temp_ / "Temp", "blocks the folder");
    auto writer = make_writer();
    std::string expected = TRAIL_HEADER;
    // Goes well past the mark of 1000 rows while the folder is blocked, so immediate flushes fail
    // along the way. The full comparison at the end shows that they neither dropped rows nor
    // changed their order.
    for (int i = 0; i < 2500; ++i) {
        append_trail(*writer, i);
        expected += trail_row(i);
    }
    fs::remove(temp_ / "Temp");
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), expected);
}

TEST_F(CsvTraceWriterTest, FlushThreadWritesOnItsOwn) {
    auto writer = make_writer(true);
    // The thread starts with the first accepted append, not with the writer.
    EXPECT_FALSE(writer->is_flush_thread_running());
    append_trail(*writer, 1);
    EXPECT_TRUE(writer->is_flush_thread_running());
#if defined(__linux__)
    // The thread names itself once running, so its name may show up a moment later.
    EXPECT_TRUE(eventually([] {
        // Linux lists one folder per thread here, and its comm file holds the thread's name
        // followed by a newline, hence the "\n" in the comparison. The kernel keeps at most 15
        // characters of a name; this one has 14.
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            if (file_or_empty(task.path() / "comm") == "CSVFlushThread\n") return true;
        }
        return false;
    }));
#endif
    EXPECT_TRUE(eventually([&] { return file_or_empty(trace("run.trail.csv")) == TRAIL_HEADER + trail_row(1); }));
}

TEST_F(CsvTraceWriterTest, ShutdownWritesWhatIsQueuedAndStartsNoThreadAfterwards) {
    auto writer = make_writer(true);
    append_trail(*writer, 1);
    writer->_shutdown_csv_logger();
    EXPECT_FALSE(writer->is_flush_thread_running());
    // Read without polling: the rows must be on disk by the time shutdown returns.
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(1));

    // After shutdown a row is still accepted, but no thread will write it, so it waits for the
    // explicit flush below.
    EXPECT_TRUE(append_trail(*writer, 2));
    EXPECT_FALSE(writer->is_flush_thread_running());
    writer->flush_all_csv_buffers();
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(1) + trail_row(2));
}

TEST_F(CsvTraceWriterTest, DestroyingTheWriterWritesWhatIsQueued) {
    auto writer = make_writer(true);
    append_trail(*writer, 1);
    // The destructor has to finish the writing before it returns, since the file is read straight
    // away.
    writer.reset();
    EXPECT_EQ(read_file(trace("run.trail.csv")), TRAIL_HEADER + trail_row(1));
}

// The process-wide writer, in a child process so that its exit shutdown runs for real: rows
// queued just before a normal exit still reach the files in the working folder's "Temp".
TEST(ProcessCsvTraceWriter, NormalExitWritesRowsQueuedJustBefore) {
    TempDir temp;
    DebugConfig::reset();
    // The statement runs in the child, so chdir leaves the test process where it was. Exit code 3
    // means the folder could not be entered and 4 that an append was refused. std::exit does not
    // destroy local objects, so the child does not run the destructor of temp and the parent can
    // read the files afterwards.
    EXPECT_EXIT(
        {
            if (::chdir(temp.path().c_str()) != 0) std::_Exit(3);
            const bool sent = append_sent_position(1.5, 2, 3.0, 4.0, 5.0, "JSON_BULK_UPDATE");
            const bool trail = append_row("x.trail.csv", {1.5, "real", 2, 3.0, 4.0, 5.0}, TRAIL);
            std::exit(sent && trail ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(file_or_empty(temp / "Temp/sent_positions.csv"),
              "timestamp,target_id,x_ft,y_ft,z_ft,command\r\n1.5,2,3.0,4.0,5.0,JSON_BULK_UPDATE\r\n");
    EXPECT_EQ(file_or_empty(temp / "Temp/x.trail.csv"), TRAIL_HEADER + "1.5,real,2,3.0,4.0,5.0\r\n");
}

}  // namespace
}  // namespace rts
