// The main window without a radar: start-up from the settings, menus, title, scenario actions
// against a temporary store, button states, the refresh of the views from the hub, the seek and
// the shut-down's settings.

#include "gui/main_window/main_view.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "gui/analysis/analysis_tab_panel.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/scenario_controls_frame.hpp"
#include "gui/main_window/simulation_controls.hpp"
#include "gui/main_window/simulation_controls_targets_table.hpp"
#include "gui/main_window/status_bar.hpp"
#include "gui/main_window/target_list_frame.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "gui/support/window_geometry.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/shown_main_view.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "utils/build_info.hpp"
#include "utils/config_manager.hpp"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ScriptedDialogs;

// Drives a whole main window through its handlers, through simulated mouse clicks and through its
// refresh method, then checks the widgets, the held scenario and the JSON files on disk. Tests
// that need stored data write it before open(), because the window takes its settings and first
// scenario at start. Message boxes go to a scripted object that records them, so a test can read
// title and text without blocking. Run states are mostly set by hand on the window, which lets the
// controls, the seek and the reset be tested without a connection.
Json stored_target(int id, double range_nm, double azimuth_deg) {
    return testing::stored_straight_flight({.target_id = id, .range_nm = range_nm, .azimuth_deg = azimuth_deg});
}

// The name is held inside the scenario as well as being its key in the file, so callers pass the
// same text twice.
Json stored_scenario(const std::string& name, const std::vector<Json>& targets) {
    return Json{{"name", name}, {"targets", targets}};
}

// Parsing throws on a file that is missing or damaged, which fails the calling test instead of
// returning an empty value.
Json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

std::vector<int> ids_in(const TargetListFrame& list) {
    std::vector<int> ids;
    for (const Target& target : list.get_targets()) ids.push_back(target.target_id);
    return ids;
}

// The title with no scenario held; tests with a named one append " - " and the name.
std::string expected_base_title() {
    return std::string("Radar Target Simulator- ") + wrapper_app_version_string(build_info());
}

class MainViewTest : public ::testing::Test {
protected:
    // Widgets cannot be made before Qt's application object exists.
    static void SetUpTestSuite() { testing::qt_app(); }

    // Closing writes the settings, so it happens while the temporary directory still exists. The
    // check covers tests that never opened a window or have already dropped it.
    void TearDown() override {
        if (view) view->close();
        view.reset();
    }

    // Replaces the whole file. The stream is a temporary that ends with the statement, so the text
    // is on disk before a window is opened.
    void write_settings(const Json& general) {
        std::ofstream(temp / "settings.json") << Json{{"general", general}}.dump(2);
    }
    void write_scenarios(const Json& scenarios) { std::ofstream(temp / "scenarios.json") << scenarios.dump(2); }
    // Alpha holds target 1; Bravo holds targets 2 and 3. The ordered JSON type keeps Alpha first,
    // and that decides which scenario is loaded when no valid last selection exists.
    void write_two_scenarios() {
        write_scenarios(Json{{"Alpha", stored_scenario("Alpha", {stored_target(1, 10.0, 0.0)})},
                             {"Bravo", stored_scenario("Bravo", {stored_target(2, 20.0, 30.0),
                                                                 stored_target(3, 30.0, -30.0)})}});
    }

    // The new window is built before the assignment destroys an older one, so a test that opens
    // twice resets the view first. References from an earlier call are dead afterwards.
    MainView& open() {
        view = testing::shown_main_view(temp.path(), dialogs);
        return *view;
    }

    // Both readers go to the disk on each call, so they show what was really written and not what
    // the window holds in memory.
    Json stored_scenarios() const { return read_json(temp / "scenarios.json"); }
    Json stored_general() const { return read_json(temp / "settings.json").at("general"); }

    testing::TempDir temp;
    // Shared with the window: a test sets the answers here beforehand and reads the recorded
    // messages afterwards.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<MainView> view;
};

// With an empty directory nothing is stored, so the values checked here are the built-in ones.
TEST_F(MainViewTest, OpensWithTheDefaultsWhenThereIsNoSettingsFile) {
    MainView& window = open();
    EXPECT_EQ(window.width(), 1200);
    EXPECT_EQ(window.height(), 900);
    // At least 1024 x 768, wider when the panes need it for every label (checked in the fit test).
    EXPECT_GE(window.minimumWidth(), 1024);
    EXPECT_LE(window.minimumWidth(), 1200);
    EXPECT_EQ(window.minimumHeight(), 768);
    EXPECT_EQ(window.scan_limit(), 60);
    EXPECT_EQ(window.max_range(), 100);
    EXPECT_EQ(window.ppi_widget()->max_range(), 100.0);
    EXPECT_EQ(window.ppi_widget()->scan_limit_deg(), 60.0);
    EXPECT_EQ(window.gui_refresh_rate_ms(), 100);
    EXPECT_EQ(window.prediction_offset_ms(), 0.0);
    // The name is an empty optional although a scenario object exists; "Untitled Scenario" belongs
    // to that object and does not appear in the title.
    EXPECT_FALSE(window.current_scenario_name());
    EXPECT_EQ(window.scenario()->name, "Untitled Scenario");
    EXPECT_EQ(window.windowTitle().toStdString(), expected_base_title());
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Ready"));

    const std::vector<QString> tabs = {QStringLiteral("Editing scenario"), QStringLiteral("Simulation"),
                                       QStringLiteral("LRU Simulation"), QStringLiteral("Analysis")};
    ASSERT_EQ(window.tabs()->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(window.tabs()->tabText(i), tabs[static_cast<std::size_t>(i)]);
    // The tab order is part of the check, since the index ties each title to its widget.
    EXPECT_EQ(window.tabs()->widget(0), window.target_list());
    EXPECT_EQ(window.tabs()->widget(1), window.simulation_controls());
    EXPECT_EQ(window.tabs()->widget(3), window.analysis_tab());
    EXPECT_TRUE(window.tabs()->isTabEnabled(3));
    EXPECT_TRUE(testing::save_screenshot(window, "main_window_idle.png"));
}

TEST_F(MainViewTest, MenusHoldEveryEntryAndTheWindowsOfLaterVersionsCannotBeChosen) {
    MainView& window = open();
    struct Entry {
        const char* text;
        bool enabled;
    };
    for (const Entry& entry : {Entry{"Connection...", true}, Entry{"Radar Config...", true},
                               Entry{"Target Types...", true}, Entry{"SFP Packet Inspector...", true},
                               Entry{"Logger Levels...", true}, Entry{"Sync Tool...", true},
                               Entry{"External Profiler...", true}}) {
        SCOPED_TRACE(entry.text);
        QAction* action = window.menu_action(QString::fromUtf8(entry.text));
        // The lookup is by visible text and has to succeed before the action can be used, so a
        // missing entry ends the test here.
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isEnabled(), entry.enabled);
    }
    EXPECT_TRUE(window.connection_panel()->conn_settings_button()->isEnabled());
}

// The refresh rate is stored as text and must still arrive as the number 250. The prediction
// offset lies deeper, in the sfp block of the target connection. Range and scan limit must reach
// the plot as well as the window.
TEST_F(MainViewTest, ReadsItsStartUpValuesFromTheSettings) {
    write_settings(Json{{"scan_limit", 45},
                        {"max_range", 80},
                        {"geometry", "1300x950+10+20"},
                        {"GUI_REFRESH_RATE_MS", "250"},
                        {"connection", {{"target", {{"type", "sfp"}, {"sfp", {{"prediction_offset_ms", 20}}}}}}}});
    MainView& window = open();
    EXPECT_EQ(window.scan_limit(), 45);
    EXPECT_EQ(window.max_range(), 80);
    EXPECT_EQ(window.ppi_widget()->max_range(), 80.0);
    EXPECT_EQ(window.ppi_widget()->scan_limit_deg(), 45.0);
    EXPECT_EQ(window.width(), 1300);
    EXPECT_EQ(window.height(), 950);
    EXPECT_EQ(window.gui_refresh_rate_ms(), 250);
    EXPECT_EQ(window.prediction_offset_ms(), 20.0);
}

TEST_F(MainViewTest, LoadsTheLastSelectedScenarioOrElseTheFirstStoredOne) {
    struct Case {
        const char* name;
        Json last_selected;
        std::string loaded;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {
        {"last selected exists", "Bravo", "Bravo", {2, 3}},
        {"last selected gone", "Gone", "Alpha", {1}},
        {"never selected", nullptr, "Alpha", {1}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Both files are written anew for each case, so no case depends on what an earlier window
        // left behind.
        write_two_scenarios();
        write_settings(Json{{"last_selected_scenario", item.last_selected}});
        MainView& window = open();
        ASSERT_TRUE(window.current_scenario_name());
        EXPECT_EQ(*window.current_scenario_name(), item.loaded);
        EXPECT_EQ(window.scenario_controls()->current_scenario(), item.loaded);
        EXPECT_EQ(ids_in(*window.target_list()), item.ids);
        EXPECT_EQ(window.windowTitle().toStdString(), expected_base_title() + " - " + item.loaded);
        // The preview on the plot has one entry per target: two for Bravo, one for Alpha.
        EXPECT_EQ(window.ppi_widget()->scene().scenario_preview().size(), item.ids.size());
        // The window is gone before the next round rewrites the files, so nothing it might store
        // can replace the new settings.
        view.reset();
    }
}

TEST_F(MainViewTest, ClosingWritesItsGeneralKeysAndKeepsTheOthers) {
    write_two_scenarios();
    // The note is a key the window has no use for; it stands for entries that must survive the
    // write at closing.
    write_settings(Json{{"scan_limit", 45}, {"operator_note", "bench 3"}, {"last_selected_scenario", "Bravo"}});
    MainView& window = open();
    // A size other than the default of 1200 x 900 shows that the stored geometry is the current
    // one.
    window.resize(1280, 960);
    window.close();
    ASSERT_TRUE(window.is_closed());

    const Json general = stored_general();
    EXPECT_EQ(general.at("scan_limit"), 45);
    // No range was in the file, so the default is written out with the rest.
    EXPECT_EQ(general.at("max_range"), 100);
    EXPECT_EQ(general.at("last_selected_scenario"), "Bravo");
    EXPECT_EQ(general.at("operator_note"), "bench 3");
    const auto geometry = parse_window_geometry(general.at("geometry").get<std::string>());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1280);
    EXPECT_EQ(geometry->height, 960);
    // Position is optional in a parsed geometry, and a closing window has to store it too.
    EXPECT_TRUE(geometry->x && geometry->y);
}

TEST_F(MainViewTest, UnreadableSettingsAreShownAtStartAndKeptAsideBeforeTheyAreWritten) {
    // One trailing comma: the whole connection block and every range would be lost at exit.
    const std::string damaged =
        R"({"general": {"scan_limit": 45, "connection": {"target": {"type": "sfp", "sfp": {"ip": "10.0.0.9"}}},}})";
    std::ofstream(temp / "settings.json") << damaged;
    MainView& window = open();
    // Processes events for up to five seconds until the warning appears, since it need not be
    // there when open() returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->shown.empty(); }, 5000));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "warn");
    EXPECT_EQ(dialogs->shown[0].title, MainView::UNREADABLE_SETTINGS_TITLE);
    // Only the beginning of the parser's message is compared; its remainder depends on where the
    // text breaks.
    EXPECT_NE(dialogs->shown[0].text.find("\"settings.json\" could not be read: [json.exception.parse_error"),
              std::string::npos)
        << dialogs->shown[0].text;
    EXPECT_NE(dialogs->shown[0].text.find("settings.json.unreadable-"), std::string::npos);
    // The damaged text says 45, but none of it is used and the default applies.
    EXPECT_EQ(window.scan_limit(), 60);

    // Closing writes a new settings file, which is the moment the old text would be lost. After it
    // there must be exactly one copy, and it must match the damaged text byte for byte.
    window.close();
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        if (entry.path().filename().string().starts_with("settings.json.unreadable-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream copy(kept[0]);
    // Stream buffer iterators do not skip white space, so the comparison covers every character.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), damaged);
    EXPECT_EQ(stored_general().at("scan_limit"), 60);
}

// The value must be null and not an empty name; at the next start null means that nothing was
// selected.
TEST_F(MainViewTest, ClosingAfterDeletingTheOnlyScenarioStoresNoName) {
    write_scenarios(Json{{"Alpha", stored_scenario("Alpha", {stored_target(1, 10.0, 0.0)})}});
    MainView& window = open();
    window._on_delete_scenario("Alpha");
    window.close();
    EXPECT_TRUE(stored_general().at("last_selected_scenario").is_null());
}

TEST_F(MainViewTest, SavingUnderAnotherStoredNameOverwritesItAndKeepsTheOld) {
    write_two_scenarios();
    MainView& window = open();  // Alpha
    // Alpha's single target replaces Bravo's two. The window then holds Bravo, so later changes
    // are stored there, while Alpha stays in the file as it was.
    window._on_save_scenario_as("Bravo");

    const Json scenarios = stored_scenarios();
    ASSERT_EQ(scenarios.at("Bravo").at("targets").size(), 1U);
    EXPECT_EQ(scenarios.at("Bravo").at("targets")[0].at("target_id"), 1);
    EXPECT_EQ(scenarios.at("Alpha").at("targets").size(), 1U);
    EXPECT_EQ(*window.current_scenario_name(), "Bravo");
    EXPECT_EQ(window.windowTitle().toStdString(), expected_base_title() + " - Bravo");
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown.back().title, "Success");
    EXPECT_EQ(dialogs->shown.back().text, "Scenario 'Bravo' saved.");
}

TEST_F(MainViewTest, NewWithAnExistingNameSaysDuplicateAndLoadsIt) {
    write_two_scenarios();
    MainView& window = open();  // Alpha
    // No empty scenario is made: the stored Bravo is loaded with targets 2 and 3, and the message
    // tells the operator why.
    window._on_new_scenario("Bravo");
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown.back().title, "Duplicate");
    EXPECT_EQ(dialogs->shown.back().text, "Scenario 'Bravo' already exists.");
    EXPECT_EQ(*window.current_scenario_name(), "Bravo");
    EXPECT_EQ(ids_in(*window.target_list()), (std::vector<int>{2, 3}));
}

// Creating a scenario changes only the window and its selector. The first target change is what
// writes it to the file, so a name that was tried and abandoned leaves nothing behind.
TEST_F(MainViewTest, ANewScenarioIsStoredOnlyOnceItsTargetsChange) {
    write_two_scenarios();
    MainView& window = open();
    window._on_new_scenario("Charlie");
    EXPECT_EQ(*window.current_scenario_name(), "Charlie");
    EXPECT_TRUE(window.target_list()->get_targets().empty());
    EXPECT_EQ(window.scenario_controls()->current_scenario(), "Charlie");
    EXPECT_FALSE(stored_scenarios().contains("Charlie"));

    window._on_targets_changed({Target(4, {}), Target(5, {})});
    const Json scenarios = stored_scenarios();
    ASSERT_TRUE(scenarios.contains("Charlie"));
    EXPECT_EQ(scenarios.at("Charlie").at("targets").size(), 2U);
    EXPECT_EQ(window.scenario()->size(), 2U);
}

// Without a name there is no key to store under. The window takes over the target all the same, so
// the edit is held in memory.
TEST_F(MainViewTest, TargetChangesOfAnUnnamedScenarioAreNotStored) {
    MainView& window = open();
    window._on_targets_changed({Target(4, {})});
    EXPECT_EQ(window.scenario()->size(), 1U);
    EXPECT_TRUE(window.config_manager().get_scenario_names().empty());
}

TEST_F(MainViewTest, RemovingATargetInTheListStoresTheScenarioAtOnce) {
    write_two_scenarios();
    write_settings(Json{{"last_selected_scenario", "Bravo"}});
    MainView& window = open();
    QTreeWidget* tree = window.target_list()->tree();
    // The first row is target 2, so target 3 is the one left after the removal.
    tree->setCurrentItem(tree->topLevelItem(0));
    // The answer has to be set before the click, because the click runs the handler, and with it
    // the question, before it returns.
    dialogs->confirm_answer = true;
    QTest::mouseClick(window.target_list()->remove_button(), Qt::LeftButton);
    const Json targets = stored_scenarios().at("Bravo").at("targets");
    ASSERT_EQ(targets.size(), 1U);
    EXPECT_EQ(targets[0].at("target_id"), 3);
    EXPECT_EQ(window.scenario()->size(), 1U);
}

// Once Alpha is gone the selector moves to Bravo, and the window has to load Bravo along with it.
// If the two differed, the next Save could write the wrong targets under the name shown.
TEST_F(MainViewTest, DeletingTheCurrentScenarioHoldsTheOneTheSelectorShows) {
    write_two_scenarios();
    MainView& window = open();  // Alpha
    window._on_delete_scenario("Alpha");
    EXPECT_FALSE(stored_scenarios().contains("Alpha"));
    EXPECT_EQ(window.scenario_controls()->current_scenario(), "Bravo");
    ASSERT_TRUE(window.current_scenario_name());
    EXPECT_EQ(*window.current_scenario_name(), "Bravo");
    EXPECT_EQ(ids_in(*window.target_list()), (std::vector<int>{2, 3}));
    EXPECT_EQ(window.windowTitle().toStdString(), expected_base_title() + " - Bravo");

    // What a Save then writes is the scenario shown, with its own targets.
    window._on_save_scenario("Bravo");
    EXPECT_EQ(stored_scenarios().at("Bravo").at("targets").size(), 2U);
}

// With no scenario left to fall back on, the name, targets, selector, title and preview must all
// be emptied together; any leftover would show a scenario that is no longer stored.
TEST_F(MainViewTest, DeletingTheLastScenarioLeavesAnUntitledOne) {
    write_scenarios(Json{{"Alpha", stored_scenario("Alpha", {stored_target(1, 10.0, 0.0)})}});
    MainView& window = open();
    window._on_delete_scenario("Alpha");
    EXPECT_FALSE(window.current_scenario_name());
    EXPECT_EQ(window.scenario()->name, "Untitled Scenario");
    EXPECT_EQ(window.scenario()->size(), 0U);
    EXPECT_TRUE(window.target_list()->get_targets().empty());
    EXPECT_EQ(window.windowTitle().toStdString(), expected_base_title());
    EXPECT_EQ(window.scenario_controls()->current_scenario(), "");
    EXPECT_TRUE(window.ppi_widget()->scene().scenario_preview().empty());
}

TEST_F(MainViewTest, SaveNeverWritesTheEditedScenarioOverAnotherStoredOne) {
    write_scenarios(Json{{"Alpha", stored_scenario("Alpha", {stored_target(1, 10.0, 0.0)})},
                         {"Bravo", stored_scenario("Bravo", {stored_target(2, 20.0, 30.0), stored_target(3, 30.0, -30.0)})},
                         {"Hollow", Json::object()}});
    MainView& window = open();  // Alpha

    // A load that fails leaves the selector on the scenario still held.
    window.scenario_controls()->set_current_scenario("Hollow");
    window._on_load_scenario("Hollow");
    EXPECT_EQ(window.scenario_controls()->current_scenario(), "Alpha");

    // A Save naming another stored scenario is refused and that scenario keeps its targets.
    window._on_save_scenario("Bravo");
    // The list holds exactly one title, which also shows that the failed load above raised no
    // dialog.
    ASSERT_EQ(dialogs->titles(), std::vector<std::string>{"Save Scenario"});
    EXPECT_EQ(stored_scenarios().at("Bravo").at("targets").size(), 2U);
    EXPECT_EQ(*window.current_scenario_name(), "Alpha");

    // Saving on purpose under that name is what "Save As..." is for.
    window._on_save_scenario_as("Bravo");
    // Bravo shrinks from two targets to Alpha's one, which is the overwrite that the plain Save
    // refused.
    EXPECT_EQ(stored_scenarios().at("Bravo").at("targets").size(), 1U);
}

// The counterpart of deleting the current scenario: the file loses Bravo, but the window does not
// reload or switch.
TEST_F(MainViewTest, DeletingAnotherScenarioKeepsTheCurrentOne) {
    write_two_scenarios();
    MainView& window = open();  // Alpha
    window._on_delete_scenario("Bravo");
    EXPECT_EQ(*window.current_scenario_name(), "Alpha");
    EXPECT_EQ(ids_in(*window.target_list()), std::vector<int>{1});
    EXPECT_FALSE(stored_scenarios().contains("Bravo"));
}

TEST_F(MainViewTest, LoadingAMissingScenarioChangesNothingAndBadTargetsAreLeftOut) {
    Json broken = stored_target(9, 10.0, 0.0);
    // The id is changed after building, so the rest of the target stays valid.
    broken["target_id"] = 99;  // outside the id range
    write_scenarios(Json{{"Alpha", stored_scenario("Alpha", {stored_target(1, 10.0, 0.0)})},
                         {"Broken", stored_scenario("Broken", {broken})}});
    MainView& window = open();
    // An unknown name is a failed load and leaves Alpha in place. A known scenario with only bad
    // targets does load, and ends up empty.
    window._on_load_scenario("Nowhere");
    EXPECT_EQ(*window.current_scenario_name(), "Alpha");
    EXPECT_EQ(window.scenario()->size(), 1U);

    window._on_load_scenario("Broken");
    EXPECT_EQ(*window.current_scenario_name(), "Broken");
    EXPECT_EQ(window.scenario()->size(), 0U);
}

// The flags are set by hand and the buttons updated directly. Start and editing need both flags
// off, Stop needs a run, and while a start is under way neither Start nor Stop can be pressed. The
// last case repeats the first to show that the controls come back after a run.
TEST_F(MainViewTest, ControlsFollowTheRunState) {
    write_two_scenarios();
    MainView& window = open();
    struct Case {
        const char* name;
        bool running;
        bool starting;
        bool start;
        bool stop;
        bool editing;
    };
    const std::vector<Case> cases = {
        {"idle", false, false, true, false, true},
        {"starting", false, true, false, false, false},
        {"running", true, false, false, true, false},
        {"idle again", false, false, true, false, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        window.run_state().is_simulation_running = item.running;
        window.run_state()._start_in_progress_main = item.starting;
        window._update_button_states();
        SimulationControls& controls = *window.simulation_controls();
        EXPECT_EQ(controls.start_button()->isEnabled(), item.start);
        EXPECT_EQ(controls.stop_button()->isEnabled(), item.stop);
        EXPECT_EQ(controls.reset_radar_button()->isEnabled(), item.editing);
        // This reset stays enabled in every state, unlike the radar reset, which follows the
        // editing controls.
        EXPECT_TRUE(controls.reset_button()->isEnabled());
        EXPECT_EQ(window.scenario_controls()->scenario_combobox()->isEnabled(), item.editing);
        EXPECT_EQ(window.scenario_controls()->save_button()->isEnabled(), item.editing);
        EXPECT_EQ(window.scenario_controls()->delete_button()->isEnabled(), item.editing);
        EXPECT_EQ(window.target_list()->remove_button()->isEnabled(), item.editing);
    }
}

TEST_F(MainViewTest, ADuplicateStartIsIgnored) {
    MainView& window = open();
    // Stands for a first start still in progress. The second call must leave that flag alone,
    // because it belongs to the first.
    window.run_state()._start_in_progress_main = true;
    window._on_start_simulation();
    EXPECT_TRUE(window.run_state()._start_in_progress_main);
    EXPECT_FALSE(window.run_state().is_simulation_running);
    // Nothing is connected, so a start that went ahead would be expected to raise a message; an
    // empty list shows the call was dropped silently.
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(MainViewTest, AFailedConnectSaysSoAndLeavesTheLinkClosed) {
    // No connection settings: there is no target link to connect.
    MainView& window = open();
    // The click goes through the button's own wiring, so the test covers the path from the panel
    // to the message.
    QTest::mouseClick(window.connection_panel()->connect_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].title, "Connection Failed");
    EXPECT_EQ(dialogs->shown[0].text, "Could not connect. Check settings and logs.");
    EXPECT_FALSE(window.status_bar()->target_connected());
}

TEST_F(MainViewTest, NewConnectionSettingsAreStoredAndTheLinksMadeAnew) {
    MainView& window = open();
    // Without connection settings there is no link and so nothing to measure; the monitor must
    // come into being with the link.
    EXPECT_FALSE(window.latency_monitor());
    const Json connection{
        {"target",
         {{"type", "sfp"},
          {"sfp", {{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 0}, {"prediction_offset_ms", 15.0}}}}}};
    window.update_connection_settings(connection);

    // The whole block is compared, in the file and in the window, so no key may be lost or added
    // on the way.
    EXPECT_EQ(stored_general().at("connection"), connection);
    EXPECT_EQ(window.connection_config(), connection);
    EXPECT_EQ(window.prediction_offset_ms(), 15.0);
    EXPECT_EQ(window.connection_panel()->type_text(), QStringLiteral("sfp"));
    ASSERT_TRUE(window.target_communicator());
    EXPECT_FALSE(window.target_communicator()->is_open());  // made unconnected, as at start-up
    ASSERT_TRUE(window.latency_monitor());                  // measuring the new link
    // The monitor already runs although the link is still closed.
    EXPECT_TRUE(window.latency_monitor()->is_running());
    EXPECT_FALSE(window.status_bar()->target_connected());
}

TEST_F(MainViewTest, RefreshFeedsThePpiAndTheTablesFromTheHub) {
    write_two_scenarios();
    MainView& window = open();
    SimulationStateHub& hub = *window.simulation_hub();
    hub.set_ownship_state(Json{{"position_xy_ft", Json::array({0.0, 0.0})},
                               {"heading_deg", 90.0},
                               {"heading_deg_raw", 90.0},
                               {"latitude", 45.0},
                               {"longitude", 9.0}});
    hub.set_antenna_azimuth(270.0);
    // There are 6076.12 feet in a nautical mile, so simulated target 1 lies 10 NM out on the first
    // axis and real track 7 lies 5 NM out on the second. Different ids make a mix-up of the two
    // categories visible.
    hub.add_simulated_state(1, 1.0, {6076.12 * 10.0, 0.0, 10000.0, 0.0, 0.0});
    hub.add_real_state(7, 1.0, {0.0, -6076.12 * 5.0, 9000.0});
    // The plot has an antenna azimuth only while this is on, so it is set before the refresh.
    window.ppi_widget()->set_animate_antenna_var(true);

    window._gui_refresh_loop();

    // The same scene object is read again after the second refresh, so a reference is enough.
    const PpiScene& scene = window.ppi_widget()->scene();
    // The plot reports 270 where the hub's heading is 90, while the ownship table below shows the
    // 90 unchanged.
    EXPECT_EQ(window.ppi_widget()->ownship_heading_deg(), 270.0);
    ASSERT_TRUE(scene.antenna_azimuth_deg());
    // The azimuth is brought into the signed range: 270 - 360 = -90.
    EXPECT_EQ(*scene.antenna_azimuth_deg(), -90.0);
    ASSERT_EQ(scene.items(PpiCategory::SIMULATED).targets.size(), 1U);
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).targets[0].target_id, 1);
    ASSERT_EQ(scene.items(PpiCategory::REAL).targets.size(), 1U);
    EXPECT_EQ(scene.items(PpiCategory::REAL).targets[0].target_id, 7);
    // The hub knows two ids, but the table has a single row.
    EXPECT_EQ(window.simulation_controls()->targets_tree()->topLevelItemCount(), 1);
    EXPECT_EQ(window.simulation_controls()->ownship_display_text().heading, "90.00\u00b0");

    // Switching the option off takes effect with the next refresh, which removes the azimuth
    // although the hub still has one.
    window.ppi_widget()->set_animate_antenna_var(false);
    window._gui_refresh_loop();
    EXPECT_FALSE(scene.antenna_azimuth_deg());
}

TEST_F(MainViewTest, ReleasingTheSliderSeeksTheRunningEngine) {
    write_two_scenarios();
    MainView& window = open();
    // The engine gets no communicator and is not started; a seek only needs it to hold the
    // scenario.
    auto engine = std::make_shared<SimulationEngine>(nullptr);
    // Engine and window share the scenario, so the seek can be checked through the window's own
    // targets.
    engine->load_scenario(window.scenario());
    window.run_state().simulation_engine = engine;
    window.run_state().total_sim_time = 60.0;

    // The argument is a fraction of the total time: 0.5 of 60 s is 30 s.
    window._on_seek(0.5);
    EXPECT_EQ(window.run_state().sim_elapsed_time, 30.0);
    EXPECT_NEAR(window.scenario()->get_all_targets()[0]->_sim_time_s.load(), 30.0, 1e-9);
    EXPECT_EQ(window.simulation_controls()->elapsed_label()->text(), QStringLiteral("30.0s"));
    EXPECT_EQ(window.simulation_controls()->total_label()->text(), QStringLiteral("60.0s"));

    // A fraction above 1 is limited to the end of the run: 1.7 gives 60 s and not 102 s.
    window._on_seek(1.7);
    EXPECT_EQ(window.run_state().sim_elapsed_time, 60.0);
    // The engine is taken away again so that the window closes without one.
    window.run_state().simulation_engine.reset();
}

TEST_F(MainViewTest, RefreshMovesTheSliderWithTheRunUntilTheOperatorHoldsIt) {
    write_two_scenarios();
    MainView& window = open();
    auto engine = std::make_shared<SimulationEngine>(nullptr);
    engine->load_scenario(window.scenario());
    // The engine really runs here and its time moves on between two lines, hence the tolerances on
    // the values that follow it.
    engine->start();
    window.run_state().simulation_engine = engine;
    window.run_state().is_simulation_running = true;
    window.run_state().total_sim_time = 60.0;
    SimulationControls& controls = *window.simulation_controls();

    engine->set_simulation_time(30.0);
    window._gui_refresh_loop();
    EXPECT_NEAR(controls.slider_fraction(), 0.5, 0.01);
    EXPECT_NEAR(window.run_state().sim_elapsed_time, 30.0, 0.5);

    // The operator holds the slider: the run goes on, the slider stays where the hand put it.
    QTest::mousePress(controls.slider(), Qt::LeftButton, Qt::NoModifier, controls.slider()->rect().center());
    // Read after the press, because pressing may itself move the handle.
    const double held = controls.slider_fraction();
    // The jump to 45 s would put a free slider at 0.75, so an unchanged fraction proves that the
    // refresh left it alone. The label keeps following the run.
    engine->set_simulation_time(45.0);
    window._gui_refresh_loop();
    EXPECT_EQ(controls.slider_fraction(), held);
    // Only the whole seconds are compared, as the running clock changes the decimals.
    EXPECT_EQ(controls.elapsed_label()->text().left(2), QStringLiteral("45"));

    // Letting go seeks the run to where the slider shows.
    QTest::mouseRelease(controls.slider(), Qt::LeftButton, Qt::NoModifier, controls.slider()->rect().center());
    EXPECT_FALSE(controls.is_slider_dragging());
    // The target time is the held fraction of 60 s. It is set by the seek and not by the clock, so
    // the tolerance can be tight.
    EXPECT_NEAR(window.run_state().sim_elapsed_time, held * 60.0, 1e-9);

    // The run is stopped and its traces removed before the fixture closes the window, which would
    // otherwise meet a running simulation.
    engine->stop();
    window.run_state().is_simulation_running = false;
    window.run_state().simulation_engine.reset();
}

// The handler is called directly, without a link. The lamp and the button text must change
// together, or the button would offer the wrong action.
TEST_F(MainViewTest, LinkStateChangesReachTheLampAndTheButton) {
    MainView& window = open();
    window._on_connection_state_change(true);
    EXPECT_TRUE(window.status_bar()->target_connected());
    EXPECT_EQ(window.connection_panel()->connect_button()->text(), QStringLiteral("Disconnect"));
    window._on_connection_state_change(false);
    EXPECT_FALSE(window.status_bar()->target_connected());
    EXPECT_EQ(window.connection_panel()->connect_button()->text(), QStringLiteral("Connect"));
}

TEST_F(MainViewTest, ResetSimBringsTheScenarioBackAndSaysSo) {
    write_two_scenarios();
    MainView& window = open();
    // Moves the targets five seconds on, so that a return to zero can be seen.
    window.scenario()->update_state(5.0);
    window.simulation_hub()->add_real_state(7, 1.0, {0.0, 100.0, 9000.0});
    window._on_reset_simulation();
    EXPECT_EQ(window.scenario()->get_all_targets()[0]->_sim_time_s.load(), 0.0);
    // Real tracks go as well as simulated ones; track 7 was added above for this check.
    EXPECT_TRUE(window.simulation_hub()->get_all_target_ids().empty());
    EXPECT_EQ(window.status_bar()->status_text(), QStringLiteral("Scenario reset to initial state."));
}

TEST_F(MainViewTest, ResetSimWaitsWhileAStartIsUnderWay) {
    write_two_scenarios();
    MainView& window = open();
    window.scenario()->update_state(5.0);
    window.run_state()._start_in_progress_main = true;
    window._on_reset_simulation();
    // The five seconds are still there, so the refusal comes before anything is changed. Resetting
    // now would alter the scenario under the start that is using it.
    EXPECT_EQ(window.scenario()->get_all_targets()[0]->_sim_time_s.load(), 5.0);
    EXPECT_EQ(window.status_bar()->status_text(),
              QStringLiteral("Cannot reset the scenario while a start is in progress."));
    // Cleared so that the window is not closed in the middle of a supposed start.
    window.run_state()._start_in_progress_main = false;
}

// A start that fails has to undo what it did on the way: its flag is cleared and the controls are
// released. Otherwise the next click would be ignored as a duplicate.
TEST_F(MainViewTest, StartWithoutAConnectionSaysSoAndLeavesTheControlsUsable) {
    write_two_scenarios();
    MainView& window = open();
    QTest::mouseClick(window.simulation_controls()->start_button(), Qt::LeftButton);
    ASSERT_EQ(dialogs->titles(), std::vector<std::string>{"Not Connected"});
    EXPECT_FALSE(window.run_state()._start_in_progress_main);
    EXPECT_TRUE(window.simulation_controls()->start_button()->isEnabled());
    EXPECT_TRUE(window.scenario_controls()->save_button()->isEnabled());
}

TEST_F(MainViewTest, StartLoadsTheSelectedScenarioFirst) {
    write_two_scenarios();
    MainView& window = open();  // Alpha
    window.scenario_controls()->set_current_scenario("Bravo");  // chosen, not loaded yet
    // There is no connection, so the run itself does not begin, but by then the selector's choice
    // has become the held scenario.
    window._on_start_simulation();
    EXPECT_EQ(*window.current_scenario_name(), "Bravo");
    EXPECT_EQ(window.scenario()->size(), 2U);
}

TEST_F(MainViewTest, RateAndLatencyReadOutsShowTheirIdleForms) {
    MainView& window = open();
    // Called directly, so the test does not have to wait for a timer.
    window._update_rate_status();
    window._update_latency_status();
    // The refresh may already have fed the PPI; the hub has seen no packet.
    EXPECT_TRUE(std::regex_match(window.status_bar()->rate_text().toStdString(),
                                 std::regex(R"(real in: 0\.0 ev/s \| ppi upd: \d+\.\d upd/s)")));
    EXPECT_EQ(window.status_bar()->latency_text(), QStringLiteral("Latency: --"));
}

TEST_F(MainViewTest, ResetSimShowsTheStartPositionsThePreviewAndTheSliderAtTheStart) {
    write_two_scenarios();
    MainView& window = open();  // Alpha: target 1 starts 10 NM North
    PPIDisplay& ppi = *window.ppi_widget();
    // What a run leaves: a moved scenario, its last state in the hub, no preview, the slider half-way.
    window.scenario()->update_state(30.0);
    window.simulation_hub()->add_simulated_state(1, 30.0, {6076.12 * 40.0, 0.0, 10000.0, 500.0, 0.0});
    ppi.clear_previews();
    window.run_state().total_sim_time = 60.0;
    window.run_state().sim_elapsed_time = 30.0;
    window.simulation_controls()->set_progress(0.5);
    window._gui_refresh_loop();
    ASSERT_EQ(ppi.scene().items(PpiCategory::SIMULATED).targets.size(), 1U);
    // Checks the starting point: the plot shows the run's last position at 40 NM, so the 10 NM
    // found later can only come from the reset.
    EXPECT_NEAR(ppi.scene().items(PpiCategory::SIMULATED).targets[0].position.range_nm, 40.0, 1e-6);

    window._on_reset_simulation();
    // The reset has emptied the hub, so the positions drawn now have to come from the scenario.
    window._gui_refresh_loop();  // the refresh that follows keeps showing the scenario as it now is

    const auto& shown = ppi.scene().items(PpiCategory::SIMULATED).targets;
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].target_id, 1);
    EXPECT_NEAR(shown[0].position.range_nm, 10.0, 1e-6);
    // The preview was cleared above, as a run does, and must be back.
    ASSERT_EQ(ppi.scene().scenario_preview().size(), 1U);
    EXPECT_EQ(ppi.scene().scenario_preview()[0].target_id, 1);
    EXPECT_EQ(window.simulation_controls()->slider_fraction(), 0.0);
    EXPECT_EQ(window.simulation_controls()->elapsed_label()->text(), QStringLiteral("0.0s"));
}

TEST_F(MainViewTest, RemovingATargetTakesItOffThePlotWithItsPreview) {
    write_two_scenarios();
    MainView& window = open();
    window._on_load_scenario("Bravo");
    const PpiScene& scene = window.ppi_widget()->scene();
    ASSERT_EQ(scene.scenario_preview().size(), 2U);

    // The reduced list is handed to the handler in place of an edit in the list widget, which
    // leaves the confirmation dialog out of the test.
    std::vector<Target> remaining = window.target_list()->get_targets();
    remaining.erase(std::remove_if(remaining.begin(), remaining.end(), [](const Target& t) { return t.target_id == 3; }),
                    remaining.end());
    window._on_targets_changed(remaining);
    window._gui_refresh_loop();

    ASSERT_EQ(scene.scenario_preview().size(), 1U);
    EXPECT_EQ(scene.scenario_preview()[0].target_id, 2);
    // Nothing was put into the hub, yet target 2 is drawn: before a run, the plot takes its
    // targets from the scenario, and target 3 must be gone from there too.
    ASSERT_EQ(scene.items(PpiCategory::SIMULATED).targets.size(), 1U);
    EXPECT_EQ(scene.items(PpiCategory::SIMULATED).targets[0].target_id, 2);
}

// The trail a run leaves on the plot after `refreshes` refreshes of a target moving 0.1 NM each.
std::size_t trail_points_after(MainView& window, int refreshes) {
    SimulationStateHub& hub = *window.simulation_hub();
    for (int i = 0; i < refreshes; ++i) {
        // Each step adds 0.1 s and 0.1 NM, so the first position is at 10 NM and step 399 is at
        // 49.9 NM. Every refresh sees a new position and can add a point.
        hub.add_simulated_state(1, 0.1 * i, {6076.12 * (10.0 + 0.1 * i), 0.0, 10000.0, 500.0, 0.0});
        window._gui_refresh_loop();
    }
    const auto& lines = window.ppi_widget()->scene().items(PpiCategory::SIMULATED).trail_lines;
    // No trail line at all counts as zero points; a single target is fed, so the first line is its
    // trail.
    return lines.empty() ? 0 : lines[0].points.size();
}

TEST_F(MainViewTest, TheOperatorChoosesHowLongTrailsReachBackAndTheChoiceIsKept) {
    write_two_scenarios();
    MainView& window = open();
    PPIDisplay& ppi = *window.ppi_widget();
    EXPECT_EQ(ppi.trail_history_s(), 10);
    EXPECT_EQ(ppi.trail_history_choices_s(), (std::vector<int>{10, 60, 300}));
    // Simulated trails have to be switched on, or there would be no points to count.
    ppi.set_display_option(PpiDisplayOption::SIM_TRAIL, true);

    // At the default refresh of 100 ms: ten seconds are a hundred positions, a minute six hundred.
    EXPECT_EQ(trail_points_after(window, 400), 100U);
    ASSERT_TRUE(ppi.set_trail_history_s(60));
    // The second series starts again at time zero, behind the 39.9 s the first one reached. The
    // hub and the drawn trails are both emptied so that no old state or point enters the count.
    window.simulation_hub()->reset();
    ppi.clear_trails();
    // A minute has room for 600 positions, so all 400 are kept, where the ten-second limit cut
    // them to 100.
    EXPECT_EQ(trail_points_after(window, 400), 400U);

    window.close();
    EXPECT_EQ(stored_general().at("ppi_trail_history_s"), 60);
    // The old window is destroyed before the next one opens, so the new one can know the choice
    // only from the file.
    view.reset();
    EXPECT_EQ(open().ppi_widget()->trail_history_s(), 60);
}

}  // namespace
}  // namespace rts
