#include "utils/csv_logger.hpp"

#include "config.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rts {
namespace {

namespace fs = std::filesystem;
using rts::testing::read_file;
using rts::testing::TempDir;
using namespace std::chrono_literals;

const std::vector<std::string> TRAIL = {"timestamp", "source", "target_id", "x_ft", "y_ft", "z_ft"};
const std::vector<std::string> LATENCY = {"timestamp", "latency_ms"};
constexpr int ROWS_PER_WRITER = 6000;

std::vector<std::vector<std::string>> split_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "row without CR LF at byte " << start;
            break;
        }
        std::vector<std::string> fields;
        std::stringstream line(text.substr(start, end - start));
        for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
        rows.push_back(fields);
        start = end + 2;
    }
    return rows;
}

// Every file has its header once, at the top, and the numbers in `number_column` of each source
// (the value in `source_column`, or one source when it is negative) run 0, 1, 2, ... exactly once.
void expect_every_row_once_in_order(const fs::path& path, const std::string& header, int source_column,
                                    int number_column, const std::vector<std::string>& sources) {
    SCOPED_TRACE(path.filename().string());
    const auto rows = split_rows(read_file(path));
    ASSERT_FALSE(rows.empty());
    std::string first;
    for (const auto& field : rows.front()) first += (first.empty() ? "" : ",") + field;
    EXPECT_EQ(first, header);

    std::map<std::string, std::vector<int>> numbers;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_GT(row.size(), static_cast<std::size_t>(number_column)) << "row " << i;
        const std::string source = source_column < 0 ? "" : row[static_cast<std::size_t>(source_column)];
        numbers[source].push_back(std::stoi(row[static_cast<std::size_t>(number_column)]));
    }
    ASSERT_EQ(numbers.size(), sources.size());
    std::vector<int> expected(ROWS_PER_WRITER);
    for (int i = 0; i < ROWS_PER_WRITER; ++i) expected[static_cast<std::size_t>(i)] = i;
    for (const auto& source : sources) EXPECT_EQ(numbers[source], expected) << "source '" << source << "'";
}

// An engine-like and a router-like thread append to a shared file and to one file each, in bursts
// that fill queues past the immediate-flush mark, while a short-period flush thread and a GUI-like
// thread calling flush_all_csv_buffers write concurrently; the writer is destroyed right after,
// with immediate flushes possibly still running.
TEST(CsvTraceWriterConcurrency, EveryRowOnceAndInOrderPerFile) {
    DebugConfig::reset();
    TempDir temp;
    CsvTraceWriter::Options options;
    options.base_folder = temp.path();
    options.flush_interval_s = 0.04;
    auto writer = std::make_unique<CsvTraceWriter>(options);

    std::atomic<int> writers_left{2};
    std::thread engine([&] {
        for (int i = 0; i < ROWS_PER_WRITER; ++i) {
            const double t = i * 0.02;
            writer->append_row("run.trail.csv", {t, "simulated", i, 1.0, 2.0, 3.0}, TRAIL);
            writer->append_sent_position(t, i, 1.0, 2.0, 3.0, "JSON_BULK_UPDATE");
            if (i % 1500 == 1499) std::this_thread::sleep_for(20ms);
        }
        writers_left.fetch_sub(1);
    });
    std::thread router([&] {
        for (int i = 0; i < ROWS_PER_WRITER; ++i) {
            const double t = i * 0.01;
            writer->append_row("run.trail.csv", {t, "real", i, -1.0, -2.0, -3.0}, TRAIL);
            writer->append_row("run.latency.csv", {t, i}, LATENCY);
            if (i % 1500 == 1499) std::this_thread::sleep_for(20ms);
        }
        writers_left.fetch_sub(1);
    });
    std::thread gui([&] {
        while (writers_left.load() > 0) {
            writer->flush_all_csv_buffers();
            std::this_thread::sleep_for(25ms);
        }
    });
    engine.join();
    router.join();
    gui.join();
    writer.reset();

    const auto folder = temp.path() / "Temp";
    expect_every_row_once_in_order(folder / "run.trail.csv", "timestamp,source,target_id,x_ft,y_ft,z_ft", 1, 2,
                                   {"simulated", "real"});
    expect_every_row_once_in_order(folder / "sent_positions.csv", "timestamp,target_id,x_ft,y_ft,z_ft,command", -1, 1,
                                   {""});
    expect_every_row_once_in_order(folder / "run.latency.csv", "timestamp,latency_ms", -1, 1, {""});
}

// flush_all_csv_buffers' promise under contention: once it returns, every row appended before the
// call is in the file, whatever the other flushes are doing.
TEST(CsvTraceWriterConcurrency, FlushAllReturnsOnlyWhenEarlierRowsAreOnDisk) {
    DebugConfig::reset();
    TempDir temp;
    CsvTraceWriter::Options options;
    options.base_folder = temp.path();
    options.flush_interval_s = 0.002;
    CsvTraceWriter writer(options);

    std::atomic<bool> stop{false};
    std::thread noise([&] {
        for (int i = 0; !stop.load(); ++i) writer.append_row("noise.csv", {i}, {"n"});
    });
    const auto path = temp.path() / "Temp" / "staged.csv";
    for (int i = 0; i < 200; ++i) {
        writer.append_row("staged.csv", {i}, {"n"});
        writer.flush_all_csv_buffers();
        const auto rows = split_rows(read_file(path));
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(i + 2)) << "after row " << i;
        ASSERT_EQ(rows.back(), std::vector<std::string>{std::to_string(i)});
    }
    stop.store(true);
    noise.join();
}

// Opens the reading end of a FIFO without waiting for a writer, then reads in blocking mode until
// the writer closes it.
class FifoReader {
public:
    explicit FifoReader(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    }
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool is_open() const { return fd_ >= 0; }
    std::string read_to_end() {
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                return text;
            }
        }
    }

private:
    int fd_;
};

// A flush stuck at the disk (here: opening a FIFO that nobody reads yet) holds up no appender:
// rows of every file, as text or as plain values, are queued meanwhile, and they are written by a
// later flush, after the stuck one's rows.
TEST(CsvTraceWriterConcurrency, AppendsDoNotWaitForAFlushThatIsWriting) {
    DebugConfig::reset();
    TempDir temp;
    CsvTraceWriter::Options options;
    options.base_folder = temp.path();
    options.periodic_flush = false;
    CsvTraceWriter writer(options);
    const auto folder = temp.path() / "Temp";
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "stuck.csv").c_str(), 0600), 0);

    // Files are flushed in the order they were first appended to: the plain file first, so that
    // once it is on disk the flush has taken every queue and is at the FIFO.
    writer.append_row("first.csv", {1}, {"n"});
    writer.append_row("stuck.csv", {1}, {"n"});
    std::thread stuck_flush([&] { writer.flush_all_csv_buffers(); });
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(folder / "first.csv"); }));

    std::atomic<bool> appended{false};
    std::thread appender([&] {
        writer.append_row("stuck.csv", {2}, {"n"});
        writer.append_record("first.csv", CsvRecord().integer(2), make_csv_header_text({"n"}));
        appended = true;
    });
    const bool appends_went_on = testing::wait_until([&] { return appended.load(); });
    {
        FifoReader reader(folder / "stuck.csv");
        ASSERT_TRUE(reader.is_open());
        EXPECT_EQ(reader.read_to_end(), "n\r\n1\r\n");
        stuck_flush.join();
    }
    appender.join();
    EXPECT_TRUE(appends_went_on) << "an append waited for the flush's writing";

    fs::remove(folder / "stuck.csv");
    writer.flush_all_csv_buffers();
    EXPECT_EQ(read_file(folder / "first.csv"), "n\r\n1\r\n2\r\n");
    EXPECT_EQ(read_file(folder / "stuck.csv"), "n\r\n2\r\n");
}

}  // namespace
}  // namespace rts
