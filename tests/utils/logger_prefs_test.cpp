// Editing "logger_prefs.json" as the logger levels panel does: what each change writes, what it
// keeps, what counts as an empty file, and where the file lives.

#include "utils/logger_prefs.hpp"

#include "support/temp_dir.hpp"
#include "utils/config_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace rts::logging {
namespace {

using Json = nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and no
// preferences file.
class LoggerPrefsFileTest : public ::testing::Test {
protected:
    std::filesystem::path prefs() const { return dir_ / LOGGER_PREFS_FILENAME; }
    // Reads the file from disk each time, so the checks see what was really written; text that is
    // not valid JSON throws and fails the test.
    Json stored() const { return Json::parse(read_file(prefs())); }

    TempDir dir_;
};

TEST_F(LoggerPrefsFileTest, SavingALevelWritesItWithTheLastSelectedAndKeepsOtherKeys) {
    // The "window" key means nothing to the level functions and stands for whatever else the file
    // may hold; a save has to carry it over.
    write_file(prefs(), R"({"saved_levels": {"a.b": "ERROR"}, "window": {"x": 1}})");
    ASSERT_TRUE(save_logger_level(prefs(), "target_simulator.gui.payload_router", Level::DEBUG));

    EXPECT_EQ(stored(),
              Json::parse(R"({"saved_levels": {"a.b": "ERROR", "target_simulator.gui.payload_router": "DEBUG"},
                                        "window": {"x": 1},
                                        "last_selected": "target_simulator.gui.payload_router"})"));
    // Indented by four blanks, as every JSON file of the program.
    EXPECT_NE(read_file(prefs()).find("\n    \"saved_levels\": {\n        \"a.b\": \"ERROR\""), std::string::npos);
}

TEST_F(LoggerPrefsFileTest, UnreadableFileOrSavedLevelsCountAsEmpty) {
    struct Case {
        const char* what;
        std::optional<std::string> content;
        Json read;  // what read_logger_prefs gives
    };
    // Damage is contained as far as possible: a file without a usable object counts as empty, but
    // when just "saved_levels" has the wrong type, that key alone is emptied and "k" survives.
    const Case cases[] = {
        {"no file", std::nullopt, Json::object()},
        {"not JSON", "{\"saved_levels\": ", Json::object()},
        {"not an object", R"(["a", "DEBUG"])", Json::object()},
        {"saved_levels not an object", R"({"saved_levels": "DEBUG", "k": 2})",
         Json::parse(R"({"saved_levels": {}, "k": 2})")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // The save at the end of the previous round left a file behind, which would spoil a case
        // that needs none. Removing a file that does not exist is no error.
        std::filesystem::remove(prefs());
        if (item.content) write_file(prefs(), *item.content);
        EXPECT_EQ(read_logger_prefs(prefs()), item.read);

        // Saving must also work on top of the damaged content and leave a valid file with the new
        // level as its one entry.
        ASSERT_TRUE(save_logger_level(prefs(), "x.y", Level::WARNING));
        EXPECT_EQ(stored()["saved_levels"], Json::parse(R"({"x.y": "WARNING"})"));
        EXPECT_EQ(stored()["last_selected"], "x.y");
    }
}

TEST_F(LoggerPrefsFileTest, ForgettingRemovesTheLevelAndItsLastSelectedOnly) {
    struct Case {
        const char* what;
        std::string before;
        std::string forget;
        std::optional<std::string> after;  // none: the file is left byte for byte
    };
    // The third case decides on the saved level alone: "a" has none, so nothing is written and
    // "last_selected" stays even though it names "a".
    const Case cases[] = {
        {"saved and last selected", R"({"saved_levels": {"a": "DEBUG", "b": "INFO"}, "last_selected": "a"})", "a",
         R"({"saved_levels": {"b": "INFO"}})"},
        {"saved, another last selected", R"({"saved_levels": {"a": "DEBUG", "b": "INFO"}, "last_selected": "b"})", "a",
         R"({"saved_levels": {"b": "INFO"}, "last_selected": "b"})"},
        {"not saved", R"({"saved_levels": {"b": "INFO"}, "last_selected": "a"})", "a", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        write_file(prefs(), item.before);
        EXPECT_TRUE(forget_logger_level(prefs(), item.forget));
        if (item.after) {
            EXPECT_EQ(stored(), Json::parse(*item.after));
        } else {
            // Compared as raw text on purpose. The original is a single line and a save indents
            // its output, so even a rewrite with equal content would show here.
            EXPECT_EQ(read_file(prefs()), item.before);
        }
    }
    // Nothing saved anywhere: no file is made.
    std::filesystem::remove(prefs());
    // True means that nothing failed, not that a level was removed.
    EXPECT_TRUE(forget_logger_level(prefs(), "a"));
    EXPECT_FALSE(std::filesystem::exists(prefs()));
}

TEST_F(LoggerPrefsFileTest, LastSelectedAloneKeepsTheSavedLevels) {
    write_file(prefs(), R"({"saved_levels": {"a": "DEBUG"}, "last_selected": "a"})");
    // The new name has no saved level and must not gain one by being selected; only
    // "last_selected" changes.
    ASSERT_TRUE(save_last_selected_logger(prefs(), "brand.new"));
    EXPECT_EQ(stored(), Json::parse(R"({"saved_levels": {"a": "DEBUG"}, "last_selected": "brand.new"})"));
}

TEST_F(LoggerPrefsFileTest, WritesThatFailReportFalseAndLeaveNoFile) {
    // The parent folder does not exist, so opening the file for writing fails. The last check
    // makes sure that no writer creates the folder to get round that.
    const auto unreachable = dir_ / "missing_folder" / LOGGER_PREFS_FILENAME;
    EXPECT_FALSE(save_logger_level(unreachable, "a", Level::INFO));
    EXPECT_FALSE(save_last_selected_logger(unreachable, "a"));
    EXPECT_FALSE(write_logger_prefs(unreachable, Json::object()));
    EXPECT_FALSE(std::filesystem::exists(unreachable.parent_path()));
}

TEST_F(LoggerPrefsFileTest, FileLivesBesideTheSettingsOrInTheWorkingFolder) {
    const ConfigManager store(dir_.path(), "settings.json", "scenarios.json");
    // With a settings store the path follows the store's folder; a null pointer falls back to the
    // process's current folder, so the result then depends on where the program was started.
    EXPECT_EQ(logger_prefs_path(&store), dir_ / "logger_prefs.json");
    EXPECT_EQ(logger_prefs_path(nullptr), std::filesystem::current_path() / "logger_prefs.json");
}

TEST(LoggerPanelSavedLevels, TakenFromTheGeneralSettingsOnlyWhenBothAreObjects) {
    struct Case {
        const char* general;
        const char* levels;
    };
    // The cases break the nesting one step at a time: the levels are a string, the panel is an
    // array, the panel is absent, and the settings themselves are an array. Each must give an
    // empty object rather than throw.
    const Case cases[] = {
        {R"({"logger_panel": {"saved_levels": {"a": "DEBUG"}, "last_selected": "a"}})", R"({"a": "DEBUG"})"},
        {R"({"logger_panel": {"saved_levels": "DEBUG"}})", "{}"},
        {R"({"logger_panel": ["a"]})", "{}"},
        {R"({})", "{}"},
        {R"([])", "{}"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(logger_panel_saved_levels(Json::parse(item.general)), Json::parse(item.levels)) << item.general;
    }
}

}  // namespace
}  // namespace rts::logging
