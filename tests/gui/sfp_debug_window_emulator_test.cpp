// The packet inspector of the main window against radar-emulator over loopback: opened from the
// Debug menu, connected with its own button, it shows the emulator's images on 'M' and 'S', its
// JSON status on 'J', its binary blocks on 'B' and its RIS status; what its buttons send arrives
// in the emulator's command log exactly as sent. Screenshots of the window and of every tab.

#include "gui/diagnostics/sfp_debug_window.hpp"

#include "core/commands/command_builder.hpp"
#include "core/sfp/sfp_inspector_actions.hpp"
#include "gui/diagnostics/fixed_lines_text_view.hpp"
#include "gui/diagnostics/inspector_table.hpp"
#include "gui/diagnostics/ris_tables_view.hpp"
#include "gui/diagnostics/sfp_history_tab.hpp"
#include "gui/diagnostics/sfp_image_view.hpp"
#include "gui/diagnostics/sfp_target_sender_frame.hpp"
#include "gui/main_window/main_view.hpp"
#include "gui/main_window/status_bar.hpp"
#include "support/child_process.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ChildProcess;

std::string text_of(const FixedLinesTextView* view) {
    return view->toPlainText().toStdString();
}

class SfpDebugWindowEmulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // The port is chosen before either side runs because both need it: the emulator sends to
        // it as its peer, and the settings written below give it to the main window as its local
        // port.
        local_port_ = testing::free_udp_port();
        command_log_ = temp_ / "commands.jsonl";
        // Port 0 leaves the emulator's own port to the system, so it is known only once the start
        // line has been read. MainView must not be built before that.
        emulator_ = ChildProcess::start(
            RADAR_EMULATOR_BINARY,
            {"--bind", "127.0.0.1", "--port", "0", "--peer", "127.0.0.1:" + std::to_string(local_port_), "--log-level",
             "WARNING", "--rate-hz", "10", "--image-every-s", "0.2", "--json-status-hz", "5", "--binary-every-s", "0.2",
             "--command-log", command_log_.string()});
        ASSERT_TRUE(emulator_);
        const auto line = emulator_->first_stdout_line(std::chrono::seconds(10));
        ASSERT_TRUE(line);
        std::smatch match;
        // regex_match needs the whole line to fit, so any extra text on it fails the test here.
        // The match holds iterators into *line, so line has to outlive the use of match[1].
        ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))")));
        emulator_port_ = std::stoi(match[1]);

        const Json connection{
            {"target",
             {{"type", "sfp"}, {"sfp", {{"ip", "127.0.0.1"}, {"port", emulator_port_}, {"local_port", local_port_}}}}}};
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // when the test body builds MainView on this directory.
        std::ofstream(temp_ / "settings.json") << Json{{"general", {{"connection", connection}}}}.dump(2);
    }

    void TearDown() override {
        // TearDown also runs after a failed ASSERT in SetUp, when there may be no process to stop.
        if (emulator_) {
            emulator_->send_signal(SIGTERM);
            emulator_->wait(std::chrono::seconds(10));
        }
    }

    // The commands the emulator carried out, in order, without the SYNC requests of the latency
    // monitor: {kind, text}.
    std::vector<std::pair<std::string, std::string>> carried_out() const {
        std::vector<std::pair<std::string, std::string>> commands;
        // The log is opened and read from its start on each call, so a line found incomplete by
        // one poll is read whole by a later one.
        std::ifstream in(command_log_);
        std::string line;
        while (std::getline(in, line)) {
            // With exceptions off, a half-written last line gives a discarded value instead of a
            // throw. That check comes first because value() throws on anything but an object.
            const Json entry = Json::parse(line, nullptr, false);
            if (entry.is_discarded() || entry.value("kind", "") == "sync") continue;
            commands.emplace_back(entry.value("kind", ""), entry.value("text", ""));
        }
        return commands;
    }

    // Declared first and so destroyed last, after the process whose command log lies in it.
    testing::TempDir temp_;
    std::filesystem::path command_log_;
    std::uint16_t local_port_ = 0;
    int emulator_port_ = 0;
    std::unique_ptr<ChildProcess> emulator_;
};

// One long sequence in which each stage rests on the one before: the connection brings the flows,
// the flows fill the tabs, and the command log is compared as a whole at the end. A click added
// anywhere before that comparison needs its entry in the expected list, at the same place in the
// order.
TEST_F(SfpDebugWindowEmulatorTest, ShowsEveryFlowAndItsCommandsArriveExactly) {
    auto dialogs = std::make_shared<testing::ScriptedDialogs>();
    MainViewOptions options;
    options.settings_directory = temp_.path();
    options.dialogs = dialogs;
    MainView main(options);
    main.show();
    main.menu_action(QStringLiteral("SFP Packet Inspector..."))->trigger();
    SfpDebugWindow* inspector = main.sfp_debug_window();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->server_port_field()->text().toInt(), emulator_port_);
    EXPECT_EQ(inspector->local_port_field()->text().toInt(), local_port_);

    QTest::mouseClick(inspector->connect_button(), Qt::LeftButton);
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return main.status_bar()->target_connected(); }))
        << ::testing::PrintToString(dialogs->titles());
    EXPECT_EQ(inspector->connect_button()->text(), QStringLiteral("Disconnect"));

    // Every flow of the emulator reaches its tab.
    const auto all_flows_shown = [&] {
        // The flows arrive independently of each other, so one predicate waits until all of them
        // have been shown. It also guarantees that the images dereferenced below exist, as no
        // events are processed in between.
        return inspector->mfd_view()->shown_image() && inspector->sar_view()->shown_image() &&
               text_of(inspector->json_view()).find("\"timetag\"") != std::string::npos &&
               text_of(inspector->bin_view()).starts_with("00000000  45 4D 55 42") &&
               inspector->ris_view()->targets_table()->topLevelItemCount() == 32;
    };
    ASSERT_TRUE(testing::wait_until_processing_events(all_flows_shown))
        << "MFD " << inspector->mfd_view()->image_area()->text().toStdString() << ", SAR "
        << inspector->sar_view()->image_area()->text().toStdString() << ", JSON " << text_of(inspector->json_view())
        << ", BIN " << text_of(inspector->bin_view());
    for (const SfpImageView* view : {inspector->mfd_view(), inspector->sar_view()}) {
        const GreyImage& image = *view->shown_image();
        // 120 of the 128 pixels of each row, at its own size in the 150-pixel area, stretched.
        EXPECT_EQ(image.width, 120);
        EXPECT_EQ(image.height, 96);
        // The stretch maps the darkest pixel to 0 and the brightest to 255, so both ends have to
        // occur.
        EXPECT_EQ(*std::min_element(image.pixels.begin(), image.pixels.end()), 0);
        EXPECT_EQ(*std::max_element(image.pixels.begin(), image.pixels.end()), 255);
        EXPECT_FALSE(view->image_area()->pixmap().isNull());
        EXPECT_TRUE(text_of(view->hex_view()).starts_with("00000000  "));
    }
    // Parsing throws on incomplete text, so this also proves that the tab holds one whole
    // document.
    const Json status = Json::parse(text_of(inspector->json_view()));
    EXPECT_TRUE(status.contains("ant_nav_az"));
    EXPECT_TRUE(
        text_of(inspector->raw_view()).starts_with("From ('127.0.0.1', " + std::to_string(emulator_port_) + ")"));
    EXPECT_GT(inspector->history_tab()->table()->topLevelItemCount(), 0);
    EXPECT_EQ(inspector->ris_view()->scenario_table()->row_texts(11).at(0), "longitude");

    // A target sent by hand shows up in the radar's report.
    SfpTargetSenderFrame& sender = *inspector->target_sender();
    // The sender's fields still hold their defaults, with target id 1. The wait below therefore
    // reads row 1, whose column 1 holds the flags: they leave 0x0 once the radar reports the
    // target.
    QTest::mouseClick(sender.send_target_button(), Qt::LeftButton);
    ASSERT_TRUE(testing::wait_until_processing_events(
        [&] { return inspector->ris_view()->targets_table()->row_texts(1).at(1) != "0x0"; }));

    const std::vector<std::pair<QWidget*, const char*>> tabs = {
        {inspector->raw_view(), "raw"},   {inspector->ris_view(), "ris"}, {inspector->history_tab(), "history"},
        {inspector->mfd_view(), "mfd"},   {inspector->sar_view(), "sar"}, {inspector->bin_view(), "bin"},
        {inspector->json_view(), "json"},
    };
    for (const auto& [tab, name] : tabs) {
        inspector->tabs()->setCurrentWidget(tab);
        // The newly chosen page has to be laid out and shown before the window is captured.
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::save_screenshot(*inspector, std::string("sfp_inspector_") + name + ".png")) << name;
    }
    inspector->tabs()->setCurrentWidget(inspector->ris_view());
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(*inspector, "sfp_inspector_window.png"));

    // Every sender in both dialects, each from its tab as the operator reaches it; the script last.
    const auto press = [&](QPushButton* button) {
        // A button on a hidden page is not visible and could not be clicked as a user would, so
        // its page is brought up first. This relies on the button being a direct child of the
        // page. The ASSERT below leaves only this lambda, not the test.
        sender.command_tabs()->setCurrentIndex(sender.command_tabs()->indexOf(button->parentWidget()));
        QCoreApplication::processEvents();
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    };
    press(sender.send_target_json_button());
    press(sender.tgtreset_button());
    press(sender.pause_button());
    press(sender.continue_button());
    press(sender.legacy_reset_button());
    press(sender.json_reset_button());
    press(sender.reset_ids_button());
    inspector->script_field()->setText(QStringLiteral("  tgtset 3 12.00 45.00 300.00 90.00 8000.00 /s /t  "));
    QTest::mouseClick(inspector->script_send_button(), Qt::LeftButton);

    // The order is that of the clicks, starting with the target sent before the screenshots. Its
    // speed field of 300 kn goes out in feet per second: 300 x 6076.12 / 3600 = 506.34. The legacy
    // reset is one click but two commands.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"legacy", "tgtset 1 30.00 10.00 506.34 0.00 10000.00 /s /t"},
        {"json", build_json_update({make_test_target_record(InspectorTestTarget{})})},
        {"legacy", "tgtreset -1"},
        {"legacy", "pause"},
        {"legacy", "continue"},
        {"legacy", "mex.t_rows=80"},
        {"legacy", "tgtset /-s"},
        {"json", "{\"CMD\":\"reset\"}"},
    };
    // Taken by value because the payload is shortened here. Each payload the builder returns is
    // logged as an entry of its own.
    for (std::string payload : build_json_reset_ids(31, 1020)) {
        payload.pop_back();  // the line feed; the emulator logs the document itself
        expected.emplace_back("json", payload);
    }
    // The blanks typed around the script are gone: the inspector trims the field before it sends.
    expected.emplace_back("legacy", "tgtset 3 12.00 45.00 300.00 90.00 8000.00 /s /t");
    // With >= instead of ==, a surplus command ends the wait and then shows up in the comparison
    // below, rather than as a timeout.
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return carried_out().size() >= expected.size(); }))
        << ::testing::PrintToString(carried_out()) << "\n"
        << text_of(inspector->log_view());
    EXPECT_EQ(carried_out(), expected);
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    inspector->tabs()->setCurrentWidget(inspector->log_view());
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::save_screenshot(*inspector, "sfp_inspector_log.png"));

    // The inspector's Disconnect closes the main window's link.
    QTest::mouseClick(inspector->connect_button(), Qt::LeftButton);
    // The status bar belongs to the main window, so this shows that both windows work on one link,
    // not on one each.
    ASSERT_TRUE(testing::wait_until_processing_events([&] { return !main.status_bar()->target_connected(); }));
    EXPECT_EQ(inspector->connect_button()->text(), QStringLiteral("Connect"));
    main.close();
}

}  // namespace
}  // namespace rts
