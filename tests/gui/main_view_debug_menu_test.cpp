// The main window's Debug menu: "Logger Levels...", "Sync Tool..." and "External Profiler..."
// open their windows over the window's own settings and links, and say why when they cannot.

#include "gui/main_window/main_view.hpp"

#include "gui/diagnostics/external_profiler_window.hpp"
#include "gui/diagnostics/logger_panel.hpp"
#include "gui/diagnostics/sync_tool_window.hpp"
#include "gui/main_window/status_bar.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "utils/logger.hpp"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ScriptedDialogs;

class MainViewDebugMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void TearDown() override {
        // Closed before it is destroyed, as a user would leave it. The check covers a test that
        // ends with no window.
        if (view) view->close();
        view.reset();
        // Loggers outlive the window, so a level set through the panel would otherwise carry over
        // into the next test.
        logging::get_logger("target_simulator.gui.payload_router").set_level(logging::Level::NOTSET);
    }

    MainView& open(const Json& connection = Json::object()) {
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before the window is created. An empty connection object means no target link.
        std::ofstream(temp / "settings.json") << Json{{"general", {{"connection", connection}}}}.dump(4);
        MainViewOptions options;
        options.settings_directory = temp.path();
        // Messages are recorded by the scripted dialogs, so a test can read them and no message
        // box waits for a click.
        options.dialogs = dialogs;
        view = std::make_unique<MainView>(options);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // A complete SFP target on the local machine. Both ports are asked for at run time, so no
    // fixed port has to be free.
    static Json sfp_target() {
        return Json{
            {"target",
             {{"type", "sfp"},
              {"sfp",
               {{"ip", "127.0.0.1"}, {"port", testing::free_udp_port()}, {"local_port", testing::free_udp_port()}}}}}};
    }

    void choose(const char* entry) {
        QAction* action = view->menu_action(QString::fromUtf8(entry));
        ASSERT_NE(action, nullptr) << entry;
        ASSERT_TRUE(action->isEnabled()) << entry;
        // Returns while the tool window is still open, even a modal one. A dialog that ran its own
        // event loop here would hold the test until it was closed.
        action->trigger();
        QCoreApplication::processEvents();
    }

    // The open tool windows of type T, children of the main window.
    template <typename T>
    std::vector<T*> open_windows() const {
        std::vector<T*> found;
        for (QDialog* dialog : view->findChildren<QDialog*>()) {
            // The cast picks out the wanted window class among all dialogs. The visibility check
            // is needed because a closed window can remain a child of the main window.
            if (auto* window = dynamic_cast<T*>(dialog); window != nullptr && window->isVisible())
                found.push_back(window);
        }
        return found;
    }

    testing::TempDir temp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    // Declared last and so destroyed before the folder and the dialogs it was given.
    std::unique_ptr<MainView> view;
};

TEST_F(MainViewDebugMenuTest, SyncToolNeedsAnSfpTargetLink) {
    open();  // no target link at all
    choose("Sync Tool...");
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].kind, "warn");
    EXPECT_EQ(dialogs->shown[0].title, "Not Available");
    EXPECT_EQ(dialogs->shown[0].text, "Sync Tool requires an active SFP communicator.");
    EXPECT_TRUE(open_windows<SyncToolWindow>().empty());
}

TEST_F(MainViewDebugMenuTest, SyncToolOpensOverTheSfpLinkModalAboveTheWindow) {
    MainView& window = open(sfp_target());
    // Opening succeeds as soon as an SFP link is configured; whether the link is connected only
    // matters on sending.
    choose("Sync Tool...");
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    const auto tools = open_windows<SyncToolWindow>();
    ASSERT_EQ(tools.size(), 1U);
    EXPECT_TRUE(tools[0]->isModal());
    EXPECT_EQ(tools[0]->parentWidget(), &window);

    // The link is not connected yet: the tool says so rather than send.
    QTest::mouseClick(tools[0]->send_button(), Qt::LeftButton);
    EXPECT_EQ(dialogs->titles(), std::vector<std::string>{"Error"});
    tools[0]->close();
}

TEST_F(MainViewDebugMenuTest, ExternalProfilerWorksOnTheSfpLinksRouterOnly) {
    open();
    choose("External Profiler...");
    // Unlike the sync tool, this window opens without an SFP link. The refusal comes only when
    // profiling is switched on.
    auto profilers = open_windows<ExternalProfilerWindow>();
    ASSERT_EQ(profilers.size(), 1U);
    QTest::mouseClick(profilers[0]->toggle_button(), Qt::LeftButton);
    EXPECT_EQ(dialogs->shown.back().text, "SFP communicator's router not found.");
    profilers[0]->close();
    // The first window has to go before the second is made from new settings, because the link is
    // chosen when the window is built.
    view->close();
    view.reset();

    dialogs->shown.clear();
    open(sfp_target());
    choose("External Profiler...");
    profilers = open_windows<ExternalProfilerWindow>();
    ASSERT_EQ(profilers.size(), 1U);
    // Two real sockets supply the port numbers, and they stay open until the test ends.
    testing::UdpPeer a;
    testing::UdpPeer b;
    profilers[0]->port_a_field()->setText(QString::number(a.endpoint().port));
    profilers[0]->port_b_field()->setText(QString::number(b.endpoint().port));
    QTest::mouseClick(profilers[0]->toggle_button(), Qt::LeftButton);
    // The list was cleared before the second window opened, so any message here comes from this
    // round.
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    EXPECT_TRUE(profilers[0]->profiler().is_active());
    // Closing the window stops it.
    profilers[0]->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(open_windows<ExternalProfilerWindow>().empty());
}

TEST_F(MainViewDebugMenuTest, LoggerLevelsKeepTheirFileBesideTheSettingsAndReportInTheStatusBar) {
    MainView& window = open();
    choose("Logger Levels...");
    const auto panels = open_windows<LoggerPanel>();
    ASSERT_EQ(panels.size(), 1U);
    LoggerPanel& panel = *panels[0];
    // The panel takes its folder from the window's own settings, so the test's temporary folder is
    // used and not the working folder.
    EXPECT_EQ(panel.prefs_path(), temp / "logger_prefs.json");

    // Picks the logger by typing its name, which works whether or not the list already shows it.
    panel.open_field()->setText(QStringLiteral("target_simulator.gui.payload_router"));
    QTest::mouseClick(panel.open_button(), Qt::LeftButton);
    panel.level_combo()->setCurrentText(QStringLiteral("ERROR"));
    QTest::mouseClick(panel.apply_button(), Qt::LeftButton);
    EXPECT_EQ(logging::get_logger("target_simulator.gui.payload_router").level(), logging::Level::ERROR);
    // The status bar shows the last message, so applying the level has replaced the one from
    // opening the name.
    EXPECT_EQ(window.status_bar()->status_text(),
              QStringLiteral("Logger 'target_simulator.gui.payload_router' set to ERROR (saved)"));
    EXPECT_TRUE(std::filesystem::exists(temp / "logger_prefs.json"));
    panel.close();
}

// Loggers are named by the place of their component under "target_simulator", so that the logger
// levels panel reaches each by that name.
TEST_F(MainViewDebugMenuTest, EveryLoggerOfTheWindowIsNamedUnderTheProgram) {
    open(sfp_target());
    choose("Sync Tool...");
    // The tool is opened only so that its loggers are registered before the names are read.
    for (auto* tool : open_windows<SyncToolWindow>()) tool->close();
    const auto names = logging::logger_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "target_simulator.gui.main_view"), names.end());
    for (const std::string& name : names) {
        // The dot is part of the check: "target_simulator.gui" passes, while a name that merely
        // begins with the same letters, such as "target_simulators", does not.
        EXPECT_TRUE(name == "target_simulator" || name.starts_with("target_simulator.")) << name;
    }
}

}  // namespace
}  // namespace rts
