#include "utils/log_record_queue.hpp"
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

class QueuePuttingHandler final : public Handler {
public:
    explicit QueuePuttingHandler(std::shared_ptr<LogRecordQueue> queue) : queue_(std::move(queue)) {}

    // A full queue drops the record (and counts it) rather than hold up the thread that logs.
    void handle(const std::shared_ptr<const LogRecord>& record) override { queue_->push(record); }
    // A logger may still hold this handler in a list it took just before shutdown; the closed
    // queue takes nothing more, so nothing piles up where nobody drains any more.
    void close() override { queue_->close(); }

private:
    std::shared_ptr<LogRecordQueue> queue_;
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
    // Exists from set-up, or earlier while records are held for it (hold_records_until_setup).
    std::shared_ptr<LogRecordQueue> queue;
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

// Hands up to one batch to the console and the view and lets the view write it; returns how many
// records were taken. Caller holds system.mutex.
std::size_t process_one_batch(LoggingSystem& system) {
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
    // The batch made room: a gap left by a flood is reported now, not only when the next record
    // comes, which after a flood may be much later.
    if (system.queue) system.queue->report_drops_if_room();
    return taken;
}

// One pass over the queue; returns the delay before the next. Caller holds system.mutex.
int process_global_log_queue(LoggingSystem& system) {
    const std::size_t taken = process_one_batch(system);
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

// The queue and its handler on the root. Caller holds system.mutex.
void install_queue(LoggingSystem& system) {
    if (system.queue) return;
    system.queue = std::make_shared<LogRecordQueue>(LOG_QUEUE_CAPACITY);
    system.queue_handler = std::make_shared<QueuePuttingHandler>(system.queue);
    system.queue_handler->set_level(Level::DEBUG);
    root_logger().add_handler(system.queue_handler);
}

// Leaves the root and takes nothing more. Caller holds system.mutex.
void close_queue(LoggingSystem& system) {
    if (!system.queue_handler) return;
    root_logger().remove_handler(system.queue_handler);
    system.queue_handler->close();
}

void setup_basic_logging(const std::shared_ptr<EventLoop>& loop, const LoggingConfig& config) {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (system.active.load()) return;

    const LogFormatter& formatter = formatter_store().install(config.format, config.date_format);
    system.loop = loop;
    system.last_record_processed.reset();
    ++system.generation;

    // Records held since the program started stay queued ahead of everything logged from now on.
    install_queue(system);
    Logger& root = root_logger();
    root.add_handler(system.queue_handler);
    for (const auto& handler : root.handlers()) {
        if (handler != system.queue_handler) root.remove_handler(handler);
    }
    root.set_level(level_from_name(config.default_root_level).value_or(Level::DEBUG));

    system.console.reset();
    if (config.enable_console) {
        system.console = std::make_shared<ConsoleHandler>(formatter);
        system.console->set_level(Level::DEBUG);
    }

    root.debug("Logging system initialized (queue-based).");

    system.active.store(true);
    schedule_pass(system, GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS);
}

void hold_records_until_setup() {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (system.active.load()) return;
    install_queue(system);
}

void write_held_records_to_console() {
    auto& system = logging_system();
    std::lock_guard lock(system.mutex);
    if (system.active.load() || !system.queue) return;
    close_queue(system);
    const LogFormatter& formatter = base_formatter();
    std::FILE* stream = console_stream();
    while (const auto record = system.queue->pop()) {
        try {
            std::string line = formatter.format(*record);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stream);
        } catch (const std::exception& error) {
            print_line(fmt::format("Error writing a held log record: {}", error.what()));
        }
    }
    std::fflush(stream);
    system.queue_handler.reset();
    system.queue.reset();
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
    // Closed first, so the queue stops growing and every record it took reaches the console and
    // the view, in batches as in any pass. A pass takes at least one record while any is left.
    close_queue(system);
    while (system.queue && !system.queue->empty()) process_one_batch(system);

    for (const std::shared_ptr<Handler>& handler : {system.console, std::static_pointer_cast<Handler>(system.view)}) {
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
