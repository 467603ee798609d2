/*
 * Checks a bounded queue of log records that refuses new ones when full and later puts a notice
 * with the number lost at the place of the gap. Small scripts of pushes, pops, reports and closes
 * run on a fresh queue, and what remains is drained and compared as text. The notice needs a place
 * of its own, so a push after a loss succeeds only when both it and the record fit.
 */
#include "utils/log_record_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rts::logging {
namespace {

// The message serves as the format string without arguments, so it comes back unchanged from
// message() as long as it has no braces.
std::shared_ptr<const LogRecord> record(const std::string& message) {
    auto made = std::make_shared<LogRecord>();
    made->level = Level::INFO;
    made->logger_name = "lrq";
    made->format = message;
    return made;
}

// Empties the queue: pop gives a null pointer when nothing is left, and that ends the loop.
std::vector<std::string> drain(LogRecordQueue& queue) {
    std::vector<std::string> messages;
    while (const auto taken = queue.pop()) messages.push_back(taken->message());
    return messages;
}

// A script of queue operations on a queue of four places: "+x" pushes x, "-" pops one, "r" reports
// the drops if there is room, "c" closes. What the queue then holds, oldest first, is compared.
TEST(LogRecordQueue, HoldsItsCapacityAndReportsTheGapWhereRecordsWereLost) {
    struct Case {
        const char* what;
        std::vector<std::string> script;
        std::vector<std::string> held;
    };
    // In the fourth case e is lost, and after one pop the single free place cannot take notice and
    // record, so f is lost too. The next pop makes two places, which the notice of 2 and g fill.
    const Case cases[] = {
        {"fills to its capacity", {"+a", "+b", "+c", "+d"}, {"a", "b", "c", "d"}},
        {"drops beyond it", {"+a", "+b", "+c", "+d", "+e", "+f"}, {"a", "b", "c", "d"}},
        {"the count goes in before the next record taken",
         {"+a", "+b", "+c", "+d", "+e", "-", "-", "+f"},
         {"c", "d", "1 log record dropped", "f"}},
        {"one free place is not enough for the count and a record",
         {"+a", "+b", "+c", "+d", "+e", "-", "+f", "-", "+g"},
         {"c", "d", "2 log records dropped", "g"}},
        {"a report needs one free place",
         {"+a", "+b", "+c", "+d", "+e", "+f", "r", "-", "r"},
         {"b", "c", "d", "2 log records dropped"}},
        {"nothing to report", {"+a", "r"}, {"a"}},
        {"closing reports an outstanding count beyond the capacity",
         {"+a", "+b", "+c", "+d", "+e", "+f", "+g", "c"},
         {"a", "b", "c", "d", "3 log records dropped"}},
        {"a closed queue takes nothing and counts nothing", {"+a", "c", "+b", "-", "+c", "r"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogRecordQueue queue(4);
        for (const std::string& step : c.script) {
            if (step == "-") {
                queue.pop();
            } else if (step == "r") {
                queue.report_drops_if_room();
            } else if (step == "c") {
                // Closing may exceed the capacity by the notice, giving five entries here, and
                // records already held can still be popped afterwards.
                queue.close();
            } else {
                queue.push(record(step.substr(1)));
            }
        }
        EXPECT_EQ(drain(queue), c.held);
    }
}

TEST(LogRecordQueue, PushSaysWhetherTheRecordWasTakenAndTheCountIsAWarningOfTheLoggingSystem) {
    LogRecordQueue queue(2);
    EXPECT_TRUE(queue.push(record("a")));
    EXPECT_TRUE(queue.push(record("b")));
    EXPECT_FALSE(queue.push(record("c")));
    EXPECT_EQ(queue.unreported_drops(), 1U);
    queue.pop();
    queue.pop();
    // Both places are free by now, so the count becomes a record of its own without waiting for
    // another push, and starts again from zero.
    queue.report_drops_if_room();
    EXPECT_EQ(queue.unreported_drops(), 0U);

    const auto notice = queue.pop();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->level, Level::WARNING);
    EXPECT_EQ(notice->logger_name, "target_simulator.utils.logger");
    EXPECT_EQ(notice->message(), "1 log record dropped");
    EXPECT_TRUE(queue.empty());

    queue.close();
    EXPECT_FALSE(queue.push(record("late")));
    // A push after closing fails like one on a full queue but is not counted, as no later notice
    // could report it.
    EXPECT_EQ(queue.unreported_drops(), 0U);
}

}  // namespace
}  // namespace rts::logging
