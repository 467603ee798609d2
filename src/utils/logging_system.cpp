#include "utils/logger.hpp"

#include "utils/printable_text.hpp"

#include <deque>
#include <optional>

namespace rts::logging {

namespace {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

constexpr auto RECENT_RECORD_WINDOW = std::chrono::milliseconds(2000);
constexpr auto QUIET_RECORD_WINDOW = std::chrono::milliseconds(10000);
constexpr int QUIET_POLL_INTERVAL_MS = 400;
constexpr int IDLE_POLL_INTERVAL_MS = 1000;
constexpr const char* VIEW_LOGGER_NAME = "target_simulator.utils.logger";

// The pass reports its own failures on standard output: the log itself is what failed.
void print_line(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// --- Console stream and wall clock, replaceable by tests ---

std::atomic<std::FILE*>& console_stream_override() {
    static std::atomic<std::FILE*> stream{nullptr};
    return stream;
}

std::FILE* console_stream() {
    std::FILE* stream = console_stream_override().load(std::memory_order_acquire);
    return stream != nullptr ? stream : stderr;
}

struct ClockHolder {
    std::mutex mutex;
    WallClock clock;
};

ClockHolder& clock_holder() {
    static ClockHolder holder;
    return holder;
}

std::chrono::system_clock::time_point wall_now() {
    auto& holder = clock_holder();
    std::lock_guard lock(holder.mutex);
    return holder.clock ? holder.clock() : std::chrono::system_clock::now();
}

// --- Formatters ---

// base_formatter() hands out references, so a formatter of an earlier set-up must stay alive after a
// re-setup with another layout; only distinct layouts are kept.
struct FormatterStore {
    std::mutex mutex;
    std::deque<LogFormatter> formatters;
    std::atomic<const LogFormatter*> current{nullptr};

    const LogFormatter& install(const std::string& format, const std::string& date_format) {
        std::lock_guard lock(mutex);
        for (const auto& formatter : formatters) {
            if (formatter.format_text() == format && formatter.date_format() == date_format) {
                current.store(&formatter, std::memory_order_release);
                return formatter;
            }
        }
        const LogFormatter& added = formatters.emplace_back(format, date_format);
        current.store(&added, std::memory_order_release);
        return added;
    }
};

FormatterStore& formatter_store() {
    static FormatterStore store;
    return store;
}

// --- Queue and handlers ---

class GlobalLogQueue {
public:
    void push(std::shared_ptr<const LogRecord> record) {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    std::shared_ptr<const LogRecord> pop() {
        std::lock_guard lock(mutex_);
        if (records_.empty()) return nullptr;
        auto record = std::move(records_.front());
        records_.pop_front();
        return record;
    }

private:
    std::mutex mutex_;
    std::deque<std::shared_ptr<const LogRecord>> records_;
};

class QueuePuttingHandler final : public Handler {
public:
    explicit QueuePuttingHandler(std::shared_ptr<GlobalLogQueue> queue) : queue_(std::move(queue)) {}

    void handle(const std::shared_ptr<const LogRecord>& record) override {
        // A logger may still hold this handler in a list it took just before shutdown; nothing may
        // pile up in a queue that nobody drains any more.
        if (closed_.load(std::memory_order_acquire)) return;
        queue_->push(record);
    }
    void close() override { closed_.store(true, std::memory_order_release); }

private:
    std::shared_ptr<GlobalLogQueue> queue_;
    std::atomic<bool> closed_{false};
};

class ConsoleHandler final : public Handler {
public:
    explicit ConsoleHandler(const LogFormatter& formatter) : formatter_(formatter) {}

    void handle(const std::shared_ptr<const LogRecord>& record) override {
        // Messages quote names from files and datagrams, whose control characters must not reach a
        // terminal as escape sequences.
        std::string line = printable_lines(formatter_.format(*record));
        line += '\n';
        std::FILE* stream = console_stream();
        std::fwrite(line.data(), 1, line.size(), stream);
        std::fflush(stream);
    }
    void close() override { std::fflush(console_stream()); }

private:
    const LogFormatter& formatter_;
};

// --- The system ---

struct LoggingSystem {
    // Held by set-up, shutdown, the view change and for a whole pass; never taken by a thread that logs.
    std::mutex mutex;
    std::atomic<bool> active{false};
    std::weak_ptr<EventLoop> loop;
    std::optional<EventLoop::TimerId> pending_pass;
    // Tells the passes of one set-up from those of the next, should a cancel have come too late.
    std::uint64_t generation = 0;
    std::shared_ptr<GlobalLogQueue> queue;
    std::shared_ptr<QueuePuttingHandler> queue_handler;
    std::shared_ptr<Handler> console;
    std::shared_ptr<BufferedLogHandler> view;
    std::optional<std::chrono::system_clock::time_point> last_record_processed;
};

LoggingSystem& logging_system() {
    static auto* system = new LoggingSystem();  // never destroyed: a late pass at exit finds it intact
    return *system;
}

void hand_to(Handler& handler, const std::shared_ptr<const LogRecord>& record) {
    if (record->level >= handler.level()) handler.handle(record);
}

// One pass over the queue; returns the delay before the next. Caller holds system.mutex.
int process_global_log_queue(LoggingSystem& system) {
    std::size_t taken = 0;
    try {
        while (taken < LOG_BATCH_SIZE && system.queue) {
            auto record = system.queue->pop();
            if (!record) break;
            ++taken;
            if (system.console) hand_to(*system.console, record);
            if (system.view) hand_to(*system.view, record);
            system.last_record_processed = wall_now();
        }
    } catch (const std::exception& error) {
        print_line(fmt::format("Error in log processing queue: {}", error.what()));
    } catch (...) {
        print_line("Error in log processing queue: unknown error");
    }

    if (system.view) {
        try {
            system.view->flush_pending();
        } catch (const std::exception& error) {
            print_line(fmt::format("Error flushing the log view: {}", error.what()));
        } catch (...) {
            print_line("Error flushing the log view: unknown error");
        }
    }

    if (taken == LOG_BATCH_SIZE) return GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS;
    if (!system.last_record_processed) return IDLE_POLL_INTERVAL_MS;
    const auto since_last = wall_now() - *system.last_record_processed;
    if (since_last < RECENT_RECORD_WINDOW) return GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS;
    if (since_last < QUIET_RECORD_WINDOW) return QUIET_POLL_INTERVAL_MS;
    return IDLE_POLL_INTERVAL_MS;
}

void schedule_pass(LoggingSystem& system, int delay_ms);

void run_scheduled_pass(std::uint64_t generation) {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (generation != system.generation || !system.active.load()) return;
    system.pending_pass.reset();
    if (system.loop.expired()) return;
    const int next_ms = process_global_log_queue(system);
    if (system.active.load()) schedule_pass(system, next_ms);
}

// Caller holds system.mutex.
void schedule_pass(LoggingSystem& system, int delay_ms) {
    const auto loop = system.loop.lock();
    if (!loop) return;
    const std::uint64_t generation = system.generation;
    system.pending_pass = loop->call_later(delay_ms, [generation] { run_scheduled_pass(generation); });
}

}  // namespace

const LogFormatter& base_formatter() {
    auto& store = formatter_store();
    if (const LogFormatter* current = store.current.load(std::memory_order_acquire)) return *current;
    return store.install(LOGGING_CONFIG.format, LOGGING_CONFIG.date_format);
}

void set_console_stream_for_testing(std::FILE* stream) {
    console_stream_override().store(stream, std::memory_order_release);
}

void set_wall_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock) {
    auto& holder = clock_holder();
    std::lock_guard lock(holder.mutex);
    holder.clock = std::move(clock);
}

bool logging_system_active() {
    return logging_system().active.load();
}

void setup_basic_logging(const std::shared_ptr<EventLoop>& loop, const LoggingConfig& config) {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (system.active.load()) return;

    const LogFormatter& formatter = formatter_store().install(config.format, config.date_format);
    system.queue = std::make_shared<GlobalLogQueue>();
    system.loop = loop;
    system.last_record_processed.reset();
    ++system.generation;

    Logger& root = root_logger();
    root.remove_all_handlers();
    root.set_level(level_from_name(config.default_root_level).value_or(Level::DEBUG));

    system.console.reset();
    if (config.enable_console) {
        system.console = std::make_shared<ConsoleHandler>(formatter);
        system.console->set_level(Level::DEBUG);
    }
    system.queue_handler = std::make_shared<QueuePuttingHandler>(system.queue);
    system.queue_handler->set_level(Level::DEBUG);
    root.add_handler(system.queue_handler);

    root.debug("Logging system initialized (queue-based).");

    system.active.store(true);
    schedule_pass(system, GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS);
}

void add_log_view_handler(std::shared_ptr<BufferedLogHandler> view, const LoggingConfig& /*config*/) {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (!system.active.load()) return;

    if (system.view && system.view != view) system.view->close();
    system.view.reset();
    if (!view) {
        print_line("Error adding the log view handler: there is no log view to attach");
        return;
    }
    view->set_level(Level::DEBUG);
    system.view = std::move(view);
    get_logger(VIEW_LOGGER_NAME).info("Log view handler added.");
}

void shutdown_logging_system() {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (!system.active.load()) return;

    system.active.store(false);
    if (system.pending_pass) {
        if (const auto loop = system.loop.lock()) loop->cancel(*system.pending_pass);
        system.pending_pass.reset();
    }
    process_global_log_queue(system);

    // The queue handler leaves the root as well: records logged from now on would only pile up.
    root_logger().remove_handler(system.queue_handler);
    for (const std::shared_ptr<Handler>& handler : {std::static_pointer_cast<Handler>(system.queue_handler),
                                                    system.console, std::static_pointer_cast<Handler>(system.view)}) {
        if (!handler) continue;
        try {
            handler->close();
        } catch (const std::exception& error) {
            print_line(fmt::format("Error closing a log handler: {}", error.what()));
        } catch (...) {
            print_line("Error closing a log handler: unknown error");
        }
    }
    system.queue_handler.reset();
    system.console.reset();
    system.view.reset();
    system.queue.reset();
    system.loop.reset();
}

}  // namespace rts::logging
