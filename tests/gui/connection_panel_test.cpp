/*
 * Checks the panel that shows the type and a one-line summary of the target link next to the
 * connect and settings buttons. Settings go in as JSON, through the constructor or a later update,
 * and are checked as the texts the panel then shows. Mouse clicks on the buttons must reach
 * handlers the tests install, also when a handler is absent, replaces itself or throws. Each test
 * starts with a new, visible panel built from the same SFP settings, and no link is opened.
 */
#include "gui/main_window/connection_panel.hpp"

#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "utils/logger.hpp"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

Json sfp_settings() {
    // The two sections differ in type, so a panel that read "lru" by mistake would show "serial".
    // The second port is written as 60004.0 and must still appear without a fraction.
    return Json::parse(R"({
        "target": {"type": "sfp", "sfp": {"ip": "", "host": "radar.local", "port": [60003, 60004.0], "local_port": 0}},
        "lru": {"type": "serial", "serial": {"port": "/dev/ttyS0", "baudrate": 9600}}
    })");
}

class ConnectionPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // The width is fixed for the test of the layout, while the height follows the panel's own
        // wish. Pending events are handled so that the layout is done before a test clicks or
        // measures.
        panel.resize(760, panel.sizeHint().height());
        panel.show();
        QCoreApplication::processEvents();
    }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Finds a label by what it shows and returns the first match, or null. It suits only texts
    // that appear once: with "-" for both type and summary the match would be ambiguous.
    QLabel* label_showing(const QString& text) {
        for (QLabel* label : panel.findChildren<QLabel*>()) {
            if (label->text() == text) return label;
        }
        return nullptr;
    }

    // Built anew for each test. A widget needs the application object first, which
    // SetUpTestSuite() has created by then.
    ConnectionPanel panel{sfp_settings()};
};

TEST_F(ConnectionPanelTest, ShowsTheTargetSectionOnly) {
    struct Case {
        const char* name;
        Json settings;
        const char* type;
        const char* summary;
    };
    const std::vector<Case> cases = {
        {"sfp, host in place of an empty ip, two remote ports, local port 0", sfp_settings(), "sfp",
         "radar.local (remote:60003,60004 local:0)"},
        {"serial by device and baud", Json::parse(R"({"target": {"type": "serial",
            "serial": {"device": "/dev/ttyUSB1", "baud": 115200}}})"),
         "serial", "/dev/ttyUSB1 @115200"},
        {"tftp by server", Json::parse(R"({"target": {"type": "tftp", "tftp": {"server": "10.0.0.5"}}})"), "tftp",
         "10.0.0.5"},
        {"unknown type shown as written", Json::parse(R"({"target": {"type": "can"}})"), "can", "-"},
        {"only an lru section", Json::parse(R"({"lru": {"type": "tftp", "tftp": {"host": "10.0.0.9"}}})"), "-", "-"},
        {"nothing", Json(), "-", "-"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The cases share one panel, so each update also has to replace the texts left by the case
        // before.
        panel.update_summary(item.settings);
        EXPECT_EQ(panel.type_text().toStdString(), item.type);
        EXPECT_EQ(panel.summary_text().toStdString(), item.summary);
    }
}

TEST_F(ConnectionPanelTest, StartsFromItsInitialSettingsOrDashes) {
    EXPECT_EQ(panel.type_text(), "sfp");
    EXPECT_EQ(panel.summary_text(), "radar.local (remote:60003,60004 local:0)");
    EXPECT_EQ(panel.title(), "Connection");
    EXPECT_EQ(panel.connect_button()->text(), "Connect");
    EXPECT_EQ(panel.conn_settings_button()->text(), "Settings...");

    const ConnectionPanel empty;
    EXPECT_EQ(empty.type_text(), "-");
    EXPECT_EQ(empty.summary_text(), "-");
}

TEST_F(ConnectionPanelTest, SettingsThatCannotBeShownLeaveThePreviousTexts) {
    // A type that is an object holding text that is not UTF-8 cannot be turned into text.
    Json broken = Json::object();
    // The bytes 0xff and 0xfe never occur in UTF-8, and the JSON library throws when asked to
    // write such text out. The indexing creates the nested objects on the way.
    broken["target"]["type"]["name"] = std::string("\xff\xfe", 2);
    panel.update_summary(broken);
    // Both texts must survive together; a new type beside an old summary would describe no real
    // link.
    EXPECT_EQ(panel.type_text(), "sfp");
    EXPECT_EQ(panel.summary_text(), "radar.local (remote:60003,60004 local:0)");
}

TEST_F(ConnectionPanelTest, ToggleCaptionFollowsTheLinkState) {
    panel.update_toggle_state(true);
    EXPECT_EQ(panel.connect_button()->text(), "Disconnect");
    panel.update_toggle_state(false);
    EXPECT_EQ(panel.connect_button()->text(), "Connect");
}

TEST_F(ConnectionPanelTest, EachButtonCallsItsOwnHandler) {
    // Without handlers a press does nothing.
    click(panel.connect_button());
    click(panel.conn_settings_button());

    int connects = 0;
    int settings = 0;
    panel.set_connect_handler([&] { ++connects; });
    panel.set_open_settings_handler([&] { ++settings; });
    click(panel.connect_button());
    // Checked after the first click alone, so a press that reached both handlers would show at
    // once.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(settings, 0);
    click(panel.conn_settings_button());
    click(panel.conn_settings_button());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(settings, 2);
}

TEST_F(ConnectionPanelTest, HandlerMayReplaceItselfWhileRunning) {
    std::vector<std::string> calls;
    // Setting a new handler can destroy the stored one while it is still running. The last
    // push_back uses the closure's captures after that, so the panel has to keep the running
    // handler alive until it returns.
    panel.set_connect_handler([&] {
        calls.push_back("first");
        panel.set_connect_handler([&] { calls.push_back("second"); });
        calls.push_back("first, after replacing itself");
    });
    click(panel.connect_button());
    click(panel.connect_button());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first, after replacing itself", "second"}));
}

TEST_F(ConnectionPanelTest, FailingHandlerIsReportedAndThePanelGoesOn) {
    // The capture listens to one logger by name, so the name must be the one the panel logs under,
    // and the capture must exist before the clicks.
    testing::LogCapture capture(logging::get_logger("target_simulator.gui.connection_panel"));
    int presses = 0;
    panel.set_connect_handler([&] {
        ++presses;
        throw std::runtime_error("port busy");
    });
    // The exception must stop inside the panel, since Qt does not support throwing through its
    // event handling. The second press shows that the handler is still installed and called.
    click(panel.connect_button());
    click(panel.connect_button());
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(capture.contains(logging::Level::ERROR, "port busy"));
}

TEST_F(ConnectionPanelTest, ConnectSitsAtTheRightEdgeWithSettingsBesideIt) {
    // Measures with the longer caption "Disconnect"; the events have to be handled first so that
    // the layout takes the new width into account.
    panel.update_toggle_state(true);
    QCoreApplication::processEvents();
    const QRect connect = panel.connect_button()->geometry();
    const QRect settings = panel.conn_settings_button()->geometry();
    // QRect::right() is the last column inside the rectangle, so the gap needs the extra 1: with
    // settings ending at 679 and connect starting at 684, 684 - 679 - 1 = 4 free pixels.
    EXPECT_EQ(connect.left() - settings.right() - 1, 4);
    EXPECT_EQ(panel.contentsRect().right() - connect.right(), 6);

    QLabel* caption = label_showing("Type:");
    ASSERT_NE(caption, nullptr);
    // The type's column is ten digits wide in the label's own font, so the expected width follows
    // the font in use rather than a fixed number of pixels.
    const int ten_chars = caption->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10;
    QLabel* type = label_showing("sfp");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->width(), ten_chars);
    // From here on the order from left to right is checked: caption, type, summary, settings
    // button, with no overlap.
    EXPECT_LT(caption->geometry().right(), type->geometry().left());
    EXPECT_LT(type->geometry().right(), label_showing(panel.summary_text())->geometry().left());
    EXPECT_LT(label_showing(panel.summary_text())->geometry().right(), settings.left());

    EXPECT_TRUE(testing::save_screenshot(panel, "connection_panel.png"));
}

}  // namespace
}  // namespace rts
