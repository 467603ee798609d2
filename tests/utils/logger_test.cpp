/*
 * Tests the logger tree, the way records reach handlers, the text a record produces and the
 * formatter, all without the queue or an event loop. A tree test takes loggers from get_logger
 * under its own name prefix, attaches KeepingHandler objects through the fixture, logs, and then
 * reads the kept records or an order list that several handlers share. Because loggers outlive a
 * test, the fixture puts back the root's level and removes the handlers it attached. The formatter
 * tests use no logger: they build a LogRecord by hand with a fixed local time and compare the
 * whole output text.
 */
#include "utils/logger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rts::logging {
namespace {

// Keeps the records themselves, so a test can format them long after the call that logged.
class KeepingHandler final : public Handler {
public:
    // Handlers given the same order list show in which sequence they were called. The list is
    // borrowed, and no lock is common to those handlers, so tests that share one log from a single
    // thread.
    explicit KeepingHandler(std::string tag = {}, std::vector<std::string>* order = nullptr)
        : tag_(std::move(tag)), order_(order) {}

    void handle(const std::shared_ptr<const LogRecord>& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
        if (order_ != nullptr) order_->push_back(tag_);
    }
    // Returns a copy made under the lock, so the caller can walk it while other records still
    // arrive.
    std::vector<std::shared_ptr<const LogRecord>> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::string tag_;
    std::vector<std::string>* order_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const LogRecord>> records_;
};

// Loggers live for the whole process; each test names its own and restores what it changed on
// shared ones (the root).
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { root_level_ = root_logger().level(); }
    void TearDown() override {
        root_logger().set_level(root_level_);
        // The order lists are locals of the test body and are gone by now; a handler left on a
        // logger would write to a dead vector at the next record.
        for (auto& [logger, handler] : attached_) logger->remove_handler(handler);
    }

    std::shared_ptr<KeepingHandler> attach(Logger& logger, std::string tag = {},
                                           std::vector<std::string>* order = nullptr) {
        auto handler = std::make_shared<KeepingHandler>(std::move(tag), order);
        logger.add_handler(handler);
        // A plain pointer to the logger is enough because loggers are not destroyed between tests.
        attached_.emplace_back(&logger, handler);
        return handler;
    }

private:
    Level root_level_ = Level::DEBUG;
    std::vector<std::pair<Logger*, std::shared_ptr<Handler>>> attached_;
};

TEST(LevelNames, AreMatchedExactlyInUpperCase) {
    struct Case {
        const char* name;
        std::optional<Level> level;
    };
    // nullopt marks names that must not match: other letter case, a short form, spaces at either
    // end, and the empty name.
    const Case cases[] = {
        {"NOTSET", Level::NOTSET}, {"DEBUG", Level::DEBUG},       {"INFO", Level::INFO},   {"WARNING", Level::WARNING},
        {"ERROR", Level::ERROR},   {"CRITICAL", Level::CRITICAL}, {"debug", std::nullopt}, {"Warning", std::nullopt},
        {"WARN", std::nullopt},    {" INFO", std::nullopt},       {"INFO ", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(level_from_name(c.name), c.level) << '"' << c.name << '"';
        // Names that were recognised must also survive the way back from level to name.
        if (c.level) {
            EXPECT_EQ(level_name(*c.level), c.name);
        }
    }
    // A value between the named levels has no name of its own and is written with its number.
    EXPECT_EQ(level_name(static_cast<Level>(15)), "Level 15");
}

TEST_F(LoggerTest, LoggersFormATreeByDottedName) {
    // The deepest name is asked for first, so both ancestors are created after it and still have
    // to end up above it.
    Logger& child = get_logger("lt_tree.gui.ppi_display");
    Logger& parent = get_logger("lt_tree.gui");
    Logger& top = get_logger("lt_tree");

    EXPECT_EQ(&get_logger("lt_tree.gui.ppi_display"), &child);
    EXPECT_EQ(child.name(), "lt_tree.gui.ppi_display");
    EXPECT_EQ(child.parent(), &parent);
    EXPECT_EQ(parent.parent(), &top);
    EXPECT_EQ(top.parent(), &root_logger());
    // The empty name and "root" are two spellings for the same root logger.
    EXPECT_EQ(&get_logger(""), &root_logger());
    EXPECT_EQ(&get_logger("root"), &root_logger());

    const auto names = logger_names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name : {"lt_tree", "lt_tree.gui", "lt_tree.gui.ppi_display"}) {
        // The child was asked for twice, yet its name may be listed just once.
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    }
}

TEST_F(LoggerTest, AncestorCreatedAfterTheChildTakesItsPlaceInTheTree) {
    // Missing ancestors are not created along with a logger, so the leaf hangs directly on the
    // root. This holds only while no other test in the process creates names under "lt_late".
    Logger& leaf = get_logger("lt_late.a.b.c");
    ASSERT_EQ(leaf.parent(), &root_logger());

    Logger& a = get_logger("lt_late.a");
    a.set_level(Level::ERROR);
    // The existing leaf is linked anew, so the ERROR set on `a` reaches it although it was created
    // earlier.
    EXPECT_EQ(leaf.parent(), &a);
    EXPECT_EQ(leaf.effective_level(), Level::ERROR);

    // A logger between the two, created last, links below `a` and above the leaf.
    Logger& b = get_logger("lt_late.a.b");
    EXPECT_EQ(leaf.parent(), &b);
    EXPECT_EQ(b.parent(), &a);
    b.set_level(Level::WARNING);
    EXPECT_EQ(leaf.effective_level(), Level::WARNING);

    // Creating a higher ancestor must not pull the leaf away from its nearer one.
    Logger& top = get_logger("lt_late");
    EXPECT_EQ(a.parent(), &top);
    EXPECT_EQ(leaf.parent(), &b);
}

TEST_F(LoggerTest, EffectiveLevelFollowsNearestSetLevelAndMatchesWholeNameParts) {
    // Gives the root a known level that differs from the ones set below, so an inherited INFO can
    // be told from the others.
    root_logger().set_level(Level::INFO);
    Logger& service = get_logger("lt_eff.service");
    Logger& worker = get_logger("lt_eff.service.worker");
    // Shares a text prefix with "lt_eff.service" but is no descendant of it.
    Logger& stranger = get_logger("lt_eff.serviceman");

    EXPECT_EQ(worker.effective_level(), Level::INFO);
    service.set_level(Level::ERROR);
    EXPECT_EQ(worker.effective_level(), Level::ERROR);
    EXPECT_EQ(stranger.effective_level(), Level::INFO);
    worker.set_level(Level::DEBUG);
    EXPECT_EQ(worker.effective_level(), Level::DEBUG);
    EXPECT_TRUE(worker.is_enabled_for(Level::DEBUG));
    EXPECT_FALSE(service.is_enabled_for(Level::WARNING));
    // NOTSET means "no own level", so the search goes up again and finds the ERROR of the service.
    worker.set_level(Level::NOTSET);
    EXPECT_EQ(worker.effective_level(), Level::ERROR);
}

TEST_F(LoggerTest, RecordPassesUpThroughEveryAncestorsHandlers) {
    Logger& parent = get_logger("lt_prop");
    Logger& child = get_logger("lt_prop.child");
    child.set_level(Level::DEBUG);
    std::vector<std::string> order;
    auto at_child = attach(child, "child", &order);
    auto at_parent = attach(parent, "parent", &order);
    auto at_root = attach(root_logger(), "root", &order);
    // Attached to the parent after at_parent. The expected lists below therefore also show that
    // the handlers of one logger run in the order they were added, before the record moves up to
    // the root.
    auto picky = attach(parent, "picky", &order);
    picky->set_level(Level::WARNING);

    child.info("to all");
    // "picky" is missing because INFO lies below its own level, although the logger itself let the
    // record through.
    EXPECT_EQ(order, (std::vector<std::string>{"child", "parent", "root"}));

    order.clear();
    child.error("severe");
    EXPECT_EQ(order, (std::vector<std::string>{"child", "parent", "picky", "root"}));

    // Records go up, never down.
    order.clear();
    parent.warning("from the parent");
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "picky", "root"}));

    // Below the effective level no record is made at all.
    order.clear();
    child.set_level(Level::ERROR);
    child.warning("dropped");
    EXPECT_TRUE(order.empty());

    // "to all" and "severe" reached the child's handler; the parent's warning does not go down and
    // the last one was dropped.
    ASSERT_EQ(at_child->records().size(), 2U);
    // records() returns a temporary copy, but the reference stays valid because the handler still
    // owns the record.
    const auto& record = *at_child->records().front();
    EXPECT_EQ(record.level, Level::INFO);
    EXPECT_EQ(record.logger_name, "lt_prop.child");
    EXPECT_EQ(record.message(), "to all");
}

TEST_F(LoggerTest, FailingHandlerDoesNotReachTheCallerNorStopOthers) {
    class Throwing final : public Handler {
    public:
        void handle(const std::shared_ptr<const LogRecord>&) override { throw std::runtime_error("handler broke"); }
    };
    // The failing handler sits on the logger itself and the keeper on the root, so the record
    // meets the exception first and must still climb further.
    Logger& logger = get_logger("lt_throwing");
    auto thrower = std::make_shared<Throwing>();
    logger.add_handler(thrower);
    auto keeper = attach(root_logger());

    EXPECT_NO_THROW(logger.error("still delivered"));
    // Removed by hand, as the fixture knows just the handlers from attach(). It stands before the
    // ASSERT, which could leave the test early with the thrower still attached.
    logger.remove_handler(thrower);
    ASSERT_EQ(keeper->records().size(), 1U);
    EXPECT_EQ(keeper->records().front()->message(), "still delivered");
}

TEST_F(LoggerTest, ArgumentsOutliveTheCallersStorage) {
    Logger& logger = get_logger("lt_args");
    auto keeper = attach(logger);
    {
        // Each argument below points into storage of this block, which is overwritten after the
        // call and gone before the message is built.
        std::string text = "first value";
        const std::string_view view = text;
        std::vector<int> numbers{1, 2, 3};
        char buffer[] = "buffered";
        logger.info("{} | {} | {} | {}", view, fmt::string_view(text), fmt::join(numbers, ","),
                    static_cast<const char*>(buffer));
        // The same length keeps the string's buffer, so a record that had stored just the view
        // would now read X characters.
        text.assign(text.size(), 'X');
        numbers.assign({9, 9, 9, 9, 9, 9, 9, 9});
        buffer[0] = 'X';
    }
    // The text is formatted here for the first time, from what the record itself holds.
    ASSERT_EQ(keeper->records().size(), 1U);
    EXPECT_EQ(keeper->records().front()->message(), "first value | first value | 1,2,3 | buffered");
}

TEST_F(LoggerTest, MessageWithUnfittingFormatIsReadableInsteadOfThrowing) {
    Logger& logger = get_logger("lt_bad_format");
    auto keeper = attach(logger);
    // fmt::runtime puts off the check of the format string, which could otherwise refuse these
    // calls at compile time.
    logger.info(fmt::runtime("needs {} and {}"), 1);
    logger.info(fmt::runtime("wrong type {:d}"), std::string("text"));
    ASSERT_EQ(keeper->records().size(), 2U);
    for (const auto& record : keeper->records()) {
        std::string message;
        EXPECT_NO_THROW(message = record->message());
        // The replacement text has to contain the format string, so that the faulty logging call
        // can be found from the output.
        EXPECT_NE(message.find(record->format), std::string::npos) << message;
    }
}

TEST_F(LoggerTest, ExceptionDescriptionIncludesTypeMessageAndCause) {
    Logger& logger = get_logger("lt_exception");
    auto keeper = attach(logger);
    try {
        try {
            throw std::out_of_range("index 7");
        } catch (...) {
            // Thrown while the out_of_range is being handled, so the new exception carries it as
            // its cause.
            std::throw_with_nested(std::runtime_error("loading failed"));
        }
    } catch (const std::exception& error) {
        logger.log_exception(Level::ERROR, error, "Could not load {}", "scenario");
    }
    ASSERT_EQ(keeper->records().size(), 1U);
    const auto& record = *keeper->records().front();
    EXPECT_EQ(record.message(), "Could not load scenario");
    EXPECT_NE(record.exception_text.find("loading failed"), std::string::npos) << record.exception_text;
    // Searched as a part of the name, because throw_with_nested throws a type derived from
    // runtime_error whose full name depends on the library. The cause was thrown plainly and can
    // be compared exactly.
    EXPECT_NE(record.exception_text.find("runtime_error"), std::string::npos) << record.exception_text;
    EXPECT_NE(record.exception_text.find("\nCaused by: std::out_of_range: index 7"), std::string::npos)
        << record.exception_text;
}

TEST_F(LoggerTest, TemporaryLogLevelRestoresTheOwnLevelAlsoOnException) {
    Logger& parent = get_logger("lt_temp");
    Logger& logger = get_logger("lt_temp.child");
    parent.set_level(Level::ERROR);
    {
        auto guard = temporary_log_level(logger, Level::DEBUG);
        EXPECT_EQ(logger.effective_level(), Level::DEBUG);
    }
    // Restores its own NOTSET, so the inherited level shows again.
    EXPECT_EQ(logger.level(), Level::NOTSET);
    EXPECT_EQ(logger.effective_level(), Level::ERROR);

    // The second half starts from an own level, so restoring it can be told apart from merely
    // clearing it to NOTSET.
    logger.set_level(Level::WARNING);
    EXPECT_THROW(
        {
            auto guard = temporary_log_level(logger, Level::CRITICAL);
            EXPECT_EQ(logger.level(), Level::CRITICAL);
            throw std::runtime_error("leaving early");
        },
        std::runtime_error);
    // The guard was destroyed while the exception left the block, before EXPECT_THROW caught it.
    EXPECT_EQ(logger.level(), Level::WARNING);
}

// --- The formatter ---

std::chrono::system_clock::time_point local_time(int hour, int minute, int second) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so these values give 2024-03-14.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime find out whether daylight saving time applies, so the hour
    // stays as given in any time zone.
    local.tm_isdst = -1;
    // mktime yields whole seconds; the 250 ms are added to show up as ",250" where milliseconds
    // are printed.
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(250);
}

LogRecord make_record(Level level, std::string name, std::string message) {
    LogRecord record;
    record.level = level;
    record.logger_name = std::move(name);
    record.created = local_time(17, 34, 21);
    // The message goes in as an argument, so braces inside it are not read as placeholders.
    record.format = "{}";
    record.args.push_back(std::move(message));
    return record;
}

TEST(LogFormatter, WritesTheProgramsLogLine) {
    const LogFormatter formatter(LOGGING_CONFIG.format, LOGGING_CONFIG.date_format);
    struct Case {
        Level level;
        const char* name;
        const char* expected;
    };
    // The level column is 8 wide and the name column 25: "target_simulator" has 16 characters and
    // gets 9 spaces, then comes the " : ". "Level 35" happens to fill its 8 columns exactly.
    const Case cases[] = {
        {Level::INFO, "target_simulator", "17:34:21 [INFO    ] target_simulator          : Ready"},
        {Level::CRITICAL, "x", "17:34:21 [CRITICAL] x                         : Ready"},
        // Longer than its column: written whole, the rest of the line shifts.
        {Level::DEBUG, "target_simulator.core.sfp_transport",
         "17:34:21 [DEBUG   ] target_simulator.core.sfp_transport : Ready"},
        {static_cast<Level>(35), "target_simulator", "17:34:21 [Level 35] target_simulator          : Ready"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.format(make_record(c.level, c.name, "Ready")), c.expected);
    }
}

TEST(LogFormatter, ExceptionTextFollowsOnItsOwnLines) {
    const LogFormatter formatter(LOGGING_CONFIG.format, LOGGING_CONFIG.date_format);
    auto record = make_record(Level::ERROR, "target_simulator", "Save failed");
    record.exception_text = "std::runtime_error: disk full\nCaused by: std::system_error: EIO";
    // One line break separates the message from the exception text, and none is added at the end.
    EXPECT_EQ(formatter.format(record),
              "17:34:21 [ERROR   ] target_simulator          : Save failed\n"
              "std::runtime_error: disk full\nCaused by: std::system_error: EIO");
}

TEST(LogFormatter, UnderstandsWidthsPrecisionAndEscapes) {
    struct Case {
        const char* format;
        const char* date_format;
        const char* expected;
    };
    // A plain width pads on the left, a minus sign on the right, and ".4" cuts WARNING to WARN.
    // Width counts characters, not bytes: "héllo" takes 6 bytes in UTF-8 but gets 2 spaces to
    // reach 7. Unknown fields and an unclosed one are copied as they stand, and an empty date
    // format gives the full date with milliseconds.
    const Case cases[] = {
        {"%(levelname)8s|%(name)-6s|%(message)s", "%H:%M", " WARNING|ab    |héllo"},
        {"%(levelname).4s %(levelno)d 100%% %(message)-7s|", "%H:%M", "WARN 30 100% héllo  |"},
        {"[%(asctime)s] %(unknown)s %(message", "%H.%M.%S", "[17.34.21] %(unknown)s %(message"},
        {"%(asctime)s", "", "2024-03-14 17:34:21,250"},
    };
    for (const auto& c : cases) {
        const LogFormatter formatter(c.format, c.date_format);
        EXPECT_EQ(formatter.format(make_record(Level::WARNING, "ab", "héllo")), c.expected) << c.format;
    }
}

}  // namespace
}  // namespace rts::logging
