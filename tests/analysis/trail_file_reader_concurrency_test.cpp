// The trail reading's threads as a window uses them: the reading runs on a worker thread, reports
// its progress on that thread and stops when another thread asks it to; several readings at once
// share nothing.
#include "analysis/trail_file_reader.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rts {
namespace {

using testing::TempDir;

// Three targets over `ticks` engine ticks, each reported by the radar every other tick.
std::string trail_text(int ticks) {
    // The header and each row end in CR LF. The rows of a tick follow target by target, so a
    // reported row of target 1 at t + 0.01 stands before the simulated row of target 2 at t: times
    // rise within a target, not across the whole file.
    std::string text = "timestamp,source,target_id,x_ft,y_ft,z_ft\r\n";
    for (int tick = 0; tick < ticks; ++tick) {
        const double t = 100.0 + tick * 0.02;
        for (int id = 1; id <= 3; ++id) {
            text += std::to_string(t) + ",simulated," + std::to_string(id) + "," + std::to_string(10.0 * tick + id) +
                    ",0.5,1000\r\n";
            // A report falls halfway between two ticks, where the simulated x has moved on by 5,
            // so the error left in x is 3 * id. For target 2 at tick 1 the simulated x goes from
            // 12 to 22, 17 at the halfway point, and the report says 23, which is 6 too far. With
            // an even number of ticks the last report comes after the last simulated row and finds
            // no partner.
            if (tick % 2 == 1) {
                text += std::to_string(t + 0.01) + ",real," + std::to_string(id) + "," +
                        std::to_string(10.0 * tick + id + 5.0 + 3.0 * id) + ",2.5,1010\r\n";
            }
        }
    }
    return text;
}

// Blocks of 4096 bytes cut the fixture's file, several hundred thousand bytes long, into far more
// pieces than there are threads, so the threads have work to share and a reading has many points
// at which to report or stop.
TrailReadOptions small_blocks(unsigned threads) {
    TrailReadOptions options;
    options.block_bytes = 4096;
    options.threads = threads;
    return options;
}

class TrailReaderThreadsTest : public ::testing::Test {
protected:
    // 4000 ticks give each target 2000 reports, on the odd ticks 1 to 3999. The one at tick 3999
    // has no simulated row after it, which leaves the 1999 pairs per target that the tests below
    // count on.
    void SetUp() override {
        testing::write_file(path, trail_text(4000));
        file_bytes = std::filesystem::file_size(path);
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path path = dir / "run.trail.csv";
    std::uint64_t file_bytes = 0;
};

TEST_F(TrailReaderThreadsTest, ProgressComesOnTheReadingThreadInOrderAndEndsAtTheFileSize) {
    // Blocks on one thread and record by record, the calling thread reads everything itself and
    // reports as it goes. With four threads on a busy machine the helpers may read every block before
    // the calling thread is scheduled at all, so only the order, the thread and the end are certain.
    struct Mode {
        const char* name;
        unsigned threads;
        bool record_by_record;
        bool reports_as_it_goes;
    };
    const Mode modes[] = {{"blocks on four threads", 4, false, false},
                          {"blocks on one thread", 1, false, true},
                          {"record by record", 4, true, true}};
    for (const Mode& mode_case : modes) {
        TrailReadOptions options = small_blocks(mode_case.threads);
        options.record_by_record = mode_case.record_by_record;
        // Filled on the worker thread and read here after the join without a lock. That holds as
        // long as progress comes on the reading thread alone, which is what one_thread checks.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        std::thread::id reporting_thread;
        bool one_thread = true;
        options.progress = [&](std::uint64_t bytes_read, std::uint64_t total) {
            // The first report fixes the thread that the later ones are compared with. The
            // comparison with the worker's own id waits until after the join, when both ids are
            // settled.
            if (reports.empty()) reporting_thread = std::this_thread::get_id();
            one_thread = one_thread && reporting_thread == std::this_thread::get_id();
            reports.emplace_back(bytes_read, total);
        };

        std::thread::id worker_id;
        std::size_t paired = 0;
        std::thread worker([&] {
            worker_id = std::this_thread::get_id();
            const auto read = read_trail_file(path, TrailSelection::all_targets(), options);
            // A failed reading leaves paired at 0, so the count checked after the join also shows
            // that the reading succeeded.
            if (read.ok()) {
                for (const auto& [id, trail] : read.value().targets) paired += trail.paired.size();
            }
        });
        worker.join();

        const std::string mode = mode_case.name;
        EXPECT_EQ(paired, 3u * 1999u) << mode;
        // Must stop the test here when nothing was reported, since reports.back() below needs at
        // least one entry.
        ASSERT_FALSE(reports.empty()) << mode;
        if (mode_case.reports_as_it_goes) {
            EXPECT_GT(reports.size(), 3u) << mode;
        }
        EXPECT_TRUE(one_thread) << mode;
        EXPECT_EQ(reporting_thread, worker_id) << mode;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, file_bytes) << mode;
            if (i > 0) {
                // Equal neighbours are allowed: a report may repeat the byte count of the one
                // before, but never fall behind it.
                EXPECT_GE(reports[i].first, reports[i - 1].first) << mode << ", report " << i;
            }
        }
        EXPECT_EQ(reports.back().first, file_bytes) << mode;
    }
}

TEST_F(TrailReaderThreadsTest, AnotherThreadCancelsTheReading) {
    for (const bool record_by_record : {false, true}) {
        const std::string mode = record_by_record ? "record by record" : "blocks";
        // Declared inside the loop so that the second mode starts with the flag down again. The
        // reading holds a pointer to it, so it has to outlive the call.
        std::atomic<bool> cancel{false};
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;

        TrailReadOptions options = small_blocks(4);
        options.record_by_record = record_by_record;
        options.cancel = &cancel;
        // The first report waits until the other thread has asked to stop, so that the reading is
        // known to be under way when it does.
        options.progress = [&](std::uint64_t, std::uint64_t) {
            std::unique_lock lock(mutex);
            if (!started) {
                started = true;
                changed.notify_all();
                // The wait lets go of the mutex, without which the canceller could not get in to
                // set the flag. Later reports find started set and return at once. The limit of 20
                // seconds keeps the test from hanging if the other side never answers.
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return cancel.load(); });
            }
        };
        std::thread canceller([&] {
            std::unique_lock lock(mutex);
            // The condition is tested before waiting, so a canceller that gets going after the
            // first report does not miss it. If no report ever comes, the wait runs out, and the
            // thread still ends and can be joined.
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return started; });
            cancel = true;
            changed.notify_all();
        });
        // The reading runs on the test's own thread, which therefore sits in the first report
        // until the canceller has answered. The helpers may read on meanwhile, yet the outcome
        // must still be the cancelled one.
        const auto read = read_trail_file(path, TrailSelection::all_targets(), options);
        canceller.join();

        ASSERT_FALSE(read.ok()) << mode;
        EXPECT_EQ(read.error(), TRAIL_READ_CANCELLED) << mode;
    }
}

TEST_F(TrailReaderThreadsTest, ACancelSetBeforehandStopsAtOnce) {
    // One flag serves both modes, as nothing here lowers it again. No progress callback is set, so
    // the stop cannot depend on a report having been made.
    std::atomic<bool> cancel{true};
    for (const bool record_by_record : {false, true}) {
        TrailReadOptions options = small_blocks(2);
        options.record_by_record = record_by_record;
        options.cancel = &cancel;
        const auto read = read_trail_file(path, TrailSelection::all_targets(), options);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), TRAIL_READ_CANCELLED);
    }
}

TEST_F(TrailReaderThreadsTest, ReadingsAtTheSameTimeShareNothing) {
    // Read once with the default options before any reader starts, and from then on just looked
    // at, so the threads can share it without a lock.
    const auto expected = read_trail_file(path, TrailSelection::all_targets());
    ASSERT_TRUE(expected.ok());
    constexpr int READERS = 4;
    std::vector<std::size_t> paired(READERS, 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < READERS; ++i) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        // Each reader adds to its own element of paired, and distinct elements can be written at
        // the same time without a lock.
        readers.emplace_back([&, i] {
            const auto read = read_trail_file(path, TrailSelection::all_targets(), small_blocks(3));
            if (!read.ok()) return;
            for (const auto& [id, trail] : read.value().targets) {
                const auto& want = expected.value().targets.at(id).paired;
                if (trail.paired.size() != want.size()) return;
                for (std::size_t k = 0; k < want.size(); ++k) {
                    // Compared exactly, with no tolerance: neither the block size nor the number
                    // of threads may change a result. A mismatch returns early, which leaves this
                    // reader's sum below 3 * 1999 for the check after the joins.
                    if (trail.paired[k].x_ft != want[k].x_ft || trail.paired[k].timestamp != want[k].timestamp) return;
                }
                paired[static_cast<std::size_t>(i)] += trail.paired.size();
            }
        });
    }
    for (auto& reader : readers) reader.join();
    for (int i = 0; i < READERS; ++i) EXPECT_EQ(paired[static_cast<std::size_t>(i)], 3u * 1999u) << "reader " << i;
}

}  // namespace
}  // namespace rts
