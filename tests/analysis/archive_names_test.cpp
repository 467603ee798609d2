#include "analysis/archive_names.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace rts {
namespace {

using namespace std::chrono;

struct SafeNameCase {
    const char* name;
    const char* safe;
};

TEST(SafeScenarioName, KeepsLettersDigitsSpacesAndUnderscoresOfAnyScript) {
    const SafeNameCase cases[] = {
        {"Alpha-1 / test ", "Alpha1  test"},
        {"plain_name 2", "plain_name 2"},
        {"  leading kept, trailing not \t ", "  leading kept trailing not"},
        {"Ñandú über Straße", "Ñandú über Straße"},
        {"Радар цель 7", "Радар цель 7"},
        {"目标 α-β", "目标 αβ"},
        {"רדאר.ב", "רדארב"},
        {"رادار، هدف ٣", "رادار هدف ٣"},
        {"レーダー「試験」", "レーダー試験"},
        {"x²·½ µs", "x²½ µs"},
        {"café\xcc\x81", "café"},       // a combining accent standing alone is not a letter
        {"€100 — 5×3 ✈ 🚀", "100  53"},  // currency, dash, maths, dingbat and emoji go
        {"Test\xff\xc3(", "Test"},      // bytes that are not UTF-8 are dropped
        {"\xe2\x80", ""},               // a sequence cut short
        {"\xc0\xaf", ""},               // an overlong '/' must not come back as a slash
        {"-./\\:*?\"<>|", ""},
        {"", ""},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(safe_scenario_name(test_case.name), test_case.safe) << test_case.name;
    }
}

TEST(SafeScenarioName, LongNamesAreCutAtACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 150; ++i) name += "Ж";  // two bytes each
    const std::string safe = safe_scenario_name(name);
    EXPECT_LE(safe.size(), MAX_SAFE_NAME_BYTES);
    EXPECT_GE(safe.size(), MAX_SAFE_NAME_BYTES - 1);
    EXPECT_EQ(safe.size() % 2, 0u);
    EXPECT_EQ(safe.substr(0, 4), "ЖЖ");

    // Cut just after a space: the trailing space goes as well.
    const std::string spaced = std::string(MAX_SAFE_NAME_BYTES - 1, 'a') + " bcd";
    EXPECT_EQ(safe_scenario_name(spaced), std::string(MAX_SAFE_NAME_BYTES - 1, 'a'));
}

TEST(NameLetterOrDigit, BlocksAtTheirEdges) {
    EXPECT_TRUE(is_name_letter_or_digit(U'z'));
    EXPECT_FALSE(is_name_letter_or_digit(U'-'));
    EXPECT_TRUE(is_name_letter_or_digit(U'\u00AA'));   // ª
    EXPECT_FALSE(is_name_letter_or_digit(U'\u00A0'));  // no-break space
    EXPECT_TRUE(is_name_letter_or_digit(U'\u00C0'));
    EXPECT_TRUE(is_name_letter_or_digit(U'\u0939'));   // Devanagari HA
    EXPECT_FALSE(is_name_letter_or_digit(U'\u0964'));  // danda
    EXPECT_TRUE(is_name_letter_or_digit(U'\u0E01'));   // Thai KO KAI
    EXPECT_FALSE(is_name_letter_or_digit(U'\u3000'));  // ideographic space
    EXPECT_TRUE(is_name_letter_or_digit(U'\u3042'));   // hiragana A
    EXPECT_TRUE(is_name_letter_or_digit(U'\uAC00'));   // hangul GA
    EXPECT_FALSE(is_name_letter_or_digit(U'\uE000'));  // private use
    EXPECT_TRUE(is_name_letter_or_digit(U'\uFF21'));   // fullwidth A
    EXPECT_FALSE(is_name_letter_or_digit(U'\uFF0C'));  // fullwidth comma
    EXPECT_TRUE(is_name_letter_or_digit(U'\U00020000'));
    EXPECT_FALSE(is_name_letter_or_digit(U'\U0001F680'));
}

class ArchiveTimeNames : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (had_tz_) saved_tz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_) {
            setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // 2024-03-05 07:08:09 UTC plus `micros`.
    static system_clock::time_point at(long micros) {
        return system_clock::time_point(seconds(1709622489)) + microseconds(micros);
    }

private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

TEST_F(ArchiveTimeNames, StagingAndBaseNamesInLocalTime) {
    EXPECT_EQ(staging_base_name(at(12345), "Alpha1  test"), "20240305_070809_012345_Alpha1  test");
    EXPECT_EQ(staging_base_name(at(999999), ""), "20240305_070809_999999_");
    EXPECT_EQ(archive_base_name(at(999999), "Alpha"), "20240305_070809_Alpha");
    EXPECT_EQ(archive_base_name(at(0), "Alpha", 2), "20240305_070809_Alpha_2");
    EXPECT_EQ(archive_base_name(at(0), "", 3), "20240305_070809__3");

    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(archive_base_name(at(0), "x"), "20240305_080809_x");
}

TEST_F(ArchiveTimeNames, UtcTimestampLeavesOutAZeroFraction) {
    setenv("TZ", "CET-1", 1);  // local time must not leak into the UTC text
    tzset();
    EXPECT_EQ(utc_iso_timestamp(at(12345)), "2024-03-05T07:08:09.012345");
    EXPECT_EQ(utc_iso_timestamp(at(0)), "2024-03-05T07:08:09");
    EXPECT_EQ(utc_iso_timestamp(at(1)), "2024-03-05T07:08:09.000001");
}

}  // namespace
}  // namespace rts
