#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace rts::logging {
namespace {

using namespace std::chrono_literals;

constexpr int PRODUCERS = 4;

// The log view: only the processing pass calls it, so it takes no lock; ThreadSanitizer would
// report any call from another thread.
class CollectingView final : public BufferedLogHandler {
public:
    void handle(const std::shared_ptr<const LogRecord>& record) override { pending_.push_back(record->message()); }
    void flush_pending() override {
        shown_.insert(shown_.end(), pending_.begin(), pending_.end());
        pending_.clear();
        shown_count_.store(shown_.size());
    }
    std::size_t shown_count() const { return shown_count_.load(); }
    // Read only once the passes have stopped.
    const std::vector<std::string>& shown() const { return shown_; }

private:
    std::vector<std::string> pending_;
    std::vector<std::string> shown_;
    std::atomic<std::size_t> shown_count_{0};
};

class CountingHandler final : public Handler {
public:
    void handle(const std::shared_ptr<const LogRecord>&) override { seen_.fetch_add(1); }

private:
    std::atomic<int> seen_{0};
};

// Producer p logs "p{p} n{i}"; per producer the numbers must arrive once each and in order.
void expect_every_record_once_in_order(const std::vector<std::string>& shown, int per_producer) {
    std::map<int, std::vector<int>> by_producer;
    for (const auto& message : shown) {
        int producer = -1;
        int number = -1;
        if (std::sscanf(message.c_str(), "p%d n%d", &producer, &number) == 2) by_producer[producer].push_back(number);
    }
    ASSERT_EQ(by_producer.size(), static_cast<std::size_t>(PRODUCERS));
    for (const auto& [producer, numbers] : by_producer) {
        std::vector<int> expected(static_cast<std::size_t>(per_producer));
        for (int i = 0; i < per_producer; ++i) expected[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(numbers, expected) << "producer " << producer;
    }
}

class LoggingConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        shutdown_logging_system();
        sink_ = std::fopen("/dev/null", "w");
        ASSERT_NE(sink_, nullptr);
        set_console_stream_for_testing(sink_);
    }
    void TearDown() override {
        shutdown_logging_system();
        set_console_stream_for_testing(nullptr);
        std::fclose(sink_);
    }

    // Producers log at CRITICAL, which no level change can hold back, while other threads change
    // levels, create ancestors of the producers' loggers and swap handlers on them. A producer
    // waits before each record while `may_log` says no (the queue's bound is another test's topic).
    void run_producers(int per_producer, const std::string& prefix, std::function<bool()> may_log = {}) {
        std::atomic<bool> producing{true};
        std::vector<std::thread> threads;
        for (int p = 0; p < PRODUCERS; ++p) {
            threads.emplace_back([p, per_producer, &prefix, &may_log] {
                Logger& logger = get_logger(fmt::format("{}.worker{}.task", prefix, p));
                for (int i = 0; i < per_producer; ++i) {
                    while (may_log && !may_log()) std::this_thread::yield();
                    logger.critical("p{} n{}", p, i);
                }
            });
        }
        std::thread changer([&] {
            const Level levels[] = {Level::DEBUG, Level::ERROR, Level::NOTSET, Level::CRITICAL, Level::INFO};
            for (int round = 0; producing.load(); ++round) {
                Logger& worker = get_logger(fmt::format("{}.worker{}", prefix, round % PRODUCERS));
                worker.set_level(levels[round % 5]);
                auto guard = temporary_log_level(get_logger(prefix), levels[(round + 2) % 5]);
                std::this_thread::yield();
            }
        });
        std::thread handler_swapper([&] {
            auto counting = std::make_shared<CountingHandler>();
            Logger& logger = get_logger(prefix + ".worker0");
            for (int round = 0; producing.load(); ++round) {
                logger.add_handler(counting);
                counting->set_level(round % 2 == 0 ? Level::DEBUG : Level::CRITICAL);
                logger.remove_handler(counting);
                std::this_thread::yield();
            }
        });
        for (auto& thread : threads) thread.join();
        producing = false;
        changer.join();
        handler_swapper.join();
    }

    std::FILE* sink_ = nullptr;
};

TEST_F(LoggingConcurrencyTest, RecordsFromManyThreadsArriveOnceEachAndInOrderWhilePassesRun) {
    constexpr int PER_PRODUCER = 500;
    auto loop = std::make_shared<ManualEventLoop>();
    setup_basic_logging(loop, LOGGING_CONFIG);
    auto view = std::make_shared<CollectingView>();
    add_log_view_handler(view, LOGGING_CONFIG);

    // The passes run on this thread on virtual time while the producers log.
    // The producers keep within half the queue's bound of what the view has shown, so nothing is
    // dropped however the threads are scheduled. The count of records logged is an upper bound
    // taken before each record; the records in flight are at most one per producer more.
    std::atomic<std::size_t> logged{0};
    const auto may_log = [&] {
        if (logged.load() >= view->shown_count() + LOG_QUEUE_CAPACITY / 2) return false;
        logged.fetch_add(1);
        return true;
    };
    std::atomic<bool> producers_done{false};
    std::thread producers([&] {
        run_producers(PER_PRODUCER, "conc_manual", may_log);
        producers_done = true;
    });
    const std::size_t expected_total = 2 + PRODUCERS * PER_PRODUCER;  // with the two set-up notes
    for (int pass = 0; pass < 100'000 && !(producers_done && view->shown_count() >= expected_total); ++pass) {
        loop->advance(200);
    }
    producers.join();
    loop->advance(200);
    shutdown_logging_system();

    EXPECT_EQ(view->shown().size(), expected_total);
    expect_every_record_once_in_order(view->shown(), PER_PRODUCER);
}

TEST_F(LoggingConcurrencyTest, PassesOnALoopThreadAndShutdownFromAnotherThread) {
    constexpr int PER_PRODUCER = 40;
    auto loop = std::make_shared<ThreadEventLoop>();
    auto view = std::make_shared<CollectingView>();
    loop->run_sync([&] {
        setup_basic_logging(loop, LOGGING_CONFIG);
        add_log_view_handler(view, LOGGING_CONFIG);
    });

    run_producers(PER_PRODUCER, "conc_thread");
    const std::size_t expected_total = 2 + PRODUCERS * PER_PRODUCER;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (view->shown_count() < expected_total && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // The loop may be in the middle of a pass; shutdown waits for it and cancels the next.
    get_logger("conc_thread").critical("last before shutdown");
    shutdown_logging_system();
    loop->stop();

    ASSERT_EQ(view->shown().size(), expected_total + 1);
    EXPECT_EQ(view->shown().back(), "last before shutdown");
    expect_every_record_once_in_order(view->shown(), PER_PRODUCER);
}

// A flood from every producer at once while passes run: the queue stays bounded, each record is
// either shown (once, in its producer's order) or counted in a "dropped" line, and the count of
// lines shown plus the counts reported adds up to everything logged.
TEST_F(LoggingConcurrencyTest, FloodBeyondTheBoundLosesNothingUncounted) {
    constexpr int PER_PRODUCER = 1500;
    auto loop = std::make_shared<ManualEventLoop>();
    setup_basic_logging(loop, LOGGING_CONFIG);
    auto view = std::make_shared<CollectingView>();
    add_log_view_handler(view, LOGGING_CONFIG);

    std::atomic<bool> producers_done{false};
    std::thread producers([&] {
        std::vector<std::thread> threads;
        for (int p = 0; p < PRODUCERS; ++p) {
            threads.emplace_back([p] {
                Logger& logger = get_logger(fmt::format("conc_flood.worker{}", p));
                for (int i = 0; i < PER_PRODUCER; ++i) logger.warning("p{} n{}", p, i);
            });
        }
        for (auto& thread : threads) thread.join();
        producers_done = true;
    });
    // A few passes run while the producers log; the rest of the queue goes with the shutdown.
    std::size_t passes = 0;
    for (; passes < 20 && !producers_done; ++passes) loop->advance(200);
    producers.join();
    shutdown_logging_system();

    std::map<int, std::vector<int>> by_producer;
    std::size_t shown_records = 0;
    std::size_t reported_drops = 0;
    for (const auto& message : view->shown()) {
        int producer = -1;
        int number = -1;
        unsigned long dropped = 0;
        if (std::sscanf(message.c_str(), "p%d n%d", &producer, &number) == 2) {
            by_producer[producer].push_back(number);
            ++shown_records;
        } else if (std::sscanf(message.c_str(), "%lu log record", &dropped) == 1) {
            reported_drops += dropped;
        }
    }
    EXPECT_EQ(shown_records + reported_drops, static_cast<std::size_t>(PRODUCERS * PER_PRODUCER));
    // Only what the passes took out during the flood made room beyond the first filling.
    EXPECT_LE(shown_records, LOG_QUEUE_CAPACITY + passes * LOG_BATCH_SIZE);
    EXPECT_GT(reported_drops, 0U);
    for (const auto& [producer, numbers] : by_producer) {
        for (std::size_t i = 1; i < numbers.size(); ++i) {
            ASSERT_LT(numbers[i - 1], numbers[i]) << "producer " << producer;
        }
    }
}

}  // namespace
}  // namespace rts::logging
