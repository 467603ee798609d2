// Cost of the logging system under a flood of warnings, as the main window sees it: one processing
// pass on the GUI thread (a full batch of 50 records to the console and into a "Logs" view that
// already holds its 1000 lines, so every pass also drops old lines), and one log call on a worker
// thread while the queue is full (the record is only counted).
#include "config.hpp"
#include "gui/main_window/log_view.hpp"
#include "gui/main_window/log_view_handler.hpp"
#include "offscreen_application.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace rts::logging;

// The logging system with its console on /dev/null and, when asked, a shown log view; shut down
// on destruction.
class LoggingUnderTest {
public:
    explicit LoggingUnderTest(rts::LogView* view) : sink_(std::fopen("/dev/null", "w")) {
        set_console_stream_for_testing(sink_);
        setup_basic_logging(loop_, rts::LOGGING_CONFIG);
        if (view) add_log_view_handler(view, rts::LOGGING_CONFIG);
    }
    ~LoggingUnderTest() {
        shutdown_logging_system();
        set_console_stream_for_testing(nullptr);
        if (sink_) std::fclose(sink_);
    }
    LoggingUnderTest(const LoggingUnderTest&) = delete;
    LoggingUnderTest& operator=(const LoggingUnderTest&) = delete;

    bool ready() const { return sink_ != nullptr; }
    void pass() { loop_->advance(GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS); }

private:
    std::FILE* sink_;
    std::shared_ptr<rts::ManualEventLoop> loop_ = std::make_shared<rts::ManualEventLoop>();
};

void log_batch(Logger& logger, int first) {
    for (int i = 0; i < static_cast<int>(LOG_BATCH_SIZE); ++i) {
        logger.warning("[DebugPayloadRouter] Malformed datagram from {}:{} ({} bytes)", "192.168.1.20", 60003,
                       first + i);
    }
}

void BM_LogPassOfAFullBatchIntoAFullView(benchmark::State& state) {
    rts::bench::offscreen_application();
    rts::LogView view;
    view.resize(1200, 200);
    view.show();
    LoggingUnderTest logging(&view);
    if (!logging.ready()) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    Logger& logger = get_logger("target_simulator.gui.payload_router");
    int counter = 0;
    // Fill the view to its line limit before measuring.
    for (int i = 0; i < 25; ++i) {
        log_batch(logger, counter);
        counter += static_cast<int>(LOG_BATCH_SIZE);
        logging.pass();
    }
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        log_batch(logger, counter);
        counter += static_cast<int>(LOG_BATCH_SIZE);
        state.ResumeTiming();
        logging.pass();
    }
    state.counters["view_lines"] = view.document()->blockCount();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(LOG_BATCH_SIZE));
}

void BM_LogCallWhileTheQueueIsFull(benchmark::State& state) {
    LoggingUnderTest logging(nullptr);
    if (!logging.ready()) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    Logger& logger = get_logger("target_simulator.gui.payload_router");
    for (std::size_t i = 0; i < LOG_QUEUE_CAPACITY; ++i) logger.warning("filler {}", i);
    int counter = 0;
    for (auto _ : state) {
        logger.warning("[DebugPayloadRouter] Malformed datagram from {}:{} ({} bytes)", "192.168.1.20", 60003,
                       counter++);
    }
}

BENCHMARK(BM_LogPassOfAFullBatchIntoAFullView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogCallWhileTheQueueIsFull)->Unit(benchmark::kNanosecond);

}  // namespace
