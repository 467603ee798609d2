/*
 * Keeps a tree of named loggers and carries each record from its logger up to the root. The
 * registry creates loggers on demand and links each to its nearest existing ancestor by dotted
 * name; dispatch() follows those links and offers the record to the handlers found on the way.
 * Handler lists are never changed once published: adding or removing builds a new list and swaps
 * it in under the logger's mutex. A process-wide count of attached handlers is kept in step with
 * these swaps.
 */
#include "utils/logger.hpp"

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <map>
#include <typeinfo>
#include <utility>

namespace rts::logging {

namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> LEVEL_NAMES{{
    {"NOTSET", Level::NOTSET},
    {"DEBUG", Level::DEBUG},
    {"INFO", Level::INFO},
    {"WARNING", Level::WARNING},
    {"ERROR", Level::ERROR},
    {"CRITICAL", Level::CRITICAL},
}};

std::string demangled_type_name(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // If demangling fails, the raw type name is used.
    std::string result = (status == 0 && name != nullptr) ? name : type.name();
    std::free(name);  // NOLINT: allocated by the demangler with malloc
    return result;
}

void describe_into(const std::exception& error, std::string& out) {
    // The reference is polymorphic, so typeid gives the thrown type, not std::exception.
    out += demangled_type_name(typeid(error));
    out += ": ";
    out += error.what();
    try {
        // Throws the stored cause if there is one and otherwise returns, which ends the chain. The
        // recursion runs inside the catch block, while the cause is still alive.
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        out += "\nCaused by: ";
        describe_into(cause, out);
    } catch (...) {
        out += "\nCaused by: an exception of unknown type";
    }
}

}  // namespace

std::string level_name(Level level) {
    for (const auto& [name, value] : LEVEL_NAMES) {
        if (value == level) return std::string(name);
    }
    // A value between the named levels is still printable: 15 gives "Level 15".
    return fmt::format("Level {}", static_cast<int>(level));
}

std::optional<Level> level_from_name(std::string_view name) {
    for (const auto& [known, value] : LEVEL_NAMES) {
        // The match is exact, so "info" in lower case gives nothing.
        if (known == name) return value;
    }
    return std::nullopt;
}

std::string LogRecord::message() const {
    try {
        return fmt::vformat(format, args);
    } catch (const std::exception& error) {
        // A format that does not fit its arguments throws in fmt; the raw format and the reason
        // are returned instead, so the record is not lost.
        return fmt::format("{} (message could not be formatted: {})", format, error.what());
    }
}

// --- Logger ---

Logger::Logger(std::string name, Logger* parent)
    : name_(std::move(name)), parent_(parent), handlers_(std::make_shared<const HandlerList>()) {}

// The nearest level that is set wins: if "a.b" is NOTSET and "a" is ERROR, "a.b" gets ERROR
// whatever the root has.
Level Logger::effective_level() const {
    for (const Logger* logger = this; logger != nullptr; logger = logger->parent()) {
        const Level own = logger->level();
        if (own != Level::NOTSET) return own;
    }
    return Level::NOTSET;
}

namespace {

// Handlers attached anywhere in the tree. While there are none (before set-up, in tools that never
// log), a record would reach nobody, so none is built.
std::atomic<long>& installed_handler_count() {
    static std::atomic<long> count{0};
    return count;
}

}  // namespace

// Relaxed order is enough because the count only answers yes or no; the lists themselves are read
// under their mutex.
bool Logger::any_handler_installed() { return installed_handler_count().load(std::memory_order_relaxed) > 0; }

void Logger::add_handler(std::shared_ptr<Handler> handler) {
    if (!handler) return;
    std::lock_guard lock(handlers_mutex_);
    for (const auto& present : *handlers_) {
        // Attached twice, a handler would get each record twice, and the count would rise with it.
        if (present == handler) return;
    }
    // Works on a copy because a dispatch() in another thread may be walking the current list.
    auto next = std::make_shared<HandlerList>(*handlers_);
    next->push_back(std::move(handler));
    installed_handler_count().fetch_add(1, std::memory_order_relaxed);
    handlers_ = std::move(next);
}

void Logger::remove_handler(const std::shared_ptr<Handler>& handler) {
    std::lock_guard lock(handlers_mutex_);
    auto next = std::make_shared<HandlerList>();
    for (const auto& present : *handlers_) {
        if (present != handler) next->push_back(present);
    }
    // The difference in size is 0 when the handler was not attached, so the count stays right.
    installed_handler_count().fetch_sub(static_cast<long>(handlers_->size() - next->size()), std::memory_order_relaxed);
    handlers_ = std::move(next);
}

void Logger::remove_all_handlers() {
    std::lock_guard lock(handlers_mutex_);
    installed_handler_count().fetch_sub(static_cast<long>(handlers_->size()), std::memory_order_relaxed);
    handlers_ = std::make_shared<const HandlerList>();
}

std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
    std::lock_guard lock(handlers_mutex_);
    return *handlers_;
}

std::string Logger::describe_exception(const std::exception& error) {
    std::string text;
    describe_into(error, text);
    return text;
}

// Only the handlers' levels are compared here. The level of an ancestor logger does not stop a
// record coming from below.
void Logger::dispatch(std::shared_ptr<const LogRecord> record) const {
    for (const Logger* logger = this; logger != nullptr; logger = logger->parent()) {
        // The lock covers only the copy of the pointer, so a slow handler does not block changes
        // to the list. A handler removed meanwhile can still receive this record.
        std::shared_ptr<const HandlerList> handlers;
        {
            std::lock_guard lock(logger->handlers_mutex_);
            handlers = logger->handlers_;
        }
        for (const auto& handler : *handlers) {
            if (record->level < handler->level()) continue;
            // Logging must never throw into the code that logs; the record is lost for this handler only.
            try {
                handler->handle(record);
            } catch (const std::exception& error) {
                // Goes straight to stderr: a log record about the failure could reach the same
                // failing handler again.
                std::fprintf(stderr, "--- Logging error --- %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "--- Logging error --- unknown failure in a log handler\n");
            }
        }
    }
}

// --- The registry ---

class LoggerRegistry {
public:
    static LoggerRegistry& instance() {
        // Never destroyed: threads still logging while the process exits keep valid loggers.
        static auto* registry = new LoggerRegistry();
        return *registry;
    }

    Logger& root() { return root_; }

    Logger& get(std::string_view name) {
        // Both names mean the root, which lives outside the map and is therefore absent from
        // names().
        if (name.empty() || name == "root") return root_;
        std::lock_guard lock(mutex_);
        // Entries are never erased and each logger has its own allocation, so returned references
        // stay valid as the map grows.
        if (const auto found = loggers_.find(name); found != loggers_.end()) return *found->second;

        auto created = std::make_unique<Logger>(std::string(name), nearest_ancestor(name));
        Logger& logger = *created;
        adopt_descendants(logger);
        loggers_.emplace(logger.name(), std::move(created));
        return logger;
    }

    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        result.reserve(loggers_.size());
        for (const auto& entry : loggers_) result.push_back(entry.first);
        return result;
    }

private:
    // With a level set on the root, effective_level() finds one for every logger unless the root
    // is later set to NOTSET.
    LoggerRegistry() : root_("root", nullptr) { root_.set_level(Level::DEBUG); }

    // Caller holds mutex_.
    Logger* nearest_ancestor(std::string_view name) {
        // For "a.b.c" this tries "a.b", then "a", then falls back to the root. The test for dot >
        // 0 keeps dot - 1 from wrapping.
        for (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0; dot = name.rfind('.', dot - 1)) {
            if (const auto found = loggers_.find(name.substr(0, dot)); found != loggers_.end()) {
                return found->second.get();
            }
        }
        return &root_;
    }

    // Loggers created earlier under this name linked past it to a higher ancestor; the new logger
    // now sits between them. Caller holds mutex_.
    void adopt_descendants(Logger& logger) {
        const std::string prefix = logger.name() + ".";
        // The map is sorted, so all names with this prefix are adjacent. The final dot keeps
        // "a.bc" from passing as a descendant of "a.b".
        for (auto it = loggers_.lower_bound(prefix); it != loggers_.end() && it->first.starts_with(prefix); ++it) {
            Logger& descendant = *it->second;
            const Logger* parent = descendant.parent();
            // If "a" is created after "a.b" and "a.b.c", then "a.b" moves from the root to "a",
            // while "a.b.c" keeps "a.b", which already lies below "a".
            if (parent == nullptr || !parent->name().starts_with(prefix)) {
                descendant.parent_.store(&logger, std::memory_order_release);
            }
        }
    }

    mutable std::mutex mutex_;
    Logger root_;
    // The transparent comparison allows lookup by string_view without building a string;
    // adopt_descendants() relies on the ordering.
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers_;
};

Logger& get_logger(std::string_view name) {
    return LoggerRegistry::instance().get(name);
}

Logger& root_logger() {
    return LoggerRegistry::instance().root();
}

std::vector<std::string> logger_names() {
    return LoggerRegistry::instance().names();
}

// --- TemporaryLogLevel ---

TemporaryLogLevel::TemporaryLogLevel(Logger& logger, Level level) : logger_(logger), previous_(logger.level()) {
    logger_.set_level(level);
}

TemporaryLogLevel::~TemporaryLogLevel() {
    // Restores the logger's own level, so one that was NOTSET inherits again. Overlapping
    // instances on one logger must end in reverse order, or an outdated level remains.
    logger_.set_level(previous_);
}

}  // namespace rts::logging
