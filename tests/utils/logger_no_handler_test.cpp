#include "support/output_capture.hpp"
#include "utils/logger.hpp"

#include <gtest/gtest.h>

namespace {

// An argument that counts how often a record took a copy of it.
struct Counted {
    static inline int copies = 0;
    Counted() = default;
    Counted(const Counted&) { ++copies; }
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted&, fmt::format_context& context) const { return fmt::formatter<int>::format(7, context); }
};

namespace rts {
namespace {

// Before the logging system is set up no handler exists anywhere: a hot path that logs at debug
// level must not pay for a record that nobody would see.
TEST(LoggerWithoutHandlers, BuildsNoRecordUntilAHandlerExists) {
    auto& logger = logging::get_logger("target_simulator.core.hot_path");
    ASSERT_TRUE(logger.is_enabled_for(logging::Level::DEBUG));
    ASSERT_FALSE(logging::Logger::any_handler_installed());

    Counted argument;
    logger.debug("value {}", argument);
    EXPECT_EQ(Counted::copies, 0);

    {
        testing::LogCapture capture(logging::get_logger("target_simulator"));
        logger.debug("value {}", argument);
        EXPECT_GT(Counted::copies, 0);
        ASSERT_EQ(capture.records().size(), 1u);
        EXPECT_EQ(capture.records()[0].message, "value 7");
    }
    EXPECT_FALSE(logging::Logger::any_handler_installed());
}

}  // namespace
}  // namespace rts
