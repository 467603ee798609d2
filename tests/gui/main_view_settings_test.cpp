// The main window's Settings menu: each entry opens its window, what the windows' results do to
// the window, the settings file and the links, and when new connection settings are refused.

#include "gui/main_window/main_view.hpp"

#include "gui/editors/target_type_editor_window.hpp"
#include "gui/main_window/connection_panel.hpp"
#include "gui/main_window/connection_settings_window.hpp"
#include "gui/main_window/link_settings_panel.hpp"
#include "gui/main_window/radar_config_window.hpp"
#include "gui/ppi/ppi_display.hpp"
#include "gui/support/arrow_bounded_spin_box.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/shown_main_view.hpp"
#include "support/temp_dir.hpp"
#include "utils/target_type_manager.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ScriptedDialogs;

// Parsing throws if the file is missing or is not valid JSON, so a test fails at once instead of
// comparing against nothing.
Json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

// Acts on the modal dialog of type `Dialog` once the window's modal loop shows it. The dialog must
// be closed by `act`; if it is not, it is cancelled so the loop ends and the test fails instead of
// hanging.
template <typename Dialog>
std::shared_ptr<bool> when_modal(std::function<void(Dialog&)> act) {
    // Shared between the timer's handler and the caller: it stays false if the dialog did not
    // appear, which the caller can check once the menu entry has returned.
    auto acted = std::make_shared<bool>(false);
    auto* poll = new QTimer();
    // A modal dialog blocks the code that opened it, but its own event loop still delivers timers;
    // that is how the handler gets to run at all.
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), acted] {
        // Null both when no modal window is open and when the open one has another type. In either
        // case the timer goes on polling.
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        // Stopped before acting, because the action may handle events itself, and another timeout
        // would then act on the dialog twice.
        poll->stop();
        // Deferred, since the timer is still delivering the signal this handler runs in.
        poll->deleteLater();
        *acted = true;
        act(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    poll->start();
    return acted;
}

// Each test opens its window through open(), with the "general" settings it needs already on disk.
// Menu entries are triggered by their text, and results are read back from the window and from the
// file.
class MainViewSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void TearDown() override {
        // Null if the test ended before open(). Closing comes before destruction, as closing also
        // writes the settings.
        if (view) view->close();
        view.reset();
    }

    MainView& open(const Json& general = Json::object()) {
        // Written before the window is made, because the window reads it at start-up. An empty
        // object leaves it with its defaults.
        std::ofstream(temp / "settings.json") << Json{{"general", general}}.dump(2);
        view = testing::shown_main_view(temp.path(), dialogs);
        return *view;
    }

    void choose(const char* entry) {
        // Finds the entry by its visible text; an unknown text gives null, which is reported with
        // the name.
        QAction* action = view->menu_action(QString::fromUtf8(entry));
        ASSERT_NE(action, nullptr) << entry;
        ASSERT_TRUE(action->isEnabled()) << entry;
        // Runs the entry's handler before returning. For an entry that opens a blocking modal
        // dialog, when_modal has to be set up beforehand, or nothing would close the dialog.
        action->trigger();
        QCoreApplication::processEvents();
    }

    ConnectionSettingsWindow* connection_dialog() const {
        // A closed dialog may remain a child of the window until Qt deletes it, so visibility
        // decides. Returns null when none is showing.
        for (auto* dialog : view->findChildren<ConnectionSettingsWindow*>()) {
            if (dialog->isVisible()) return dialog;
        }
        return nullptr;
    }

    // Reads the file anew at each call, so it shows what was really stored and not what the window
    // holds in memory.
    Json stored_connection() const { return read_json(temp / "settings.json")["general"]["connection"]; }

    testing::TempDir temp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // Declared last and so destroyed first, while the dialogs and the temporary folder it uses
    // still exist.
    std::unique_ptr<MainView> view;
};

TEST_F(MainViewSettingsTest, ConnectionEntryAndSettingsButtonOpenTheDialogOverTheWindow) {
    open(Json{{"connection", {{"target", {{"type", "tftp"}, {"tftp", {{"ip", "10.0.0.5"}}}}}}}});
    // Both ways have to lead to the same dialog with the same contents, so the checks are written
    // once and run for each.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"menu", [this] { choose("Connection..."); }},
        {"Settings... button",
         [this] { QTest::mouseClick(view->connection_panel()->conn_settings_button(), Qt::LeftButton); }},
    };
    for (const auto& [name, open_it] : ways) {
        SCOPED_TRACE(name);
        open_it();
        ConnectionSettingsWindow* dialog = connection_dialog();
        ASSERT_NE(dialog, nullptr);
        // The dialog is application modal, yet the call that opened it has already returned. That
        // is why this test can work on it directly, without when_modal.
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        // The file stores the type as "tftp", while the box shows it as "TFTP".
        EXPECT_EQ(dialog->target_panel()->type_combobox()->currentText(), QStringLiteral("TFTP"));
        EXPECT_EQ(dialog->target_panel()->tftp_ip_field()->text(), QStringLiteral("10.0.0.5"));
        QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(connection_dialog(), nullptr);
    }
    // Cancel changed nothing.
    EXPECT_EQ(stored_connection(), (Json{{"target", {{"type", "tftp"}, {"tftp", {{"ip", "10.0.0.5"}}}}}}));
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(MainViewSettingsTest, SavedConnectionSettingsAreStoredAndTheLinksMadeAnew) {
    MainView& window = open();
    // With no connection in the settings there is no link at start-up, so the one found after Save
    // was made by saving.
    EXPECT_FALSE(window.target_communicator());
    choose("Connection...");
    ConnectionSettingsWindow* dialog = connection_dialog();
    ASSERT_NE(dialog, nullptr);
    LinkSettingsPanel& target = *dialog->target_panel();
    target.sfp_local_port_field()->setValue(0);  // any free port: the link is not opened anyway
    target.prediction_offset_field()->setValue(15.0);
    // Ticked for the target link alone. The check on "lru" below shows that the two links'
    // settings are stored apart.
    target.accept_any_sender_checkbox()->setChecked(true);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    QCoreApplication::processEvents();

    EXPECT_EQ(connection_dialog(), nullptr);
    const Json stored = stored_connection();
    // The window's own copy and the file have to agree after a save.
    EXPECT_EQ(stored, window.connection_config());
    EXPECT_EQ(stored["target"]["sfp"]["accept_any_sender"], true);
    EXPECT_EQ(stored["lru"]["sfp"]["accept_any_sender"], false);
    EXPECT_EQ(window.prediction_offset_ms(), 15.0);
    EXPECT_EQ(window.connection_panel()->type_text(), QStringLiteral("sfp"));
    ASSERT_TRUE(window.target_communicator());
    // Saving makes the new link but does not open it; connecting remains a separate step.
    EXPECT_FALSE(window.target_communicator()->is_open());
}

// Each case opens the dialog, starts something that uses the links, and expects Save to be refused
// with its reason. The case then ends, and the same dialog has to save.
TEST_F(MainViewSettingsTest, NewConnectionSettingsAreRefusedWhileARunOrARadarResetUsesTheLinks) {
    const Json before{
        {"target", {{"type", "sfp"}, {"sfp", {{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 0}}}}}};
    MainView& window = open(Json{{"connection", before}});
    struct Case {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
        const char* reason;
    };
    // The first two cases only set the run state's flags, since no real run is needed for the
    // refusal. The third starts a real radar reset and waits for its end.
    const std::vector<Case> cases = {
        {"starting", [&] { window.run_state()._start_in_progress_main = true; },
         [&] { window.run_state()._start_in_progress_main = false; },
         "while a simulation is starting: the start is using the links"},
        {"running", [&] { window.run_state().is_simulation_running = true; },
         [&] { window.run_state().is_simulation_running = false; },
         "while a simulation is running: the run is using the links"},
        // The reset's end is handed back through the event loop, which has not run yet when Save is
        // pressed.
        {"radar reset", [&] { window._reset_radar_state(); },
         [&] { EXPECT_TRUE(testing::wait_until_processing_events([&] { return !window.radar_reset_in_progress(); })); },
         "while the radar is being reset: the reset is using the links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose("Connection...");
        ConnectionSettingsWindow* dialog = connection_dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->target_panel()->sfp_ip_field()->setText(QStringLiteral("10.3.3.3"));
        dialogs->shown.clear();
        // Kept for comparison: the link has to be the same one after the refusal and a different
        // one after the save that succeeds.
        const auto first_link = window.target_communicator();
        // Begun after the dialog is open, because choose() handles events, and that could let the
        // radar reset finish before Save is pressed.
        c.begin();
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);

        // Fatal, because the lines below index the first dialog shown.
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "warn");
        EXPECT_EQ(dialogs->shown[0].title, "Settings Not Applied");
        EXPECT_NE(dialogs->shown[0].text.find(c.reason), std::string::npos) << dialogs->shown[0].text;
        // Nothing stored, the links untouched, the dialog still holding what was entered.
        EXPECT_EQ(stored_connection(), before);
        EXPECT_EQ(window.connection_config(), before);
        EXPECT_EQ(window.target_communicator(), first_link);
        EXPECT_EQ(connection_dialog(), dialog);
        EXPECT_EQ(dialog->target_panel()->sfp_ip_field()->text(), QStringLiteral("10.3.3.3"));

        // Once that has ended the same Save goes through.
        c.end();
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(connection_dialog(), nullptr);
        EXPECT_EQ(stored_connection()["target"]["sfp"]["ip"], "10.3.3.3");
        EXPECT_NE(window.target_communicator(), first_link);
        ASSERT_TRUE(window.update_connection_settings(before));
    }
}

// The cases share one window and run in order, each starting from the values the previous one
// left.
TEST_F(MainViewSettingsTest, RadarConfigIsAppliedToThePpiOnlyWhenItChangesAndKeptAtClosing) {
    MainView& window = open(Json{{"scan_limit", 60}, {"max_range", 100}});
    struct Case {
        const char* name;
        const char* scan;
        const char* range;
        bool ok;
        int scan_after;
        int range_after;
    };
    // Traced through: cancelling 30/50 keeps 60/100, confirming 60/100 changes nothing, 45/80
    // replaces both, and 45/120 then alters the range alone. Reordering the rows would invalidate
    // the expected values.
    const std::vector<Case> cases = {
        {"cancelled", "30", "50", false, 60, 100},
        {"unchanged", "60", "100", true, 60, 100},
        {"both changed", "45", "80", true, 45, 80},
        {"range changed", "45", "120", true, 45, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before the menu entry is chosen, since choose() does not return until the modal
        // dialog is closed.
        const auto acted = when_modal<RadarConfigWindow>([&c](RadarConfigWindow& dialog) {
            dialog.scan_limit_field()->setText(QString::fromUtf8(c.scan));
            dialog.max_range_field()->setText(QString::fromUtf8(c.range));
            QTest::mouseClick(c.ok ? dialog.ok_button() : dialog.cancel_button(), Qt::LeftButton);
        });
        choose("Radar Config...");
        // False would mean that the dialog did not open, and the values below could then match by
        // accident in the cases that change nothing.
        EXPECT_TRUE(*acted);
        EXPECT_EQ(window.scan_limit(), c.scan_after);
        EXPECT_EQ(window.max_range(), c.range_after);
        // The window and the display hold these values separately, so both are checked.
        EXPECT_EQ(window.ppi_widget()->scan_limit_deg(), c.scan_after);
        EXPECT_EQ(window.ppi_widget()->max_range(), c.range_after);
    }
    EXPECT_TRUE(dialogs->shown.empty());

    window.close();
    // Read after closing, when the last case's 45 and 120 have to be in the file.
    const Json general = read_json(temp / "settings.json")["general"];
    EXPECT_EQ(general["scan_limit"], 45);
    EXPECT_EQ(general["max_range"], 120);
}

TEST_F(MainViewSettingsTest, TargetTypesEntryEditsTheLibraryBesideTheSettings) {
    MainView& window = open();
    EXPECT_EQ(window.settings_directory(), temp.path());
    // Makes sure that the file found further down was created by opening the editor and was not
    // there before.
    ASSERT_FALSE(std::filesystem::exists(temp / "target_types.json"));
    choose("Target Types...");

    auto editors = window.findChildren<TargetTypeEditorWindow*>();
    ASSERT_EQ(editors.size(), 1);
    TargetTypeEditorWindow& editor = *editors.front();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.library().path(), temp / "target_types.json");
    EXPECT_TRUE(std::filesystem::exists(temp / "target_types.json"));

    // The answer for the name prompt that the New button brings up.
    dialogs->text_answers = {QStringLiteral("Drone")};
    QTest::mouseClick(editor.new_button(), Qt::LeftButton);
    // A separate manager on the same folder reads the file itself, so this proves that the new
    // type reached the disk and not just the editor's memory.
    EXPECT_TRUE(TargetTypeManager(temp.path()).get_target_type("Drone"));

    // Closed, it is gone; the next choice makes a new one that reads the file again.
    QTest::mouseClick(editor.close_button(), Qt::LeftButton);
    // Qt deletes the closed editor later, through the event loop, so its disappearance needs a
    // wait.
    EXPECT_TRUE(testing::wait_until_processing_events(
        [&] { return window.findChildren<TargetTypeEditorWindow*>().isEmpty(); }));
    choose("Target Types...");
    // Looked up again, because the earlier list and the `editor` reference point to a window that
    // has been deleted.
    editors = window.findChildren<TargetTypeEditorWindow*>();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_TRUE(editors.front()->library().get_target_type("Drone"));
    editors.front()->close();
}

}  // namespace
}  // namespace rts
