/*
 * Checks the process-wide debug settings: a set of defaults, overrides merged on top of them, and
 * typed lookups with a fallback. Because the state is static, the fixture resets it before and
 * after each test. The lookups differ in strictness: flag turns a value of any JSON type into a
 * bool, text accepts only strings, and get returns the entry as it is.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

class DebugConfigTest : public ::testing::Test {
protected:
    void SetUp() override { DebugConfig::reset(); }
    void TearDown() override { DebugConfig::reset(); }
};

TEST_F(DebugConfigTest, StartsFromTheBuiltInDefaults) {
    // A braced list of pairs that each begin with a string becomes a JSON object. The keys are
    // kept in insertion order, so they are listed here in the order of the defaults.
    const Json expected = {
        {"save_tftp_scripts", false},
        {"save_sfp_json_payloads", false},
        {"temp_folder_name", "Temp"},
        {"enable_io_trace", true},
        {"io_trace_sent_filename", "sent_positions.csv"},
        {"io_trace_received_filename", "received_positions.csv"},
        {"enable_performance_profiling", true},
    };
    EXPECT_EQ(DebugConfig::snapshot(), expected);
    EXPECT_EQ(DebugConfig::defaults(), expected);
}

// One JSON value and the bool that flag must make of it.
struct FlagCase {
    const char* label;
    Json value;
    bool expected;
};
// Test names show the case's label rather than its bytes.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.label; }

class DebugConfigFlagTest : public DebugConfigTest, public ::testing::WithParamInterface<FlagCase> {};

// Zero, null and empty texts, arrays and objects read as false, all else as true. The text "no" is
// therefore true, and an array holding just 0 is true because it is not empty. A null entry counts
// as present and gives false rather than the fallback.
TEST_P(DebugConfigFlagTest, ReadsOperatorValuesAsTruthy) {
    const auto& param = GetParam();
    DebugConfig::apply_overrides(Json{{"enable_io_trace", param.value}});
    // The fallback is the opposite of the expectation, so a missed lookup cannot pass.
    EXPECT_EQ(DebugConfig::flag("enable_io_trace", !param.expected), param.expected);
}

// The lambda at the end makes the label part of the test's name, and GoogleTest allows only
// letters, digits and underscores there, hence labels such as "zero_real".
INSTANTIATE_TEST_SUITE_P(
    Values, DebugConfigFlagTest,
    ::testing::Values(FlagCase{"false", false, false}, FlagCase{"true", true, true}, FlagCase{"zero", 0, false},
                      FlagCase{"one", 1, true}, FlagCase{"zero_real", 0.0, false}, FlagCase{"half", 0.5, true},
                      FlagCase{"empty_text", "", false}, FlagCase{"text", "no", true}, FlagCase{"null", nullptr, false},
                      FlagCase{"empty_array", Json::array(), false}, FlagCase{"array", Json::array({0}), true},
                      FlagCase{"empty_object", Json::object(), false}, FlagCase{"object", Json{{"a", 1}}, true}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(DebugConfigTest, AbsentKeyGivesFallback) {
    EXPECT_TRUE(DebugConfig::flag("no_such_flag", true));
    EXPECT_FALSE(DebugConfig::flag("no_such_flag", false));
    EXPECT_EQ(DebugConfig::text("no_such_name", "dflt"), "dflt");
    // get has no fallback and answers null for an absent key, the same answer as for a stored
    // null.
    EXPECT_TRUE(DebugConfig::get("no_such_name").is_null());
}

TEST_F(DebugConfigTest, TextFallsBackWhenEntryIsNotText) {
    // The entry exists and is a string, so the fallback "x" is not used.
    EXPECT_EQ(DebugConfig::text("temp_folder_name", "x"), "Temp");
    DebugConfig::apply_overrides(Json{{"temp_folder_name", 42}});
    EXPECT_EQ(DebugConfig::text("temp_folder_name", "fallback"), "fallback");
    // The number is stored as given; it is only text that will not convert it.
    EXPECT_EQ(DebugConfig::get("temp_folder_name"), Json(42));
}

// Overrides are merged key by key: one replaces a default, one adds a new entry, and keys not
// named keep their values.
TEST_F(DebugConfigTest, OverridesReplaceAndAddWithoutTouchingOthers) {
    DebugConfig::apply_overrides(Json{{"temp_folder_name", "Scratch"}, {"extra_switch", true}});
    EXPECT_EQ(DebugConfig::text("temp_folder_name", ""), "Scratch");
    EXPECT_TRUE(DebugConfig::flag("extra_switch", false));
    EXPECT_EQ(DebugConfig::text("io_trace_sent_filename", ""), "sent_positions.csv");
    EXPECT_TRUE(DebugConfig::flag("enable_performance_profiling", false));
}

TEST_F(DebugConfigTest, NonObjectOverrideIsIgnored) {
    const auto before = DebugConfig::snapshot();
    // The array holds a key and a value side by side but is still no object, so it must not be
    // taken as an override.
    for (const Json& overrides : {Json(nullptr), Json::array({"enable_io_trace", false}), Json("x"), Json(0)}) {
        DebugConfig::apply_overrides(overrides);
        EXPECT_EQ(DebugConfig::snapshot(), before) << overrides.dump();
    }
}

TEST_F(DebugConfigTest, ResetRestoresDefaultsAndDropsAddedEntries) {
    // One override changes a default and the other adds a key, so the reset has to both restore
    // and remove.
    DebugConfig::apply_overrides(Json{{"enable_io_trace", false}, {"extra_switch", 1}});
    DebugConfig::reset();
    EXPECT_EQ(DebugConfig::snapshot(), DebugConfig::defaults());
    EXPECT_TRUE(DebugConfig::get("extra_switch").is_null());
}

}  // namespace
}  // namespace rts
