/*
 * Runs ConfigManager against a temporary folder holding settings.json and scenarios.json, and
 * checks what it keeps in memory, what it leaves on disk and what it logs. A typical test writes
 * the input files, constructs the manager (which reads them at that point), calls a save or
 * delete, and reads the files back. Constructing a manager also applies the settings' debug block
 * to the shared DebugConfig table, so the fixture resets that table around each test. The last
 * group calls write_scenarios_file directly to reach its handling of an empty set.
 */
#include "utils/config_manager.hpp"

#include "config.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"
#include "utils/scenario_file_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using logging::Level;
using testing::LogCapture;
using testing::read_file;
using testing::StdoutCapture;
using testing::TempDir;
using testing::write_file;

// Builds a scenario with one target, so its value is not empty and the shrink guard accepts it as
// the last one left. A different target_id gives a second version under the same name. The
// explicit Json::array keeps the single target a one-element list, which plain braces around one
// value would leave ambiguous.
Json scenario(const std::string& name, int target_id = 1) {
    return {{"name", name}, {"targets", Json::array({Json{{"target_id", target_id}, {"trajectory", Json::array()}}})}};
}

// ordered_json keeps members in insertion order, so comparing this list checks the order in the
// file as well as the names.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

class ConfigManagerTest : public ::testing::Test {
protected:
    // DebugConfig outlives a single manager, so it is reset before the test, whatever ran earlier,
    // and again after it, so that no override reaches the next test.
    void SetUp() override { DebugConfig::reset(); }
    void TearDown() override { DebugConfig::reset(); }

    // Each call reads the folder anew, so a second call stands for a restart of the program. Input
    // files must be written before it; a later change on disk is not what the manager started
    // from.
    ConfigManager open() const { return ConfigManager(dir_.path(), "settings.json", "scenarios.json"); }
    fs::path settings_path() const { return dir_ / "settings.json"; }
    fs::path scenarios_path() const { return dir_ / "scenarios.json"; }
    fs::path file(const std::string& name) const { return dir_ / name; }
    // Json::parse throws on damaged text, so a half-written file fails the test here instead of
    // comparing as some other value.
    Json read_json(const fs::path& path) const { return Json::parse(read_file(path)); }
    void write_json(const fs::path& path, const Json& value) const { write_file(path, dump_indented(value)); }

    // Names of the folder's entries that contain `part`, sorted.
    std::vector<std::string> files_containing(const std::string& part) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const auto name = entry.path().filename().string();
            if (name.find(part) != std::string::npos) names.push_back(name);
        }
        // directory_iterator gives entries in an unspecified order; the comparisons with literal
        // lists and the use of kept[0] and kept[1] depend on this sort.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    // Members are initialised in declaration order and both log_level_ and logs_ take log_, so it
    // must stay above them. The DEBUG level lets through the backup and key-list messages that
    // some tests look for.
    logging::Logger& log_ = logging::get_logger("target_simulator.utils.config_manager");
    logging::TemporaryLogLevel log_level_{log_, Level::DEBUG};
    LogCapture logs_{log_};
};

// --- Settings ---

TEST_F(ConfigManagerTest, FirstStartReadsNothingAndCreatesNoFile) {
    const auto manager = open();
    EXPECT_EQ(manager.get_general_settings(), Json::object());
    EXPECT_EQ(manager.get_connection_settings(), Json::object());
    EXPECT_TRUE(manager.get_scenario_names().empty());
    EXPECT_EQ(manager.get_scenario("anything"), std::nullopt);
    // Checked after the getters have run, so it covers both construction and reading: neither may
    // leave a file behind.
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_EQ(manager.filepath(), settings_path());
    EXPECT_EQ(manager.scenarios_filepath(), scenarios_path());
}

struct SettingsReadCase {
    const char* label;
    std::string content;
    // The whole of settings(), not just its general part. Every case needs a "general" member,
    // because the test indexes it through a const reference, where a missing key is not allowed.
    Json expected_settings;
};
// Test names show the case's label rather than its bytes.
void PrintTo(const SettingsReadCase& c, std::ostream* os) { *os << c.label; }

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SettingsReadTest : public ConfigManagerTest, public ::testing::WithParamInterface<SettingsReadCase> {};

TEST_P(SettingsReadTest, ReadsSettingsForm) {
    write_file(settings_path(), GetParam().content);
    const auto manager = open();
    EXPECT_EQ(manager.settings(), GetParam().expected_settings);
    EXPECT_EQ(manager.get_general_settings(), GetParam().expected_settings["general"]);
}

// An object without "general" is taken as the general block itself, except that "debug" stays at
// the top: {"scan_limit": 45, "debug": {...}} becomes general {"scan_limit": 45} beside debug. An
// object that has "general" keeps its other members, apart from "scenarios". A top level that is
// not an object, damaged text and an empty file all give an empty general block, so callers can
// rely on that member being there.
INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsReadTest,
    ::testing::Values(
        SettingsReadCase{"with_general",
                         R"({"general": {"scan_limit": 30}, "custom": {"k": 1}})",
                         {{"general", {{"scan_limit", 30}}}, {"custom", {{"k", 1}}}}},
        SettingsReadCase{"flat_object_is_general", R"({"scan_limit": 45})", {{"general", {{"scan_limit", 45}}}}},
        SettingsReadCase{"flat_object_keeps_debug_on_top",
                         R"({"scan_limit": 45, "debug": {"enable_io_trace": false}})",
                         {{"general", {{"scan_limit", 45}}}, {"debug", {{"enable_io_trace", false}}}}},
        SettingsReadCase{
            "general_not_an_object", R"({"general": [1, 2], "x": 2})", {{"general", Json::object()}, {"x", 2}}},
        SettingsReadCase{
            "scenarios_member_left_out", R"({"general": {"a": 1}, "scenarios": {"S": {}}})", {{"general", {{"a", 1}}}}},
        SettingsReadCase{"top_level_array", R"([{"general": {"a": 1}}])", {{"general", Json::object()}}},
        SettingsReadCase{"top_level_number", "42", {{"general", Json::object()}}},
        SettingsReadCase{"top_level_text", R"("general")", {{"general", Json::object()}}},
        SettingsReadCase{"top_level_null", "null", {{"general", Json::object()}}},
        SettingsReadCase{"damaged", R"({"general": {"scan_limit": )", {{"general", Json::object()}}},
        SettingsReadCase{"empty_file", "", {{"general", Json::object()}}}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(ConfigManagerTest, FlatSettingsAreWrittenBackUnderGeneral) {
    write_file(settings_path(), R"({"scan_limit": 45})");
    auto manager = open();
    manager.save_general_settings({{"max_range", 80}});
    // The flat form is converted on reading, and the first save makes the new shape permanent: the
    // old 45 and the new 80 end up side by side. The extra parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_EQ(read_json(settings_path()), (Json{{"general", {{"scan_limit", 45}, {"max_range", 80}}}}));
}

TEST_F(ConfigManagerTest, SettingsWriteKeepsOtherMembersAndIsIndentedJson) {
    write_file(settings_path(),
               R"({"general": {"a": 1}, "debug": {"save_tftp_scripts": true}, "custom": [1, "\u00e9"]})");
    auto manager = open();
    manager.save_general_settings({{"b", 2}});

    const Json expected = {
        {"general", {{"a", 1}, {"b", 2}}}, {"debug", {{"save_tftp_scripts", true}}}, {"custom", {1, "\xc3\xa9"}}};
    // Comparing text rather than parsed values also pins the indentation and the member order. The
    // input spells the accented letter as a JSON escape and the expected value as UTF-8 bytes;
    // both are the same string once parsed.
    EXPECT_EQ(read_file(settings_path()), dump_indented(expected));
    EXPECT_FALSE(fs::exists(file(".settings.json.tmp")));
}

TEST_F(ConfigManagerTest, MergeIsOneLevelDeepAndKeepsUnnamedKeys) {
    write_json(settings_path(), {{"general",
                                  {{"scan_limit", 60},
                                   {"logger_panel", {{"saved_levels", {{"a", "DEBUG"}}}, {"last_selected", "a"}}},
                                   {"geometry", "1200x900"},
                                   {"sfp_debug", {{"history_size", 10}}}}}});
    auto manager = open();
    // Covers each mix of old and new value: object over object merges its members, object over
    // text and number over object replace, and an unknown key is added. The data names
    // logger_panel before scan_limit, yet the expected order is that of the file, since existing
    // keys keep their place and new_block goes last.
    manager.save_general_settings({{"logger_panel", {{"saved_levels", {{"b", "INFO"}}}}},
                                   {"scan_limit", 90},
                                   {"geometry", {{"w", 1}}},
                                   {"sfp_debug", 5},
                                   {"new_block", {{"x", 1}}}});

    const Json expected = {{"scan_limit", 90},
                           // saved_levels is replaced as a whole; last_selected survives
                           {"logger_panel", {{"saved_levels", {{"b", "INFO"}}}, {"last_selected", "a"}}},
                           {"geometry", {{"w", 1}}},
                           {"sfp_debug", 5},
                           {"new_block", {{"x", 1}}}};
    EXPECT_EQ(manager.get_general_settings(), expected);
    EXPECT_EQ(read_json(settings_path()), (Json{{"general", expected}}));
}

TEST_F(ConfigManagerTest, NonObjectGeneralDataIsRefused) {
    write_json(settings_path(), {{"general", {{"scan_limit", 60}}}});
    const std::string before = read_file(settings_path());
    auto manager = open();
    for (const Json& data : {Json(nullptr), Json::array({1}), Json("text"), Json(3)}) {
        SCOPED_TRACE(data.dump());
        manager.save_general_settings(data);
        EXPECT_EQ(manager.get_general_settings(), (Json{{"scan_limit", 60}}));
        // The bytes are compared, so even rewriting the same settings in another layout would
        // show. The refusal has to come before both the merge and the write.
        EXPECT_EQ(read_file(settings_path()), before);
    }
    EXPECT_TRUE(logs_.contains(Level::ERROR, "Attempted to save general settings with non-dict data: array"));
}

TEST_F(ConfigManagerTest, ConnectionSettingsAreReplacedAsAWhole) {
    write_json(settings_path(), {{"general", {{"scan_limit", 60}}}});
    auto manager = open();
    const Json both = {{"target", {{"type", "sfp"}, {"sfp", {{"ip", "10.0.0.1"}, {"port", 60003}}}}},
                       {"lru", {{"type", "serial"}, {"serial", {{"port", "COM2"}}}}}};
    manager.save_connection_settings(both);
    EXPECT_EQ(manager.get_connection_settings(), both);

    const Json target_only = {{"target", {{"type", "tftp"}, {"tftp", {{"ip", "127.0.0.1"}, {"port", 69}}}}}};
    // Unlike the one-level merge of general settings, the earlier "lru" member must be gone
    // afterwards. A merge would leave a connection that the caller has dropped. The block is
    // stored as general.connection, and scan_limit beside it stays.
    manager.save_connection_settings(target_only);
    EXPECT_EQ(manager.get_connection_settings(), target_only);
    EXPECT_EQ(read_json(settings_path()), (Json{{"general", {{"scan_limit", 60}, {"connection", target_only}}}}));
}

TEST_F(ConfigManagerTest, ConnectionThatIsNotAnObjectReadsAsEmpty) {
    write_json(settings_path(), {{"general", {{"connection", "sfp"}}}});
    EXPECT_EQ(open().get_connection_settings(), Json::object());
}

TEST_F(ConfigManagerTest, DebugBlockOverridesTableOnEveryConstruction) {
    write_json(settings_path(),
               {{"general", Json::object()}, {"debug", {{"enable_io_trace", false}, {"temp_folder_name", "Scratch"}}}});
    // The returned manager is dropped at once; the test is about what construction does to
    // DebugConfig.
    open();
    // Each fallback is the opposite of the expected answer, so a missing entry cannot pass for the
    // right one. The profiling flag is not in the debug block and must keep its table value of
    // true.
    EXPECT_FALSE(DebugConfig::flag("enable_io_trace", true));
    EXPECT_EQ(DebugConfig::text("temp_folder_name", ""), "Scratch");
    EXPECT_TRUE(DebugConfig::flag("enable_performance_profiling", false));

    DebugConfig::reset();
    open();
    EXPECT_FALSE(DebugConfig::flag("enable_io_trace", true));
}

TEST_F(ConfigManagerTest, DebugMemberThatIsNotAnObjectChangesNothing) {
    // An array of a name and a value resembles one entry of an object, but must not be applied as
    // one. Comparing the full snapshot with the defaults shows that no other entry moved either.
    write_json(settings_path(), {{"general", Json::object()}, {"debug", Json::array({"enable_io_trace", false})}});
    open();
    EXPECT_EQ(DebugConfig::snapshot(), DebugConfig::defaults());
}

TEST_F(ConfigManagerTest, FailedSettingsWriteIsPrintedAndKeptInMemory) {
    // A non-empty folder on the file's name: reading fails and so does the rename, even for root.
    fs::create_directory(settings_path());
    write_file(settings_path() / "occupied", "x");
    auto manager = open();

    // Capture starts after open(), so the output under test is that of the save alone.
    StdoutCapture capture;
    manager.save_general_settings({{"scan_limit", 10}});
    const std::string out = capture.finish();

    // rfind with position 0 can match only at the start, so this is a prefix check; the text after
    // the colon depends on the system and is left open.
    EXPECT_EQ(out.rfind("Error saving settings to " + settings_path().string() + ": ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(manager.get_general_settings(), (Json{{"scan_limit", 10}}));
    // A failed settings write cleans up its temporary file, unlike a failed scenarios write, which
    // keeps it.
    EXPECT_FALSE(fs::exists(file(".settings.json.tmp")));
}

// --- Settings that cannot be read ---

struct UnreadableSettingsCase {
    const char* label;
    // A std::string rather than a C string, because the not_text case contains zero bytes and
    // passes its length of 10 explicitly; a plain literal would be cut at the first zero.
    std::string content;
    // A fragment to look for in the reported reason, so the parser's exact wording and position
    // are not pinned.
    const char* reason;
};
void PrintTo(const UnreadableSettingsCase& c, std::ostream* os) {
    *os << c.label;
}

class UnreadableSettingsTest : public ConfigManagerTest,
                               public ::testing::WithParamInterface<UnreadableSettingsCase> {};

TEST_P(UnreadableSettingsTest, FileIsKeptAsideBeforeTheFirstWriteAndNeverWrittenOver) {
    const auto& param = GetParam();
    write_file(settings_path(), param.content);
    auto manager = open();
    // Set after construction because the time is needed by the first save, which names the kept
    // copy, and not by the read.
    manager.set_unix_clock_for_testing([] { return std::int64_t{1718100900}; });

    EXPECT_EQ(manager.get_general_settings(), Json::object());
    // ASSERT rather than EXPECT, since the next lines dereference the optional.
    ASSERT_TRUE(manager.unreadable_settings());
    EXPECT_NE(manager.unreadable_settings()->reason.find(param.reason), std::string::npos)
        << manager.unreadable_settings()->reason;
    EXPECT_TRUE(logs_.contains(Level::WARNING, "could not be read")) << "the operator is told in the log";
    // Reading alone touches nothing: the stores that only read (the logging set-up, a headless run)
    // leave the file where it is.
    EXPECT_TRUE(files_containing(".unreadable-").empty());
    EXPECT_EQ(read_file(settings_path()), param.content);

    // The first save puts the damaged content under the new name before writing. The settings then
    // start from the empty block in memory, so the new file holds scan_limit alone and nothing is
    // salvaged from the old text.
    manager.save_general_settings({{"scan_limit", 30}});
    const auto kept = files_containing(".unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    // The stamp is matched by its shape only, so the test does not depend on how the fixed second
    // is turned into a date and time.
    EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(settings\.json\.unreadable-\d{8}_\d{6})"))) << kept[0];
    EXPECT_EQ(read_file(file(kept[0])), param.content);
    ASSERT_TRUE(manager.unreadable_settings()->kept_as);
    EXPECT_EQ(*manager.unreadable_settings()->kept_as, file(kept[0]));
    EXPECT_EQ(read_json(settings_path()), (Json{{"general", {{"scan_limit", 30}}}}));

    // Kept once: later writes go straight to the file.
    manager.save_connection_settings({{"target", {{"type", "sfp"}}}});
    EXPECT_EQ(files_containing(".unreadable-").size(), 1u);
    EXPECT_EQ(read_json(settings_path())["general"]["connection"], (Json{{"target", {{"type", "sfp"}}}}));
}

// The nested_waypoint text is well-formed JSON with all its brackets closed; depth alone makes it
// unreadable, and it gets a reason of its own instead of "syntax error". The depth sits in the
// scenarios member, which settings() leaves out, yet the file as a whole counts as unreadable.
// Valid JSON of the wrong kind, such as 42, is kept aside just like damaged text.
INSTANTIATE_TEST_SUITE_P(
    Contents, UnreadableSettingsTest,
    ::testing::Values(
        UnreadableSettingsCase{"trailing_comma",
                               R"({"general": {"scan_limit": 45, "connection": {"target": {"type": "sfp"}},}})",
                               "syntax error"},
        UnreadableSettingsCase{"top_level_array", R"([{"general": {"a": 1}}])", "holds a JSON array, not an object"},
        UnreadableSettingsCase{"top_level_number", "42", "holds a JSON number, not an object"},
        UnreadableSettingsCase{
            "nested_waypoint",
            R"({"general": {}, "scenarios": {"A": {"targets": [{"trajectory": [{"target_range_nm": )" +
                std::string(100000, '[') + std::string(100000, ']') + "}]}]}}}",
            "nested deeper than 256 levels"},
        UnreadableSettingsCase{"not_text", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "syntax error"}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(ConfigManagerTest, BlankOrMissingSettingsAreNotUnreadable) {
    // Nothing has been written yet, so this is the missing file; the loop then covers an empty
    // file and one with only white space. None of them has content worth keeping, so saving makes
    // no copy.
    EXPECT_FALSE(open().unreadable_settings());
    for (const char* blank : {"", " \n\t\r\n"}) {
        write_file(settings_path(), blank);
        auto manager = open();
        EXPECT_FALSE(manager.unreadable_settings()) << "'" << blank << "'";
        manager.save_general_settings({{"scan_limit", 30}});
        EXPECT_TRUE(files_containing(".unreadable-").empty());
    }
}

TEST_F(ConfigManagerTest, KeptCopiesOfTheSameSecondGetNamesOfTheirOwn) {
    for (const char* damaged : {"{1}", "{2}"}) {
        write_file(settings_path(), damaged);
        auto manager = open();
        manager.set_unix_clock_for_testing([] { return std::int64_t{1718100900}; });
        manager.save_general_settings({{"scan_limit", 30}});
    }
    const auto kept = files_containing(".unreadable-");
    ASSERT_EQ(kept.size(), 2u);
    // Both managers use the same fixed second, so the second copy has to move on to a "-2" suffix
    // instead of replacing the first. The shorter name sorts first, which makes kept[0] the copy
    // of "{1}".
    EXPECT_EQ(kept[1], kept[0] + "-2");
    EXPECT_EQ(read_file(file(kept[0])), "{1}");
    EXPECT_EQ(read_file(file(kept[1])), "{2}");
}

TEST_F(ConfigManagerTest, DeeplyNestedScenariosFileCountsAsDamaged) {
    write_file(scenarios_path(), R"({"A": {"name": "A", "targets": [{"trajectory": [{"target_range_nm": )" +
                                     std::string(100000, '[') + std::string(100000, ']') + "}]}]}}");
    write_file(settings_path(), R"({"general": {}, "scenarios": {"B": {"name": "B"}}})");
    const auto manager = open();
    EXPECT_EQ(manager.get_scenario_names(), std::vector<std::string>{"B"});
    // Only the settings file is reported this way. A damaged scenarios file makes the manager fall
    // back to the scenarios in settings.json, here B.
    EXPECT_FALSE(manager.unreadable_settings());
}

// --- Reading scenarios ---

struct ScenarioReadCase {
    const char* label;
    // nullopt means the file is not created at all, which differs from a file with empty or
    // damaged content.
    std::optional<std::string> scenarios_file;
    std::optional<std::string> settings_file;
    std::vector<std::string> expected_names;
};
// Test names show the case's label rather than its bytes.
void PrintTo(const ScenarioReadCase& c, std::ostream* os) { *os << c.label; }

class ScenarioReadTest : public ConfigManagerTest, public ::testing::WithParamInterface<ScenarioReadCase> {};

TEST_P(ScenarioReadTest, FirstUsableSourceWins) {
    const auto& param = GetParam();
    if (param.scenarios_file) write_file(scenarios_path(), *param.scenarios_file);
    if (param.settings_file) write_file(settings_path(), *param.settings_file);
    const auto manager = open();
    EXPECT_EQ(manager.get_scenario_names(), param.expected_names);
    // Matters most for flat settings, where the whole object becomes the general block: its
    // scenarios member must be taken out first.
    EXPECT_FALSE(manager.get_general_settings().contains("scenarios"));
}

const char* const SETTINGS_WITH_SCENARIOS = R"({"general": {}, "scenarios": {"B": {"name": "B"}, "C": {}}})";

// scenarios.json wins whenever it holds an object, even an empty one; otherwise a deleted last
// scenario would return from the settings. If it is missing, damaged or an array, the scenarios
// member of settings.json is used, and if that is no object either, the list is empty.
INSTANTIATE_TEST_SUITE_P(
    Sources, ScenarioReadTest,
    ::testing::Values(
        ScenarioReadCase{"scenarios_file_wins", R"({"A": {"name": "A"}})", SETTINGS_WITH_SCENARIOS, {"A"}},
        ScenarioReadCase{"file_order_kept", R"({"z": {}, "a": {}, "m": {}})", std::nullopt, {"z", "a", "m"}},
        ScenarioReadCase{"empty_scenarios_file_wins", "{}", SETTINGS_WITH_SCENARIOS, {}},
        ScenarioReadCase{"no_scenarios_file", std::nullopt, SETTINGS_WITH_SCENARIOS, {"B", "C"}},
        ScenarioReadCase{"damaged_scenarios_file", R"({"A": {"na)", SETTINGS_WITH_SCENARIOS, {"B", "C"}},
        ScenarioReadCase{"array_scenarios_file", R"([{"name": "A"}])", SETTINGS_WITH_SCENARIOS, {"B", "C"}},
        ScenarioReadCase{
            "flat_settings_with_scenarios", R"(garbage)", R"({"scan_limit": 1, "scenarios": {"D": {}}})", {"D"}},
        ScenarioReadCase{"damaged_and_no_fallback", R"({)", R"({"general": {}})", {}},
        ScenarioReadCase{"fallback_not_an_object", R"({)", R"({"general": {}, "scenarios": ["B"]})", {}}),
    [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(ConfigManagerTest, ScenariosMoveFromSettingsToTheirOwnFile) {
    write_file(settings_path(), SETTINGS_WITH_SCENARIOS);
    auto manager = open();
    // A save writes the full set from memory, not just the named scenario, so B and C, read from
    // the settings, move along with New.
    manager.save_scenario("New", scenario("New"));
    EXPECT_EQ(keys_of(read_json(scenarios_path())), (std::vector<std::string>{"B", "C", "New"}));
    // Untouched until the next settings write, which leaves the member out.
    EXPECT_TRUE(read_json(settings_path()).contains("scenarios"));

    manager.save_general_settings({{"scan_limit", 50}});
    EXPECT_EQ(read_json(settings_path()), (Json{{"general", {{"scan_limit", 50}}}}));
}

// --- Writing scenarios ---

TEST_F(ConfigManagerTest, SaveScenarioStoresInOrderAndWritesAtomically) {
    auto manager = open();
    manager.save_scenario("A", scenario("A"));
    manager.save_scenario("X", scenario("X"));
    manager.save_scenario("A", scenario("A", 7));  // replacing keeps the place

    EXPECT_EQ(manager.get_scenario_names(), (std::vector<std::string>{"A", "X"}));
    EXPECT_EQ(manager.get_scenario("A"), scenario("A", 7));
    const Json expected = {{"A", scenario("A", 7)}, {"X", scenario("X")}};
    EXPECT_EQ(read_file(scenarios_path()), dump_indented(expected));
    EXPECT_FALSE(fs::exists(file(".scenarios.json.tmp")));

    const auto path = scenarios_path().string();
    EXPECT_TRUE(logs_.contains(Level::INFO, "Saving scenario 'X' (total scenarios after save: 2)"));
    EXPECT_TRUE(logs_.contains(Level::DEBUG, "Scenario keys: ['A', 'X']"));
    EXPECT_TRUE(logs_.contains(Level::INFO, "Saved scenarios to " + path + " (atomic)"));
    // Only the start of the name is checked, because it continues with the second of the real
    // clock, which this test does not fix.
    EXPECT_TRUE(logs_.contains(Level::DEBUG, "Created pre-write backup: " + path + ".prewrite."));
}

TEST_F(ConfigManagerTest, FirstScenarioWriteMakesNoBackupOrPrewriteCopy) {
    auto manager = open();
    manager.save_scenario("A", scenario("A"));
    // The search text also matches the temporary file's name, so the single result rules out a
    // leftover there as well as backups.
    EXPECT_EQ(files_containing("scenarios"), (std::vector<std::string>{"scenarios.json"}));
}

TEST_F(ConfigManagerTest, NonObjectScenarioIsRefused) {
    auto manager = open();
    manager.save_scenario("X", Json::array({1, 2}));
    EXPECT_TRUE(manager.get_scenario_names().empty());
    EXPECT_FALSE(fs::exists(scenarios_path()));
    EXPECT_TRUE(logs_.contains(Level::ERROR, "Attempted to save scenario 'X' with non-dict data: array"));
}

TEST_F(ConfigManagerTest, SixSavesRotateFiveBackupsAndKeepEveryPrewriteCopy) {
    auto manager = open();
    std::int64_t now = 1700000000;
    // Captures now by reference, so the increment in the loop moves the manager's clock and each
    // save gets its own prewrite name.
    manager.set_unix_clock_for_testing([&now] { return now; });

    // states[k]: the file after save k; save 0 creates the file, saves 1..6 go over it.
    std::vector<std::string> states;
    for (int save = 0; save <= 6; ++save) {
        ++now;
        manager.save_scenario("S" + std::to_string(save), scenario("S"));
        states.push_back(read_file(scenarios_path()));
    }

    const auto base = scenarios_path().string();
    for (int generation = 1; generation <= 5; ++generation) {
        SCOPED_TRACE(generation);
        // After save 6, .bak1 holds states[5], the content just replaced, and .bak5 holds
        // states[1]. states[0] has rotated out, but survives in its prewrite copy.
        EXPECT_EQ(read_file(base + ".bak" + std::to_string(generation)), states[6 - generation]);
    }
    EXPECT_FALSE(fs::exists(base + ".bak6"));

    ASSERT_EQ(files_containing(".prewrite.").size(), 6u);
    for (int save = 1; save <= 6; ++save) {
        // now is raised before each save, so save k runs at 1700000000 + 1 + k. Save 1 therefore
        // leaves its copy under 1700000002; save 0 had no file to copy.
        const std::string copy = base + ".prewrite." + std::to_string(1700000000 + 1 + save) + ".bak";
        EXPECT_EQ(read_file(copy), states[save - 1]) << copy;
    }
}

TEST_F(ConfigManagerTest, SavesInTheSameSecondShareOnePrewriteCopy) {
    auto manager = open();
    manager.set_unix_clock_for_testing([] { return std::int64_t{1234}; });
    manager.save_scenario("A", scenario("A"));
    manager.save_scenario("B", scenario("B"));
    const std::string before_third = read_file(scenarios_path());
    manager.save_scenario("C", scenario("C"));

    EXPECT_EQ(files_containing(".prewrite."), (std::vector<std::string>{"scenarios.json.prewrite.1234.bak"}));
    // The first save has nothing to copy, the second copies the file with A, and the third writes
    // over that copy with the file holding A and B. With equal names, the latest content wins.
    EXPECT_EQ(read_file(file("scenarios.json.prewrite.1234.bak")), before_third);
}

TEST_F(ConfigManagerTest, ShrinkToOneEmptyScenarioIsRejectedButStillBackedUp) {
    auto other = open();  // a second store that read the folder while it was empty
    auto manager = open();
    manager.save_scenario("A", scenario("A"));
    manager.save_scenario("B", scenario("B"));
    manager.save_scenario("C", scenario("C"));
    const std::string three = read_file(scenarios_path());

    other.set_unix_clock_for_testing([] { return std::int64_t{1700000123}; });
    // This store's memory is empty, so it asks to replace three entries with the single entry X,
    // whose value is empty. Both backups are made before that judgement, so they exist although
    // the overwrite is skipped.
    other.save_scenario("X", Json::object());

    const auto base = scenarios_path().string();
    EXPECT_EQ(read_file(scenarios_path()), three);
    EXPECT_EQ(read_json(base + ".suspect.1700000123.json"), (Json{{"X", Json::object()}}));
    EXPECT_EQ(read_file(base + ".bak1"), three);
    EXPECT_EQ(read_file(base + ".prewrite.1700000123.bak"), three);
    EXPECT_FALSE(fs::exists(file(".scenarios.json.tmp")));
    EXPECT_TRUE(logs_.contains(Level::ERROR,
                               "New scenarios content looks suspicious (existing had 3 entries, new has "
                               "1); wrote suspect file " +
                                   base + ".suspect.1700000123.json and skipped overwrite"));
    // The store keeps what it was given, so the next acceptable write carries it.
    EXPECT_EQ(other.get_scenario("X"), Json::object());

    other.save_scenario("X", scenario("X"));
    // Still one entry over three, but X now has content, so the write goes through and A, B and C
    // leave the file. The guard weighs the emptiness of the sole entry, not the drop in number
    // alone.
    EXPECT_EQ(read_json(scenarios_path()), (Json{{"X", scenario("X")}}));
}

struct ShrinkCase {
    const char* label;
    int existing_entries;
    // The value of "keep", the one entry left to write after the delete.
    Json remaining_value;
    bool rejected;
};
// Test names show the case's label rather than its bytes.
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.label; }

class ShrinkGuardTest : public ConfigManagerTest, public ::testing::WithParamInterface<ShrinkCase> {};

// The store reads {"keep": value, "gone": ...}; meanwhile the file changes to `existing_entries`
// entries (-1: damaged); deleting "gone" then asks to write a single entry.
TEST_P(ShrinkGuardTest, JudgesSingleRemainingEntry) {
    const auto& param = GetParam();
    // Written first so that the store loads two entries; the file is then changed behind its back,
    // because the guard compares with what is on disk at the time of the write.
    write_json(scenarios_path(), {{"keep", param.remaining_value}, {"gone", scenario("gone")}});
    auto manager = open();
    Json existing = Json::object();
    for (int i = 0; i < param.existing_entries; ++i) existing["E" + std::to_string(i)] = scenario("E");
    if (param.existing_entries < 0) {
        write_file(scenarios_path(), R"({"E0": {}, "E1": {}, "E2": )");
    } else {
        write_json(scenarios_path(), existing);
    }

    manager.delete_scenario("gone");

    const Json expected = param.rejected ? existing : Json{{"keep", param.remaining_value}};
    // When rejected, the file must still hold the outside change; when accepted, just "keep". The
    // damaged case is accepted, so its empty `existing` object is not compared.
    EXPECT_EQ(read_json(scenarios_path()), expected);
    EXPECT_EQ(files_containing(".suspect.").size(), param.rejected ? 1u : 0u);
}

// A write is rejected when the file holds at least two entries and the sole new value is empty:
// {}, [], "", null, false, 0 or 0.0. With three entries on disk and "keep" as {}, the file stays
// and a suspect file appears; with "keep" as 1 or "x" it is replaced. One existing entry is no
// shrink, and a damaged file counts as zero entries, so it can be replaced.
INSTANTIATE_TEST_SUITE_P(Entries, ShrinkGuardTest,
                         ::testing::Values(ShrinkCase{"empty_object", 3, Json::object(), true},
                                           ShrinkCase{"null", 2, nullptr, true}, ShrinkCase{"empty_text", 2, "", true},
                                           ShrinkCase{"empty_array", 2, Json::array(), true},
                                           ShrinkCase{"zero", 2, 0, true}, ShrinkCase{"zero_real", 2, 0.0, true},
                                           ShrinkCase{"false", 2, false, true},
                                           ShrinkCase{"real_scenario", 3, scenario("k"), false},
                                           ShrinkCase{"non_empty_text", 2, "x", false}, ShrinkCase{"one", 2, 1, false},
                                           ShrinkCase{"only_one_existing", 1, Json::object(), false},
                                           ShrinkCase{"damaged_existing_counts_zero", -1, Json::object(), false}),
                         [](const auto& test_case) { return std::string(test_case.param.label); });

TEST_F(ConfigManagerTest, TwoEntriesWithOneEmptyAreNotAShrink) {
    write_json(scenarios_path(), {{"a", scenario("a")}, {"b", scenario("b")}, {"c", scenario("c")}});
    auto manager = open();
    manager.delete_scenario("c");
    // The set still has two entries, so an empty b is accepted; the guard looks only at a set
    // reduced to one.
    manager.save_scenario("b", Json::object());
    EXPECT_EQ(read_json(scenarios_path()), (Json{{"a", scenario("a")}, {"b", Json::object()}}));
}

TEST_F(ConfigManagerTest, RenameFallbackReplacesWhatBlocksTheRename) {
    // An empty folder on the name: the rename-over fails, removing it and renaming succeeds.
    fs::create_directory(scenarios_path());
    auto manager = open();
    manager.save_scenario("A", scenario("A"));

    ASSERT_TRUE(fs::is_regular_file(scenarios_path()));
    EXPECT_EQ(read_json(scenarios_path()), (Json{{"A", scenario("A")}}));
    EXPECT_TRUE(logs_.contains(Level::INFO, "Saved scenarios to " + scenarios_path().string() + " (rename fallback)"));
    // The thing on the file's name is a folder, so the copy made before writing fails. That is
    // logged at DEBUG and must not stop the save.
    EXPECT_TRUE(logs_.contains(Level::DEBUG, "Pre-write backup failed, continuing"));
}

TEST_F(ConfigManagerTest, FailedFinalizeKeepsTemporaryFileAndMemory) {
    fs::create_directory(scenarios_path());
    // With something inside, the folder cannot be removed as an empty one can, so the rename
    // fallback fails too.
    write_file(scenarios_path() / "occupied", "x");
    auto manager = open();
    manager.save_scenario("A", scenario("A"));

    EXPECT_TRUE(
        logs_.contains(Level::ERROR, "Error finalizing scenarios write to " + scenarios_path().string() + ": "));
    // The temporary file is kept here because it is the only copy of the new scenarios on disk.
    EXPECT_EQ(read_json(file(".scenarios.json.tmp")), (Json{{"A", scenario("A")}}));

    fs::remove_all(scenarios_path());
    // A stayed in memory after its failed write, so saving B writes both once the path is free.
    manager.save_scenario("B", scenario("B"));
    EXPECT_EQ(keys_of(read_json(scenarios_path())), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ConfigManagerTest, FailedTemporaryWriteLeavesFileAndKeepsMemory) {
    auto manager = open();
    manager.save_scenario("A", scenario("A"));
    const std::string before = read_file(scenarios_path());
    // A folder where the temporary file must go: opening it for writing fails, even for root.
    fs::create_directory(file(".scenarios.json.tmp"));

    manager.save_scenario("B", scenario("B"));

    EXPECT_EQ(read_file(scenarios_path()), before);
    EXPECT_TRUE(logs_.contains(Level::ERROR, "Error saving scenarios to " + scenarios_path().string() + ": "));
    // Memory is updated before the write is tried, so B is listed although the file lacks it; the
    // save of C below then brings it to disk.
    EXPECT_EQ(manager.get_scenario_names(), (std::vector<std::string>{"A", "B"}));

    fs::remove(file(".scenarios.json.tmp"));
    manager.save_scenario("C", scenario("C"));
    EXPECT_EQ(keys_of(read_json(scenarios_path())), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ConfigManagerTest, WriteFailureInReadOnlyFolderKeepsMemory) {
    // The permission change below would not stop root from writing, so the test could not produce
    // the failure.
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    auto manager = open();
    manager.save_scenario("A", scenario("A"));
    const std::string before = read_file(scenarios_path());
    // Read and execute still allow files to be listed and opened, but none can be created or
    // renamed in the folder.
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);

    manager.save_scenario("B", scenario("B"));
    StdoutCapture capture;
    manager.save_general_settings({{"scan_limit", 1}});
    const std::string out = capture.finish();

    // Restored before the checks, so that the temporary folder can be cleaned up whatever they
    // find.
    fs::permissions(dir_.path(), fs::perms::owner_all);
    EXPECT_EQ(out.rfind("Error saving settings to " + settings_path().string() + ": ", 0), 0u) << out;
    EXPECT_EQ(read_file(scenarios_path()), before);
    EXPECT_FALSE(fs::exists(settings_path()));
    EXPECT_EQ(manager.get_scenario_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(manager.get_general_settings(), (Json{{"scan_limit", 1}}));
    EXPECT_TRUE(logs_.contains(Level::ERROR, "Error saving scenarios to " + scenarios_path().string() + ": "));
}

TEST_F(ConfigManagerTest, DeletingTheLastScenarioStaysDeleted) {
    {
        auto manager = open();
        manager.save_scenario("Only", scenario("Only"));
        manager.delete_scenario("Only");
        EXPECT_TRUE(manager.get_scenario_names().empty());
    }
    // The file has to exist and hold an empty object. Here the delete itself asks for an empty
    // set, which the writer refuses unless it is allowed explicitly.
    EXPECT_EQ(read_json(scenarios_path()), Json::object());
    EXPECT_EQ(read_json(scenarios_path().string() + ".bak1"), (Json{{"Only", scenario("Only")}}));
    EXPECT_TRUE(open().get_scenario_names().empty());
}

TEST_F(ConfigManagerTest, DeletingTheLastScenarioReadFromSettingsStaysDeleted) {
    write_file(settings_path(), R"({"general": {}, "scenarios": {"Old": {"name": "Old"}}})");
    open().delete_scenario("Old");
    // settings.json still contains Old at this point. The empty scenarios.json takes precedence
    // over it, and without that file the next start would bring Old back.
    EXPECT_EQ(read_json(scenarios_path()), Json::object());
    EXPECT_TRUE(open().get_scenario_names().empty());
}

TEST_F(ConfigManagerTest, DeleteWritesTheRestAndIgnoresAbsentNames) {
    auto manager = open();
    manager.save_scenario("A", scenario("A"));
    manager.save_scenario("B", scenario("B"));
    manager.delete_scenario("A");
    EXPECT_EQ(read_json(scenarios_path()), (Json{{"B", scenario("B")}}));

    const auto backups_before = files_containing(".bak");
    // Moved an hour back so that a rewrite would show even on a file system with coarse
    // timestamps. Deleting an absent name must neither write nor rotate backups.
    const auto old_time = fs::last_write_time(scenarios_path()) - std::chrono::hours(1);
    fs::last_write_time(scenarios_path(), old_time);
    manager.delete_scenario("A");
    EXPECT_EQ(fs::last_write_time(scenarios_path()), old_time);
    EXPECT_EQ(files_containing(".bak"), backups_before);
}

TEST_F(ConfigManagerTest, DamagedScenariosFileIsBackedUpThenReplaced) {
    const std::string damaged = R"({"A": {"name": )";
    write_file(scenarios_path(), damaged);
    auto manager = open();
    manager.set_unix_clock_for_testing([] { return std::int64_t{99}; });
    EXPECT_TRUE(manager.get_scenario_names().empty());

    manager.save_scenario("A", scenario("A"));
    EXPECT_EQ(read_json(scenarios_path()), (Json{{"A", scenario("A")}}));
    // The damaged text is copied as it stands, without parsing, so what the user had can still be
    // recovered by hand after the replacement.
    EXPECT_EQ(read_file(scenarios_path().string() + ".bak1"), damaged);
    EXPECT_EQ(read_file(scenarios_path().string() + ".prewrite.99.bak"), damaged);
}

TEST_F(ConfigManagerTest, NonAsciiNamesAreEscapedAndReadBack) {
    // The literal is split because a hex escape takes every hex digit that follows: the "be" of
    // the next word would otherwise be read as part of \x9c.
    const std::string name =
        "\xc3\x9c"
        "berflug Nord \xe2\x86\x91";  // "Überflug Nord ↑"
    open().save_scenario(name, scenario(name));

    const std::string text = read_file(scenarios_path());
    EXPECT_NE(text.find(R"("\u00dcberflug Nord \u2191": {)"), std::string::npos) << text;
    // char may be signed, in which case bytes from 0x80 up are negative and would pass the
    // comparison; the cast prevents that.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

    const auto reread = open();
    EXPECT_EQ(reread.get_scenario_names(), std::vector<std::string>{name});
    EXPECT_EQ(reread.get_scenario(name), scenario(name));
}

// --- The writer's refusal of an empty set (no public operation of the store asks for it) ---

class EmptyScenarioWriteTest : public ConfigManagerTest {};

TEST_F(EmptyScenarioWriteTest, EmptySetIsNotWrittenOverAnExistingFile) {
    write_file(scenarios_path(), R"({"A": {}})");
    // The empty braces are default options, under which an empty set is refused and false is
    // returned.
    EXPECT_FALSE(write_scenarios_file(scenarios_path(), Json::object(), {}));
    EXPECT_EQ(read_file(scenarios_path()), R"({"A": {}})");
    // This refusal comes before any backup is made, whereas a suspicious shrink is judged after
    // them.
    EXPECT_EQ(files_containing("scenarios"), (std::vector<std::string>{"scenarios.json"}));
    EXPECT_TRUE(logs_.contains(Level::INFO, "Skipping saving scenarios: in-memory scenarios empty and '" +
                                                scenarios_path().string() + "' exists"));
}

TEST_F(EmptyScenarioWriteTest, EmptySetCreatesNoFile) {
    EXPECT_FALSE(write_scenarios_file(scenarios_path(), Json::object(), {}));
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    EXPECT_TRUE(logs_.contains(
        Level::INFO, "No scenarios to save and '" + scenarios_path().string() + "' does not exist; skipping write"));
}

TEST_F(EmptyScenarioWriteTest, ExplicitlyAllowedEmptySetIsWritten) {
    write_file(scenarios_path(), R"({"A": {}, "B": {}})");
    ScenarioWriteOptions options;
    options.allow_empty = true;
    // With allow_empty set, going from two entries to none passes the shrink guard as well, and
    // the old content is still rotated into .bak1.
    EXPECT_TRUE(write_scenarios_file(scenarios_path(), Json::object(), options));
    EXPECT_EQ(read_json(scenarios_path()), Json::object());
    EXPECT_EQ(read_file(scenarios_path().string() + ".bak1"), R"({"A": {}, "B": {}})");
}

}  // namespace
}  // namespace rts
