// The connection settings dialog: what it shows for the stored settings, the agreement of type and
// tab, the configuration Save hands over (and when it hands nothing), the connection tests'
// messages against real peers, the keyboard and the placement.

#include "gui/main_window/connection_settings_window.hpp"

#include "gui/main_window/link_form_values.hpp"
#include "gui/main_window/link_settings_panel.hpp"
#include "gui/support/arrow_bounded_spin_box.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/tftp_server.hpp"
#include "support/udp_peer.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ScriptedDialogs;

// What Save must hand over for a link nobody edited. The order of the members counts, as the
// written text is compared too. So does writing the offset as 0.0: as JSON numbers 0 and 0.0 are
// equal, but their texts differ.
const Json DEFAULT_BLOCK = Json::parse(R"({
    "type": "sfp",
    "tftp": {"ip": "127.0.0.1", "port": 69},
    "serial": {"port": "COM1", "baudrate": 9600},
    "sfp": {"ip": "127.0.0.1", "port": 60003, "local_port": 60002, "use_json_protocol": false,
            "prediction_offset_ms": 0.0, "accept_any_sender": false}
})");

// Types a text into a number field's editor as it stands, bypassing the field's own checks, as
// a field left half-typed holds it.
void put_text(ArrowBoundedSpinBox* field, const QString& text) {
    // A spin box keeps its editor as a child line edit. Text set there by program does not pass
    // the validator that filters keystrokes.
    field->findChild<QLineEdit*>()->setText(text);
}

class ConnectionSettingsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // Replaces the window of an earlier call, so references to that window or its panels must not
    // be used afterwards. What was handed over and which dialogs were shown carry over from one
    // window to the next. Unless a test passes its own function, the real connection test is used.
    ConnectionSettingsWindow& open(const Json& config, LinkConnectionTest test = test_link_connection) {
        window = std::make_unique<ConnectionSettingsWindow>(
            nullptr, config,
            [this](const Json& new_config) {
                // Records the configuration before answering, so a refused save is counted as
                // well. accept_save is read at the time of the save, not when the window is
                // opened.
                handed_over.push_back(new_config);
                return accept_save;
            },
            dialogs, std::move(test));
        // show() returns at once, where running the dialog with exec() would hold the test until
        // the dialog closed.
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // Reads the panel through the same values() call that reports unreadable fields. If that
    // fails, the test is marked as failed with the error text, and default values are returned so
    // that the comparison can go on.
    LinkFormValues shown(const LinkSettingsPanel& panel) {
        std::string error;
        const auto values = panel.values(error);
        EXPECT_TRUE(values) << error;
        return values.value_or(LinkFormValues{});
    }

    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<ConnectionSettingsWindow> window;
    // Grows with each save across all windows of a test; loops that expect a fixed count per case
    // clear it first.
    std::vector<Json> handed_over;
    bool accept_save = true;
};

TEST_F(ConnectionSettingsWindowTest, ShowsTheStoredSettingsWithTheDefaultsForWhatIsMissing) {
    struct Case {
        const char* name;
        Json target_block;  // null: no target block at all
        // Applied to a default LinkFormValues, so a case names only what differs from the
        // defaults, while the comparison still covers the whole form.
        std::function<void(LinkFormValues&)> expected_changes;
        int tab;
    };
    const std::vector<Case> cases = {
        {"no target block", nullptr, [](LinkFormValues&) {}, 0},
        {"empty block", Json::object(), [](LinkFormValues&) {}, 0},
        {"empty type", Json{{"type", ""}}, [](LinkFormValues&) {}, 0},
        {"tftp", Json::parse(R"({"type": "tftp", "tftp": {"ip": "10.0.0.5", "port": 6969}})"),
         [](LinkFormValues& v) {
             v.shown_type = "TFTP";
             v.tftp_ip = "10.0.0.5";
             v.tftp_port = 6969;
         },
         1},
        {"serial in capitals",
         Json::parse(R"({"type": "SERIAL", "serial": {"port": "/dev/ttyUSB0", "baudrate": 115200}})"),
         [](LinkFormValues& v) {
             // The stored type is matched without regard to case and shown with the spelling of
             // the form.
             v.shown_type = "Serial";
             v.serial_port = "/dev/ttyUSB0";
             // The file holds the baud rate as a number but the form holds it as text, because the
             // operator may type anything into that field.
             v.serial_baudrate = "115200";
         },
         2},
        {"every sfp member",
         Json::parse(R"({"type": "sfp", "sfp": {"ip": "192.168.1.10", "port": 50000, "local_port": 50001,
                         "use_json_protocol": true, "prediction_offset_ms": 12.5, "accept_any_sender": true}})"),
         [](LinkFormValues& v) {
             v.sfp_ip = "192.168.1.10";
             v.sfp_port = 50000;
             v.sfp_local_port = 50001;
             v.use_json_protocol = true;
             v.prediction_offset_ms = 12.5;
             v.accept_any_sender = true;
         },
         0},
        {"ports written as text, flags as the link reads them",
         Json::parse(R"({"type": "sfp", "sfp": {"port": "60010", "local_port": " 60011 ",
                         "use_json_protocol": 1, "accept_any_sender": "yes"}})"),
         [](LinkFormValues& v) {
             // Ports stored as text are read as numbers, also with blanks around them: " 60011 "
             // becomes 60011.
             v.sfp_port = 60010;
             v.sfp_local_port = 60011;
             // The flags need not be true JSON booleans: the number 1 and the text "yes" both
             // count as set.
             v.use_json_protocol = true;
             v.accept_any_sender = true;
         },
         0},
        {"unusable values keep their defaults",
         Json::parse(R"({"sfp": {"port": "radar", "local_port": [1], "prediction_offset_ms": "soon",
                         "accept_any_sender": false}})"),
         [](LinkFormValues&) {}, 0},
        {"an unknown type is shown as stored and keeps the first tab", Json{{"type", "udp"}},
         [](LinkFormValues& v) { v.shown_type = "UDP"; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other link is given a different type, so a panel that read the wrong block would be
        // noticed. The nested braces make a JSON object, as the library turns a list of pairs that
        // start with a text into one.
        Json config = Json{{"lru", {{"type", "serial"}}}};
        // A null leaves the key out altogether, which is a different input from the empty object
        // of the second case.
        if (!c.target_block.is_null()) config["target"] = c.target_block;
        open(config);
        LinkFormValues expected;
        c.expected_changes(expected);
        // Compares every value of the form, including those on tabs that are not in front.
        EXPECT_EQ(shown(*window->target_panel()), expected);
        EXPECT_EQ(window->target_panel()->tabs()->currentIndex(), c.tab);
        EXPECT_EQ(window->target_panel()->type_combobox()->currentText().toStdString(), expected.shown_type);
        // Each link reads its own block.
        EXPECT_EQ(window->lru_panel()->type_combobox()->currentText(), QStringLiteral("Serial"));
        EXPECT_EQ(window->lru_panel()->tabs()->currentIndex(), 2);
    }
}

TEST_F(ConnectionSettingsWindowTest, TypeAndTabFollowEachOtherAndSaveStoresTheTypeShown) {
    // The target starts on a known type other than the first, and the other link on an unknown
    // one, which matters for the last step.
    open(Json{{"target", {{"type", "tftp"}}}, {"lru", {{"type", "udp"}}}});
    LinkSettingsPanel& target = *window->target_panel();
    LinkSettingsPanel& lru = *window->lru_panel();
    ASSERT_EQ(target.tabs()->currentIndex(), 1);

    // The steps build on each other: each starts from the tab and type the one before left behind,
    // so their order must be kept.
    struct Step {
        const char* name;
        std::function<void()> act;
        LinkSettingsPanel* panel;
        int tab;
        const char* type;
    };
    // Tab and type are changed in turn, to test the link between them in both directions. The
    // positions are the same in both: 0 is SFP, 1 is TFTP and 2 is Serial.
    const std::vector<Step> steps = {
        {"tab Serial", [&] { target.tabs()->setCurrentIndex(2); }, &target, 2, "Serial"},
        {"type SFP", [&] { target.type_combobox()->setCurrentIndex(0); }, &target, 0, "SFP"},
        {"type TFTP", [&] { target.type_combobox()->setCurrentIndex(1); }, &target, 1, "TFTP"},
        {"tab Serial again", [&] { target.tabs()->setCurrentIndex(2); }, &target, 2, "Serial"},
        // An unknown type from the file gives way to the tab's type once the operator chooses.
        {"lru tab TFTP", [&] { lru.tabs()->setCurrentIndex(1); }, &lru, 1, "TFTP"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(step.panel->tabs()->currentIndex(), step.tab);
        EXPECT_EQ(step.panel->type_combobox()->currentText().toStdString(), step.type);
    }
    // The unknown type is removed from the list once it has been replaced, so it cannot be chosen
    // again.
    EXPECT_EQ(lru.type_combobox()->findText(QStringLiteral("UDP")), -1);

    QTest::mouseClick(window->save_button(), Qt::LeftButton);
    ASSERT_EQ(handed_over.size(), 1U);
    // The file gets the types in lower case, although the form shows "Serial" and "TFTP".
    EXPECT_EQ(handed_over[0]["target"]["type"], "serial");
    EXPECT_EQ(handed_over[0]["lru"]["type"], "tftp");
}

TEST_F(ConnectionSettingsWindowTest, SaveHandsOverBothLinksWithAllThreeKindsAndCloses) {
    open(Json::object());
    QTest::mouseClick(window->save_button(), Qt::LeftButton);

    ASSERT_EQ(handed_over.size(), 1U);
    EXPECT_EQ(handed_over[0], (Json{{"target", DEFAULT_BLOCK}, {"lru", DEFAULT_BLOCK}}));
    // Exactly these members, in this order (the file keeps it).
    EXPECT_EQ(handed_over[0].dump(), (Json{{"target", DEFAULT_BLOCK}, {"lru", DEFAULT_BLOCK}}).dump());
    EXPECT_FALSE(window->isVisible());
    // Besides closing, the dialog must report acceptance, which is what tells this way out from a
    // cancel.
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ConnectionSettingsWindowTest, EditedValuesOfEveryTabAreSavedAndReadBackTheSame) {
    // The target stays on its SFP tab while fields of all three tabs are changed. The saved type
    // must therefore remain "sfp", with the values of the tabs behind it saved all the same.
    open(Json::object());
    LinkSettingsPanel& target = *window->target_panel();
    target.sfp_ip_field()->setText(QStringLiteral("10.1.1.1"));
    target.sfp_port_field()->setValue(50010);
    target.sfp_local_port_field()->setValue(50011);
    target.prediction_offset_field()->setValue(25.5);
    target.use_json_checkbox()->setChecked(true);
    target.accept_any_sender_checkbox()->setChecked(true);
    target.tftp_ip_field()->setText(QStringLiteral("10.1.1.2"));
    target.tftp_port_field()->setValue(1069);
    // The device need not be among the ports offered: the field takes typed text.
    target.serial_port_field()->setCurrentText(QStringLiteral("/dev/ttyUSB1"));
    target.baudrate_field()->setCurrentText(QStringLiteral("57600"));
    LinkSettingsPanel& lru = *window->lru_panel();
    lru.tabs()->setCurrentIndex(2);
    lru.baudrate_field()->setCurrentText(QStringLiteral(" 4800 "));  // typed, not offered

    QTest::mouseClick(window->save_button(), Qt::LeftButton);
    ASSERT_EQ(handed_over.size(), 1U);
    // A copy, not a reference: the second save below appends to handed_over, which may move its
    // elements in memory.
    const Json saved = handed_over[0];
    EXPECT_EQ(saved["target"], Json::parse(R"({
        "type": "sfp",
        "tftp": {"ip": "10.1.1.2", "port": 1069},
        "serial": {"port": "/dev/ttyUSB1", "baudrate": 57600},
        "sfp": {"ip": "10.1.1.1", "port": 50010, "local_port": 50011, "use_json_protocol": true,
                "prediction_offset_ms": 25.5, "accept_any_sender": true}
    })"));
    EXPECT_EQ(saved["lru"]["type"], "serial");
    // The blanks around the typed " 4800 " are dropped and the rate is stored as a number, not as
    // text.
    EXPECT_EQ(saved["lru"]["serial"]["baudrate"], 4800);
    // Still the default, so the flag set on the target panel did not leak into the other link.
    EXPECT_EQ(saved["lru"]["sfp"]["accept_any_sender"], false);

    // Saving without an edit must reproduce the configuration exactly; anything lost or changed in
    // reading or writing would show as a difference.
    open(saved);
    QTest::mouseClick(window->save_button(), Qt::LeftButton);
    ASSERT_EQ(handed_over.size(), 2U);
    EXPECT_EQ(handed_over[1], saved);
}

TEST_F(ConnectionSettingsWindowTest, AFieldWithoutANumberSavesNothingAndKeepsTheDialogOpen) {
    struct Case {
        const char* name;
        // Makes one field unreadable in the freshly opened window. It takes the window as an
        // argument because each case has its own.
        std::function<void(ConnectionSettingsWindow&)> spoil;
        const char* message;
    };
    // The expected messages name the link and the field, so an operator can find a bad value on a
    // tab that is not in front. The wording differs by kind of field: the baud rate is free text
    // that must be a whole number, while the others are number fields whose text is not a number.
    const std::vector<Case> cases = {
        {"target baud rate in words",
         [](ConnectionSettingsWindow& w) {
             w.target_panel()->baudrate_field()->setCurrentText(QStringLiteral("fast"));
         },
         "Target Connection: Baud Rate must be a whole number, not 'fast'."},
        {"lru baud rate with a fraction",
         [](ConnectionSettingsWindow& w) { w.lru_panel()->baudrate_field()->setCurrentText(QStringLiteral("9600.5")); },
         "LRU Connection: Baud Rate must be a whole number, not '9600.5'."},
        {"empty baud rate", [](ConnectionSettingsWindow& w) { w.lru_panel()->baudrate_field()->setCurrentText({}); },
         "LRU Connection: Baud Rate must be a whole number, not ''."},
        {"server port left empty",
         [](ConnectionSettingsWindow& w) { put_text(w.target_panel()->sfp_port_field(), {}); },
         "Target Connection: Server Port: '' is not a number."},
        {"offset left as a lone sign",
         [](ConnectionSettingsWindow& w) { put_text(w.lru_panel()->prediction_offset_field(), QStringLiteral("-")); },
         "LRU Connection: Prediction Offset (ms): '-' is not a number."},
        {"tftp port left empty, on a tab never shown",
         [](ConnectionSettingsWindow& w) { put_text(w.target_panel()->tftp_port_field(), {}); },
         "Target Connection: TFTP Port: '' is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists outlive the window, so they are emptied to let each case count its own
        // message and its own saves.
        dialogs->shown.clear();
        handed_over.clear();
        open(Json::object());
        c.spoil(*window);
        // click() triggers the button without mouse events and without moving the focus, so the
        // spoiled text reaches the check just as it was put.
        window->save_button()->click();

        EXPECT_TRUE(handed_over.empty());
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "error");
        EXPECT_EQ(dialogs->shown[0].title, "Invalid Input");
        EXPECT_EQ(dialogs->shown[0].text, c.message);
    }
}

TEST_F(ConnectionSettingsWindowTest, NumberFieldsRefuseLettersAndStopTheirArrowsAtTheirRange) {
    open(Json::object());
    LinkSettingsPanel& panel = *window->target_panel();
    ArrowBoundedSpinBox* port = panel.sfp_port_field();
    port->setFocus();
    // With everything selected, an accepted letter would replace the whole number. The old port
    // still being there shows that the keys were refused before the selection was deleted.
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("abc"));
    EXPECT_EQ(port->text(), QStringLiteral("60003"));

    // The arrows have a narrower range than typing has: a value outside it may be entered, and
    // only a step brings it back.
    struct Case {
        const char* name;
        ArrowBoundedSpinBox* field;
        double start;
        // Handed to stepBy() as it is: positive for the up arrow, negative for the down arrow.
        int steps;
        double after;
    };
    // A step from outside the range lands on its nearest end: 1500 less one step gives 1000, not
    // 1499. For the local port, 0 can be typed, and one step up gives 1. Inside the range a step
    // keeps the fraction, as 10.5 becomes 11.5.
    const std::vector<Case> cases = {
        {"port up at the top", port, 65535, 1, 65535},
        {"port down at the bottom", port, 1, -1, 1},
        {"port 0 typed for any local port, arrow up", panel.sfp_local_port_field(), 0, 1, 1},
        {"offset down at 0", panel.prediction_offset_field(), 0, -1, 0},
        {"offset up at 1000", panel.prediction_offset_field(), 1000, 1, 1000},
        {"offset typed beyond, arrow down", panel.prediction_offset_field(), 1500, -1, 1000},
        {"offset in steps of 1", panel.prediction_offset_field(), 10.5, 1, 11.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.field->setValue(c.start);
        EXPECT_EQ(c.field->value(), c.start);  // typed values beyond the arrows are kept
        c.field->stepBy(c.steps);
        // Exact comparison is fine here, as whole numbers and halves are held without rounding.
        EXPECT_EQ(c.field->value(), c.after);
    }
}

TEST_F(ConnectionSettingsWindowTest, ARefusedSaveKeepsTheDialogOpenWithWhatWasEntered) {
    // Makes the save callback answer false, as a receiver does that cannot take the configuration.
    accept_save = false;
    open(Json::object());
    window->target_panel()->sfp_ip_field()->setText(QStringLiteral("10.9.9.9"));
    QTest::mouseClick(window->save_button(), Qt::LeftButton);
    // The configuration was valid and was handed over once; the dialog stays open because of the
    // answer, not because of a check on the fields.
    EXPECT_EQ(handed_over.size(), 1U);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->target_panel()->sfp_ip_field()->text(), QStringLiteral("10.9.9.9"));
}

TEST_F(ConnectionSettingsWindowTest, CancelEscapeAndTheCloseBoxHandNothingOver) {
    // The ways of leaving the dialog that must drop the edits. Each is tried on a new window with
    // a changed address, so there is something to lose.
    const std::vector<std::pair<const char*, std::function<void(ConnectionSettingsWindow&)>>> ways = {
        {"Cancel", [](ConnectionSettingsWindow& w) { QTest::mouseClick(w.cancel_button(), Qt::LeftButton); }},
        {"Escape",
         [](ConnectionSettingsWindow& w) { QTest::keyClick(w.target_panel()->sfp_ip_field(), Qt::Key_Escape); }},
        {"close box", [](ConnectionSettingsWindow& w) { w.close(); }},
    };
    for (const auto& [name, close_it] : ways) {
        SCOPED_TRACE(name);
        open(Json::object());
        window->target_panel()->sfp_ip_field()->setText(QStringLiteral("10.9.9.9"));
        close_it(*window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), QDialog::Rejected);
        // Not cleared between the ways, so a save by one of them would also fail the checks of
        // those after it.
        EXPECT_TRUE(handed_over.empty());
    }
}

TEST_F(ConnectionSettingsWindowTest, EnterSavesFromAnyFieldAndTheTypeOfTheTargetLinkHasTheFocus) {
    open(Json::object());
    window->activateWindow();
    // The application has no focus widget until one of its windows is active, so the focus can be
    // checked only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->target_panel()->type_combobox());
    // Enter in a dialog presses its default button, which is what the loop below relies on.
    EXPECT_TRUE(window->save_button()->isDefault());

    // Functions rather than pointers, since each round opens a new window and pointers into the
    // previous one would be left dangling.
    const std::vector<std::pair<const char*, std::function<QWidget*(ConnectionSettingsWindow&)>>> fields = {
        {"server IP", [](ConnectionSettingsWindow& w) { return w.target_panel()->sfp_ip_field(); }},
        {"server port", [](ConnectionSettingsWindow& w) { return w.target_panel()->sfp_port_field(); }},
        {"baud rate", [](ConnectionSettingsWindow& w) { return w.lru_panel()->baudrate_field(); }},
        {"com port", [](ConnectionSettingsWindow& w) { return w.lru_panel()->serial_port_field(); }},
    };
    for (const auto& [name, field_of] : fields) {
        SCOPED_TRACE(name);
        handed_over.clear();
        open(Json::object());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QWidget* field = field_of(*window);
        field->setFocus();
        // The key is sent to whichever widget has the focus at that moment, as the keyboard would
        // do.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(handed_over.size(), 1U);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(ConnectionSettingsWindowTest, TabGoesThroughEachLinkInTurnThenCancelAndSave) {
    // The links show different tabs, SFP for the target by default and TFTP for the other, so the
    // two halves of the expected order differ.
    open(Json{{"lru", {{"type", "tftp"}}}});
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    LinkSettingsPanel& target = *window->target_panel();
    LinkSettingsPanel& lru = *window->lru_panel();
    // Only the fields of the tab shown are in the way.
    const std::vector<QWidget*> expected = {
        target.tabs()->tabBar(),
        target.sfp_ip_field(),
        target.sfp_port_field(),
        target.sfp_local_port_field(),
        target.prediction_offset_field(),
        target.use_json_checkbox(),
        target.accept_any_sender_checkbox(),
        target.test_button(),
        lru.type_combobox(),
        lru.tabs()->tabBar(),
        lru.tftp_ip_field(),
        lru.tftp_port_field(),
        lru.test_button(),
        window->cancel_button(),
        window->save_button(),
        target.type_combobox(),
    };
    // The walk starts from the target's type, so the first entry of the list is the widget reached
    // by the first Tab.
    ASSERT_EQ(QApplication::focusWidget(), target.type_combobox());
    // The list ends with the widget the walk started from, so the last press also checks that the
    // focus wraps round from Save to the beginning.
    for (std::size_t step = 0; step < expected.size(); ++step) {
        SCOPED_TRACE(step);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[step]);
    }
}

TEST_F(ConnectionSettingsWindowTest, OpensCentredOverTheMainWindowAtAFixedSize) {
    QWidget main_window;
    // Odd sizes bring the rounding of the centring into the test. 1201 / 2 is 600 in whole
    // numbers, so a dialog 500 wide would start at 100 + 600 - 250 = 450.
    main_window.setGeometry(100, 80, 1201, 901);
    main_window.show();
    // Declared after its parent, so it is destroyed first. The other way round the parent would
    // try to delete a child that lives on the stack.
    ConnectionSettingsWindow dialog(
        &main_window, Json::object(), [](const Json&) { return true; }, dialogs);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Connection Settings"));
    EXPECT_TRUE(dialog.isModal());
    // Equal minimum and maximum sizes are how Qt expresses a window that cannot be resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.x(), 100 + 1201 / 2 - dialog.width() / 2);
    EXPECT_EQ(dialog.y(), 80 + 901 / 2 - dialog.height() / 2);
}

// The connection tests run against real peers: a UDP port held by another socket, a TFTP server,
// a pseudo-terminal.
class ConnectionTestMessages : public ConnectionSettingsWindowTest {
protected:
    // Opens a new window with default settings, lets the caller fill in the target panel and
    // presses its test button. The callers check the message straight afterwards without waiting,
    // so the connection test has to be finished when the click returns.
    void test_target(const std::function<void(LinkSettingsPanel&)>& set_up) {
        dialogs->shown.clear();
        open(Json::object());
        set_up(*window->target_panel());
        QTest::mouseClick(window->target_panel()->test_button(), Qt::LeftButton);
    }

    // Expects exactly one message since test_target() or the test itself last cleared the list.
    // The size is asserted first, because reading entry 0 of an empty list would be undefined.
    void expect_shown(const char* kind, const char* title, const std::string& text) {
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, kind);
        EXPECT_EQ(dialogs->shown[0].title, title);
        EXPECT_EQ(dialogs->shown[0].text, text);
    }
};

TEST_F(ConnectionTestMessages, SfpTestsWhetherTheLocalPortCanBeBound) {
    // The peer holds its port on all local addresses, so a second bind to that port must fail. It
    // has to stay alive until the first test is done.
    testing::UdpPeer holder("0.0.0.0");
    const int taken = holder.endpoint().port;
    test_target([&](LinkSettingsPanel& panel) { panel.sfp_local_port_field()->setValue(taken); });
    expect_shown("error", "Connection Test", "SFP connection test failed.");

    // The success case needs a port that nobody holds, so the number is looked up at run time
    // instead of being fixed.
    const int free_port = testing::free_udp_port();
    test_target([&](LinkSettingsPanel& panel) {
        panel.sfp_local_port_field()->setValue(free_port);
        // The server's address plays no part: the radar is not contacted.
        panel.sfp_ip_field()->setText(QStringLiteral("not an address"));
    });
    expect_shown("info", "Connection Test", "SFP connection test successful!");
}

TEST_F(ConnectionTestMessages, TftpAsksTheServerOnTheTab) {
    testing::TempDir root;
    // Nothing is put into the served folder, so the success cannot depend on a file being there:
    // an answer from the server has to be enough.
    testing::TftpdServer server(root.path());
    test_target([&](LinkSettingsPanel& panel) {
        panel.tabs()->setCurrentIndex(1);
        panel.tftp_ip_field()->setText(QStringLiteral("127.0.0.1"));
        // The server's own port is entered in place of the default 69 of the form.
        panel.tftp_port_field()->setValue(server.endpoint().port);
    });
    expect_shown("info", "Connection Test", "TFTP connection test successful!");

    test_target([&](LinkSettingsPanel& panel) {
        panel.tabs()->setCurrentIndex(1);
        // A missing address counts as a failed connection test, not as an error in carrying it
        // out, hence the ordinary title in the message expected below.
        panel.tftp_ip_field()->clear();
    });
    expect_shown("error", "Connection Test", "TFTP connection test failed.");
}

TEST_F(ConnectionTestMessages, SerialOpensThePortOnTheTab) {
    // A pseudo-terminal acts as the serial device, so no hardware is needed. O_NOCTTY keeps it
    // from becoming the controlling terminal of the test process. Access has to be granted and the
    // other end unlocked before that end can be opened by name.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // Copied into a string at once, because ptsname() may return a static buffer that a later call
    // overwrites.
    const std::string device = ptsname(terminal);

    test_target([&](LinkSettingsPanel& panel) {
        panel.tabs()->setCurrentIndex(2);
        panel.serial_port_field()->setCurrentText(QString::fromStdString(device));
        panel.baudrate_field()->setCurrentText(QStringLiteral("19200"));
    });
    expect_shown("info", "Connection Test", "Serial connection test successful!");

    test_target([&](LinkSettingsPanel& panel) {
        panel.tabs()->setCurrentIndex(2);
        panel.serial_port_field()->setCurrentText(QStringLiteral("/dev/no-such-serial-port"));
    });
    expect_shown("error", "Connection Test", "Serial connection test failed.");

    test_target([&](LinkSettingsPanel& panel) {
        panel.tabs()->setCurrentIndex(2);
        // The device is the one that worked above, so the baud rate is the only thing wrong. The
        // text cannot be turned into values, and this is reported as "Test Error" instead of as a
        // failed connection.
        panel.serial_port_field()->setCurrentText(QString::fromStdString(device));
        panel.baudrate_field()->setCurrentText(QStringLiteral("fast"));
    });
    expect_shown("error", "Test Error", "An error occurred: Baud Rate must be a whole number, not 'fast'.");
    // The first end has to stay open until here, because the device name stops being usable once
    // it is closed.
    close(terminal);
}

TEST_F(ConnectionTestMessages, AnUnknownTypeFailsAndAFailureOfTheTestItselfIsShownAsSuch) {
    // The message names the type as the form shows it, in capitals, even though no tab belongs to
    // it.
    open(Json{{"target", {{"type", "udp"}}}});
    QTest::mouseClick(window->target_panel()->test_button(), Qt::LeftButton);
    expect_shown("error", "Connection Test", "UDP connection test failed.");

    std::vector<LinkFormValues> tested;
    dialogs->shown.clear();
    // Takes the place of the real connection test: it notes what it was given, then fails by
    // throwing. The return type is spelled out because a body that only throws would be taken to
    // return void.
    open(Json{{"lru", {{"type", "tftp"}, {"tftp", {{"ip", "10.2.2.2"}}}}}}, [&](const LinkFormValues& values) -> bool {
        tested.push_back(values);
        throw std::runtime_error("no route to host");
    });
    QTest::mouseClick(window->lru_panel()->test_button(), Qt::LeftButton);
    expect_shown("error", "Test Error", "An error occurred: no route to host");
    // The panel tests its own link.
    ASSERT_EQ(tested.size(), 1U);
    // The target link was left at its defaults, so this type and address can only have come from
    // the panel whose button was pressed.
    EXPECT_EQ(tested[0].shown_type, "TFTP");
    EXPECT_EQ(tested[0].tftp_ip, "10.2.2.2");
    // Nothing else happened: no configuration was handed over, the dialog is still open.
    EXPECT_TRUE(handed_over.empty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ConnectionSettingsWindowTest, ScreenshotsOfEachTab) {
    // Gives the two links different types and some values other than the defaults, so the pictures
    // show filled-in fields.
    open(Json::parse(R"({"target": {"type": "sfp", "sfp": {"ip": "192.168.1.10", "use_json_protocol": true}},
                         "lru": {"type": "serial", "serial": {"port": "/dev/ttyUSB0", "baudrate": 115200}}})"));
    const std::vector<std::pair<int, const char*>> tabs = {
        {0, "connection_settings_sfp.png"}, {1, "connection_settings_tftp.png"}, {2, "connection_settings_serial.png"}};
    for (const auto& [tab, file] : tabs) {
        // Changing the tab changes the target's type with it, so each picture shows a type that
        // agrees with its tab; the other link stays on Serial throughout.
        window->target_panel()->tabs()->setCurrentIndex(tab);
        // Lets the newly chosen tab be laid out and painted before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::save_screenshot(*window, file)) << file;
    }
}

}  // namespace
}  // namespace rts
