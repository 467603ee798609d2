// The logger levels panel over a settings folder: the list and its filter, levels applied to the
// live loggers at once and kept in "logger_prefs.json", reopening, opening a name by hand, restoring
// the defaults and exporting.

#include "gui/diagnostics/logger_panel.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using logging::get_logger;
using logging::Level;
using testing::read_file;
using testing::ScriptedDialogs;
using testing::write_file;

// Constructing a DebugPayloadRouter writes to this logger, which lets a test cause a record
// whenever it needs one.
constexpr const char* ROUTER = "target_simulator.gui.payload_router";
// Loggers this test changes, put back to NOTSET around each test.
const std::vector<std::string> TOUCHED = {ROUTER,
                                          "target_simulator.gui.ppi_display",
                                          "panel_test",
                                          "panel_test.child",
                                          "panel_test.SFP_upper",
                                          "panel_test.brand.new"};

// Each test has its own folder. open() builds a panel over it and may be called again to act as a
// restart of the program over the same files.
class LoggerPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override { reset_levels(); }
    void TearDown() override {
        // The panel goes first, so that no panel is left to change the levels once they have been
        // reset.
        panel.reset();
        reset_levels();
    }
    static void reset_levels() {
        for (const auto& name : TOUCHED) get_logger(name).set_level(Level::NOTSET);
    }

    // Call this before open(), which creates the ConfigManager over this file.
    void write_general(const Json& general) { write_file(temp / "settings.json", Json{{"general", general}}.dump(4)); }

    LoggerPanel& open(bool with_store = true, bool with_status = true) {
        // The old panel holds a raw pointer to the store, so it has to go before the store is
        // replaced. A reference returned by an earlier call is dead from here on.
        panel.reset();
        store = with_store ? std::make_unique<ConfigManager>(temp.path(), "settings.json", "scenarios.json") : nullptr;
        LoggerPanel::StatusMessage status;
        // Left empty when no status is wanted; the panel then writes its messages to its own
        // logger instead.
        if (with_status) status = [this](const std::string& text) { statuses.push_back(text); };
        panel = std::make_unique<LoggerPanel>(nullptr, store.get(), status, dialogs);
        panel->show();
        QCoreApplication::processEvents();
        return *panel;
    }

    // Selects by a real click, so the panel reacts as it would to a user. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void select(const std::string& name) {
        const auto rows = panel->logger_list()->findItems(QString::fromStdString(name), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << name;
        // visualItemRect is given in viewport coordinates, so the click has to go to the viewport
        // and not to the list widget.
        QTest::mouseClick(panel->logger_list()->viewport(), Qt::LeftButton, {},
                          panel->logger_list()->visualItemRect(rows.front()).center());
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    std::string level_shown() const { return panel->level_combo()->currentText().toStdString(); }
    std::filesystem::path prefs() const { return temp / "logger_prefs.json"; }
    // Json keeps the order of its keys, so comparing whole documents also compares that order:
    // "saved_levels" has to come before "last_selected".
    Json stored_prefs() const { return Json::parse(read_file(prefs())); }

    testing::TempDir temp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<ConfigManager> store;
    std::vector<std::string> statuses;
    // Declared last and so destroyed first; it points to the store, and its status callback writes
    // into statuses.
    std::unique_ptr<LoggerPanel> panel;
};

TEST_F(LoggerPanelTest, ListsTheRegisteredLoggersAndTheSixDefaultsSortedOnce) {
    // Asking for a logger registers it. This has to happen before the panel opens for the name to
    // be in its list.
    get_logger("panel_test.child");
    LoggerPanel& view = open();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Logger Levels"));
    EXPECT_EQ(view.size(), QSize(520, 420));
    EXPECT_TRUE(view.isModal());
    EXPECT_EQ(view.prefs_path(), prefs());

    const auto& known = view.known_names();
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
    // In a sorted list equal names stand side by side, so no equal neighbours means no duplicates
    // at all.
    EXPECT_EQ(std::adjacent_find(known.begin(), known.end()), known.end());
    for (const char* name : LoggerPanel::ALWAYS_LISTED) {
        EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
    }
    EXPECT_NE(std::find(known.begin(), known.end(), "panel_test.child"), known.end());
    EXPECT_EQ(view.shown_names(), known);
    // With no prefs file there is no logger to select, and the level box stands at INFO.
    EXPECT_EQ(level_shown(), "INFO");
    EXPECT_FALSE(view.selected_name());
    EXPECT_TRUE(testing::save_screenshot(view, "logger_panel.png"));
}

TEST_F(LoggerPanelTest, WithoutASelectionApplyAndResetOnlyWarn) {
    LoggerPanel& view = open();
    // A level that either button would change by mistake: applying would set the INFO shown in the
    // box, resetting would set NOTSET.
    get_logger(ROUTER).set_level(Level::ERROR);
    for (QPushButton* button : {view.apply_button(), view.reset_button()}) {
        dialogs->shown.clear();
        click(button);
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "warn");
        EXPECT_EQ(dialogs->shown[0].title, "No logger selected");
        EXPECT_EQ(dialogs->shown[0].text, "Select a logger from the list first.");
    }
    EXPECT_EQ(get_logger(ROUTER).level(), Level::ERROR);
    EXPECT_FALSE(std::filesystem::exists(prefs()));
    EXPECT_TRUE(statuses.empty());
}

TEST_F(LoggerPanelTest, ApplyingTakesEffectAtOnceIsKeptAndComesBackOnReopening) {
    LoggerPanel& view = open();
    select(ROUTER);
    // Takes out any zero-width spaces (U+200B) in the label, so that the text compares as the
    // plain logger name.
    EXPECT_EQ(view.selected_label()->text().remove(QChar(0x200B)).toStdString(), ROUTER);
    EXPECT_EQ(level_shown(), "DEBUG");  // inherited from the root

    view.level_combo()->setCurrentText(QStringLiteral("WARNING"));
    click(view.apply_button());
    EXPECT_EQ(get_logger(ROUTER).level(), Level::WARNING);
    EXPECT_FALSE(get_logger(ROUTER).is_enabled_for(Level::INFO));
    EXPECT_EQ(stored_prefs(), Json::parse(R"({"saved_levels": {"target_simulator.gui.payload_router": "WARNING"},
                                              "last_selected": "target_simulator.gui.payload_router"})"));
    EXPECT_EQ(statuses,
              std::vector<std::string>{"Logger 'target_simulator.gui.payload_router' set to WARNING (saved)"});

    // A second change to the same logger has to replace its saved level, not just the live one.
    view.level_combo()->setCurrentText(QStringLiteral("DEBUG"));
    click(view.apply_button());
    EXPECT_EQ(get_logger(ROUTER).level(), Level::DEBUG);
    EXPECT_EQ(stored_prefs()["saved_levels"][ROUTER], "DEBUG");
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(view, "logger_panel_selected.png"));

    // As after a restart: the live level is gone, the panel applies what was kept and selects the
    // logger last chosen.
    get_logger(ROUTER).set_level(Level::NOTSET);
    // Destroys the first panel, so `view` must not be used below this line.
    LoggerPanel& reopened = open();
    EXPECT_EQ(get_logger(ROUTER).level(), Level::DEBUG);
    ASSERT_TRUE(reopened.selected_name());
    EXPECT_EQ(*reopened.selected_name(), ROUTER);
    EXPECT_EQ(level_shown(), "DEBUG");
    ASSERT_EQ(reopened.logger_list()->selectedItems().size(), 1);
    EXPECT_EQ(reopened.logger_list()->selectedItems().front()->text().toStdString(), ROUTER);
}

// The payload router logs "[DebugPayloadRouter] Initialized ..." at INFO whenever one is made.
TEST_F(LoggerPanelTest, AnAppliedLevelDecidesTheVeryNextRecordOfThatLogger) {
    testing::LogCapture log(get_logger(ROUTER));
    // Counts only the router's start message, so other records of the same logger do not disturb
    // the result.
    const auto initialized_records = [&] {
        const auto records = log.records();
        return std::count_if(records.begin(), records.end(), [](const testing::CapturedRecord& record) {
            return record.message.starts_with("[DebugPayloadRouter] Initialized");
        });
    };
    LoggerPanel& view = open();
    select(ROUTER);
    struct Case {
        const char* level;
        bool logged;
    };
    // Each level flips the outcome of the one before it, so a change that took no effect would
    // fail the very next case.
    for (const Case& item :
         {Case{"WARNING", false}, Case{"INFO", true}, Case{"CRITICAL", false}, Case{"DEBUG", true}}) {
        SCOPED_TRACE(item.level);
        view.level_combo()->setCurrentText(QString::fromLatin1(item.level));
        click(view.apply_button());
        // Taken after the level is applied and just before the router is made, so the difference
        // belongs to that one router.
        const auto before = initialized_records();
        DebugPayloadRouter router(nullptr, (temp / "persist").string());
        EXPECT_EQ(initialized_records() - before, item.logged ? 1 : 0);
    }
}

TEST_F(LoggerPanelTest, ResettingChangesTheLiveLevelAndTouchesTheFileOnlyWhenItHeldTheLogger) {
    const std::string before = R"({"saved_levels": {"panel_test": "ERROR"}, "last_selected": "panel_test"})";
    write_file(prefs(), before);
    LoggerPanel& view = open();
    EXPECT_EQ(get_logger("panel_test").level(), Level::ERROR);  // applied on opening

    get_logger(ROUTER).set_level(Level::CRITICAL);
    select(ROUTER);
    click(view.reset_button());
    EXPECT_EQ(get_logger(ROUTER).level(), Level::NOTSET);
    EXPECT_EQ(level_shown(), "NOTSET");
    // Compared as raw text: the file holds nothing for the router, so neither selecting it nor
    // resetting it may rewrite the file, not even with other spacing.
    EXPECT_EQ(read_file(prefs()), before);
    EXPECT_EQ(statuses.back(), "Logger 'target_simulator.gui.payload_router' reset to NOTSET (saved)");

    select("panel_test");
    EXPECT_EQ(level_shown(), "ERROR");
    click(view.reset_button());
    EXPECT_EQ(get_logger("panel_test").level(), Level::NOTSET);
    // The logger reset here was also the one last selected, so that key goes along with its level.
    EXPECT_EQ(stored_prefs(), Json::parse(R"({"saved_levels": {}})"));
}

TEST_F(LoggerPanelTest, FilterIgnoresCaseAndClearingItKeepsTheSelection) {
    // The capitals in this name show that the list's side of the comparison ignores case as well.
    get_logger("panel_test.SFP_upper");
    LoggerPanel& view = open();
    select("target_simulator.gui.ppi_display");
    const auto everything = view.shown_names();

    // The blanks around the text are ignored; taken literally, they would match no name.
    view.filter_field()->setText(QStringLiteral("  sfp "));
    const auto shown = view.shown_names();
    ASSERT_FALSE(shown.empty());
    for (const auto& name : shown) {
        std::string lower = name;
        // The unsigned char parameter matters: tolower is undefined for a negative char value.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(lower.find("sfp"), std::string::npos) << name;
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), "panel_test.SFP_upper"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "target_simulator.gui.sfp_debug_window"), shown.end());
    // The selected logger does not match the filter, so its row is gone. The panel still remembers
    // the name and selects the row again once the filter is cleared.
    EXPECT_TRUE(view.logger_list()->selectedItems().isEmpty());

    view.filter_field()->clear();
    EXPECT_EQ(view.shown_names(), everything);
    ASSERT_EQ(view.logger_list()->selectedItems().size(), 1);
    EXPECT_EQ(view.logger_list()->selectedItems().front()->text(), QStringLiteral("target_simulator.gui.ppi_display"));
}

TEST_F(LoggerPanelTest, OpeningAnUnlistedNameAddsSelectsAndShowsItsInheritedLevel) {
    // The new logger has no level of its own, so the box has to show the ERROR of its parent.
    get_logger("panel_test").set_level(Level::ERROR);
    LoggerPanel& view = open();
    view.open_field()->setText(QStringLiteral("  panel_test.brand.new "));
    click(view.open_button());

    const auto& known = view.known_names();
    EXPECT_NE(std::find(known.begin(), known.end(), "panel_test.brand.new"), known.end());
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
    ASSERT_TRUE(view.selected_name());
    EXPECT_EQ(*view.selected_name(), "panel_test.brand.new");
    EXPECT_EQ(level_shown(), "ERROR");
    // Opening a name already writes it to the file, although no level has been applied.
    EXPECT_EQ(stored_prefs()["last_selected"], "panel_test.brand.new");
    EXPECT_EQ(statuses, std::vector<std::string>{"Selected logger: panel_test.brand.new"});

    // An empty name does nothing.
    view.open_field()->setText(QStringLiteral("   "));
    click(view.open_button());
    EXPECT_EQ(*view.selected_name(), "panel_test.brand.new");
    EXPECT_EQ(statuses.size(), 1U);
}

TEST_F(LoggerPanelTest, RestoringDefaultsClearsBothStoresOfSavedLevels) {
    // The first of the two stores: the levels kept in the settings under "logger_panel". The prefs
    // file written next is the second.
    write_general({{"logger_panel", {{"saved_levels", {{"panel_test", "ERROR"}}}}}});
    write_file(prefs(), R"({"saved_levels": {"target_simulator.gui.ppi_display": "CRITICAL"}, "other": 1})");
    LoggerPanel& view = open();
    // The file wins on opening.
    EXPECT_EQ(get_logger("target_simulator.gui.ppi_display").level(), Level::CRITICAL);
    // Set by hand because the file's levels were used on opening. It shows that restoring also
    // resets a logger saved only in the settings.
    get_logger("panel_test").set_level(Level::ERROR);

    click(view.restore_button());
    // The file is replaced as a whole, so the unrelated "other" key disappears too.
    EXPECT_EQ(stored_prefs(), Json::parse(R"({"saved_levels": {}})"));
    EXPECT_EQ(get_logger("panel_test").level(), Level::NOTSET);
    EXPECT_EQ(get_logger("target_simulator.gui.ppi_display").level(), Level::NOTSET);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(LoggerPanelTest, ExportWritesTheSettingsLevelsAlone) {
    write_general({{"logger_panel", {{"saved_levels", {{"panel_test", "ERROR"}}}, {"last_selected", "panel_test"}}}});
    write_file(prefs(), R"({"saved_levels": {"x": "DEBUG"}, "last_selected": "x", "other": 1})");
    LoggerPanel& view = open();
    click(view.export_button());
    // Nothing of the old file survives, and "last_selected" is not taken over from the settings
    // either: only the levels are exported.
    EXPECT_EQ(stored_prefs(), Json::parse(R"({"saved_levels": {"panel_test": "ERROR"}})"));
    EXPECT_EQ(statuses, std::vector<std::string>{"Exported logger prefs to " + prefs().string()});
}

TEST_F(LoggerPanelTest, WithoutAStoreRestoreAndExportSaySoAndTheFileIsInTheWorkingFolder) {
    LoggerPanel& view = open(false);
    // With no store to name a settings folder, the path falls back to the process's working
    // folder.
    EXPECT_EQ(view.prefs_path(), std::filesystem::current_path() / "logger_prefs.json");
    struct Case {
        QPushButton* button;
        const char* title;
        const char* text;
    };
    for (const Case& item :
         {Case{view.restore_button(), "Restore defaults", "Could not access settings to restore defaults."},
          Case{view.export_button(), "Export prefs", "Settings manager not available; cannot export."}}) {
        dialogs->shown.clear();
        click(item.button);
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "info");
        EXPECT_EQ(dialogs->shown[0].title, item.title);
        EXPECT_EQ(dialogs->shown[0].text, item.text);
    }
}

TEST_F(LoggerPanelTest, WithoutAStatusBarTheChangeIsLogged) {
    testing::LogCapture log(get_logger("target_simulator.gui.logger_panel"));
    LoggerPanel& view = open(true, false);
    select(ROUTER);
    view.level_combo()->setCurrentText(QStringLiteral("ERROR"));
    click(view.apply_button());
    // The logged text ends in "(persisted)", while the status bar's version of the same message
    // ends in "(saved)".
    EXPECT_TRUE(log.contains(Level::INFO, "Logger 'target_simulator.gui.payload_router' set to ERROR (persisted)"));
    EXPECT_TRUE(statuses.empty());
}

}  // namespace
}  // namespace rts
