#pragma once

// Process-wide named loggers. A record is tested against the logger's effective level on the
// producing thread and, when it passes, handed to the handlers of the logger and its ancestors;
// after set-up the root's only handler puts it into the global queue. Message formatting, console
// output and the log view all happen later, in the processing pass on the event loop.

#include "config.hpp"
#include "utils/event_loop.hpp"

#include <fmt/args.h>
#include <fmt/format.h>
#if FMT_VERSION >= 110000
#include <fmt/ranges.h>  // fmt::join_view moved here
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rts::logging {

namespace detail {
template <typename T>
struct is_join_view : std::false_type {};
template <typename It, typename Sentinel, typename Char>
struct is_join_view<fmt::join_view<It, Sentinel, Char>> : std::true_type {};
}  // namespace detail

enum class Level : int { NOTSET = 0, DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

// "DEBUG", "INFO", ...; a number that is no level gives "Level N".
std::string level_name(Level level);
// Exact, upper-case names only ("debug" is no level name).
std::optional<Level> level_from_name(std::string_view name);

struct LogRecord {
    Level level = Level::NOTSET;
    std::string logger_name;
    std::chrono::system_clock::time_point created;
    std::string format;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    // Description of an attached exception; empty when none.
    std::string exception_text;

    // The message with its arguments filled in. Runs on the consuming side; a format that does not
    // fit its arguments yields the raw format and the error instead of throwing.
    std::string message() const;
};

class Handler {
public:
    virtual ~Handler() = default;
    Level level() const { return level_.load(std::memory_order_relaxed); }
    void set_level(Level level) { level_.store(level, std::memory_order_relaxed); }
    // On a logger: called on the thread that logged, so it must be cheap and thread-safe. The
    // console and the log view are called by the processing pass instead.
    virtual void handle(const std::shared_ptr<const LogRecord>& record) = 0;
    virtual void close() {}

private:
    std::atomic<Level> level_{Level::DEBUG};
};

// A handler whose output is written in batches (the GUI log view): the processing pass hands it
// each record through handle() and then calls flush_pending() once, both on the event loop's thread.
class BufferedLogHandler : public Handler {
public:
    virtual void flush_pending() = 0;
};

class Logger {
public:
    Logger(std::string name, Logger* parent);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::string& name() const { return name_; }
    // Can change while the program runs: a logger created later between this one and its parent
    // takes the parent's place.
    Logger* parent() const { return parent_.load(std::memory_order_acquire); }

    // The logger's own level (NOTSET by default).
    Level level() const { return level_.load(std::memory_order_relaxed); }
    void set_level(Level level) { level_.store(level, std::memory_order_relaxed); }
    // Own level when set, else the nearest ancestor's that is set, else the root's.
    Level effective_level() const;
    bool is_enabled_for(Level level) const { return level >= effective_level() && level != Level::NOTSET; }

    void add_handler(std::shared_ptr<Handler> handler);
    // False while no logger of the tree has a handler: a record would reach nobody.
    static bool any_handler_installed();
    void remove_handler(const std::shared_ptr<Handler>& handler);
    void remove_all_handlers();
    std::vector<std::shared_ptr<Handler>> handlers() const;

    template <typename... Args>
    void log(Level level, fmt::format_string<Args...> format, Args&&... args) {
        if (!is_enabled_for(level) || !any_handler_installed()) return;
        dispatch(make_record(level, fmt::string_view(format), std::forward<Args>(args)...));
    }
    // Logs with the description of an exception on the following line.
    template <typename... Args>
    void log_exception(Level level, const std::exception& error, fmt::format_string<Args...> format, Args&&... args) {
        if (!is_enabled_for(level) || !any_handler_installed()) return;
        auto record = make_record(level, fmt::string_view(format), std::forward<Args>(args)...);
        record->exception_text = describe_exception(error);
        dispatch(std::move(record));
    }

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::DEBUG, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::INFO, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warning(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::WARNING, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::ERROR, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(fmt::format_string<Args...> format, Args&&... args) {
        log(Level::CRITICAL, format, std::forward<Args>(args)...);
    }

private:
    friend class LoggerRegistry;

    template <typename... Args>
    std::shared_ptr<LogRecord> make_record(Level level, fmt::string_view format, Args&&... args) {
        auto record = std::make_shared<LogRecord>();
        record->level = level;
        record->logger_name = name_;
        record->created = std::chrono::system_clock::now();
        record->format.assign(format.data(), format.size());
        (push_arg(record->args, std::forward<Args>(args)), ...);
        return record;
    }

    // The store keeps views as views; the record outlives the caller's strings, so views are copied.
    // A join view points into the caller's range, which may be gone by the time the record is
    // formatted, so it is the one argument turned into text here.
    template <typename T>
    static void push_arg(fmt::dynamic_format_arg_store<fmt::format_context>& store, T&& value) {
        using Plain = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<Plain, std::string_view> || std::is_same_v<Plain, fmt::string_view>) {
            store.push_back(std::string(value.data(), value.size()));
        } else if constexpr (detail::is_join_view<Plain>::value) {
            store.push_back(fmt::to_string(value));
        } else {
            store.push_back(std::forward<T>(value));
        }
    }

    static std::string describe_exception(const std::exception& error);
    void dispatch(std::shared_ptr<const LogRecord> record) const;

    using HandlerList = std::vector<std::shared_ptr<Handler>>;

    std::string name_;
    std::atomic<Logger*> parent_;
    std::atomic<Level> level_{Level::NOTSET};
    // Replaced as a whole on change, so a record being dispatched keeps the list it started with
    // and calls its handlers without holding the lock.
    mutable std::mutex handlers_mutex_;
    std::shared_ptr<const HandlerList> handlers_;
};

// The logger of that dotted name, created on first use; "" and "root" give the root logger.
// Loggers live as long as the process, so the reference stays valid.
Logger& get_logger(std::string_view name);
Logger& root_logger();
// Names of every logger created so far (the root excepted), sorted.
std::vector<std::string> logger_names();

// Sets the logger's own level for the life of the guard and restores the previous own level after,
// also when the scope is left by an exception.
class TemporaryLogLevel {
public:
    TemporaryLogLevel(Logger& logger, Level level);
    ~TemporaryLogLevel();
    TemporaryLogLevel(const TemporaryLogLevel&) = delete;
    TemporaryLogLevel& operator=(const TemporaryLogLevel&) = delete;

private:
    Logger& logger_;
    Level previous_;
};

// `auto guard = temporary_log_level(logger, Level::DEBUG);`
[[nodiscard]] inline TemporaryLogLevel temporary_log_level(Logger& logger, Level level) {
    return TemporaryLogLevel(logger, level);
}

// Turns a record into its log line ("17:34:21 [INFO    ] target_simulator          : Ready") from a
// format of %(asctime)s, %(levelname)s, %(name)s and %(message)s fields with optional widths
// ("%(levelname)-8s"), and a strftime date format. An attached exception follows on new lines.
class LogFormatter {
public:
    LogFormatter(std::string format, std::string date_format);
    std::string format(const LogRecord& record) const;
    // The record's time in local time by the date format.
    std::string format_time(const LogRecord& record) const;

    const std::string& format_text() const { return format_; }
    const std::string& date_format() const { return date_format_; }

private:
    enum class Field { LITERAL, ASCTIME, LEVELNAME, LEVELNO, NAME, MESSAGE };
    struct Piece {
        Field field = Field::LITERAL;
        std::string text;    // the literal, or the whole field as written when not understood
        int width = 0;       // minimum width in characters
        bool left = false;   // pad on the right
        int precision = -1;  // at most this many characters of the value; -1: all
    };

    std::string format_;
    std::string date_format_;
    // The format taken apart once, so a pass formats without parsing.
    std::vector<Piece> pieces_;
};

// --- The queue-based system ---

constexpr int GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS = 200;
constexpr std::size_t LOG_BATCH_SIZE = 50;
// Records waiting for the processing pass, at most. More would not fit the log view either, and
// at 50 records a pass the newest record waits at most 4 s. What does not fit is dropped and
// counted; the count is logged ("N log records dropped") where the records are missing.
constexpr std::size_t LOG_QUEUE_CAPACITY = 1000;

// Sets the system up once: root level, console handler (not attached to any logger; only the
// processing pass calls it), the queue handler as the root's only handler, and the first pass
// 200 ms later on `loop`. Records held since hold_records_until_setup stay queued ahead of the
// ones logged from now on. A call while active does nothing. The loop is held weakly: once it is
// gone no further pass is scheduled.
void setup_basic_logging(const std::shared_ptr<EventLoop>& loop, const LoggingConfig& config);
// For the very start of a program: every record logged from now until set-up is queued (within the
// queue's bound) and reaches the console and the log view with the first passes after set-up, in
// order, instead of being lost. Nothing while active or already holding.
void hold_records_until_setup();
// For a program that ends without having set the system up: writes the records still held to the
// console stream, stops holding, and takes no further record. Nothing unless holding.
void write_held_records_to_console();
// Attaches the log view (replacing and closing an earlier one) at level DEBUG; nothing unless
// active. The view takes its colours from `config` itself. A null view leaves no view attached
// and is reported with one line on standard output.
void add_log_view_handler(std::shared_ptr<BufferedLogHandler> view, const LoggingConfig& config);
// Nothing unless active. The queue is closed and drained in last passes, so the console and the
// view get every record it took; then no further pass, every handler closed, and the queue handler
// leaves the root, so later records go nowhere.
void shutdown_logging_system();
bool logging_system_active();
// The formatter of the running system (built from LOGGING_CONFIG before set-up).
const LogFormatter& base_formatter();

// Holds records from construction until set-up; at destruction writes whatever is still held to
// the console (the program ended, or failed, before the system was set up). One for each main().
class StartupRecordHold {
public:
    StartupRecordHold() { hold_records_until_setup(); }
    ~StartupRecordHold() { write_held_records_to_console(); }
    StartupRecordHold(const StartupRecordHold&) = delete;
    StartupRecordHold& operator=(const StartupRecordHold&) = delete;
};

// Console output goes to standard error unless a test swaps the stream (nullptr: back to it).
void set_console_stream_for_testing(std::FILE* stream);
// The wall clock behind the pass cadence (how long ago the last record was processed), so tests on
// virtual time need not sleep. An empty function restores the system clock.
void set_wall_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace rts::logging
