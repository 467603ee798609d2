// The packet inspector over a scripted SFP link and a real payload router fed by hand, with its
// polling on virtual time: the fields it starts with, the polling interval, every flow to its tab,
// the history and its settings, the buttons, the connect button from any thread, closing, and the
// main window's Debug menu entry.

#include "gui/diagnostics/sfp_debug_window.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/commands/command_builder.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/hex_dump.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_header_view.hpp"
#include "core/sfp/sfp_image_leader.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "gui/diagnostics/fixed_lines_text_view.hpp"
#include "gui/diagnostics/inspector_table.hpp"
#include "gui/diagnostics/ris_tables_view.hpp"
#include "gui/diagnostics/sfp_history_settings_dialog.hpp"
#include "gui/diagnostics/sfp_history_tab.hpp"
#include "gui/diagnostics/sfp_image_view.hpp"
#include "gui/diagnostics/sfp_target_sender_frame.hpp"
#include "gui/main_window/main_view.hpp"
#include "gui/support/arrow_bounded_spin_box.hpp"
#include "support/output_capture.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "utils/config_manager.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;
using testing::ScriptedDialogs;

// An SFP link that opens and closes without a socket, records what it sends, and tells its
// callbacks of every change on the thread that made it.
class FakeSfpLink : public SFPCommunicator {
public:
    // Succeeds on every call: it records the configuration, opens and then tells the callbacks, in
    // that order, so a callback that asks is_open() already gets the new state.
    bool connect(const nlohmann::ordered_json& config) override {
        {
            // The lock ends with this block because notify() takes the same mutex, which is not
            // recursive: holding it across the call would deadlock.
            std::lock_guard lock(mutex_);
            connects.push_back(config);
        }
        open = true;
        notify(true);
        return true;
    }
    void disconnect() override {
        open = false;
        notify(false);
    }
    bool is_open() const override { return open; }
    // Keeps each command exactly as handed over, line feed included, so the tests can compare the
    // bytes meant for the wire.
    bool _send_single_command(const std::string& command) override {
        std::lock_guard lock(mutex_);
        sent.push_back(command);
        return true;
    }
    CallbackId add_connection_state_callback(ConnectionStateCallback callback) override {
        std::lock_guard lock(mutex_);
        return callbacks_.add(std::move(callback));
    }
    void remove_connection_state_callback(CallbackId id) override {
        std::lock_guard lock(mutex_);
        callbacks_.remove(id);
    }
    // Lets the tests see whether the window has registered with a link and has let go of it again.
    std::size_t callback_count() const {
        std::lock_guard lock(mutex_);
        return callbacks_.size();
    }
    // Copies the callbacks under the lock and calls them without it, so a callback may add or
    // remove callbacks, or send, without deadlock. It runs on the caller's thread and leaves open
    // alone: a test that changes the state by hand sets open itself.
    void notify(bool state) {
        std::vector<Callback<void(bool)>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = callbacks_.snapshot();
        }
        for (const auto& callback : snapshot) callback(state);
    }

    // Atomic because one test changes it from a second thread, while is_open() reads it without
    // the mutex.
    std::atomic<bool> open{false};
    std::vector<Json> connects;
    // The tests clear this between clicks, so that each comparison covers one button only.
    std::vector<std::string> sent;

private:
    mutable std::mutex mutex_;
    CallbackList<void(bool)> callbacks_;
};

// Passed to the router as the sender of each raw datagram; the expected text of the Raw tab is
// formatted with the same value.
const UdpEndpoint RADAR{"127.0.0.1", 60003};

// Puts a single-fragment header before the payload, as a whole datagram looks on the wire. The
// size is stored in 16 bits, so a payload may have at most 65535 bytes. The tid serves to tell
// datagrams of one flow apart.
Bytes datagram_of(std::uint8_t flow, const Bytes& payload, std::uint8_t tid = 0) {
    Bytes datagram = make_single_fragment_header(flow, tid, static_cast<std::uint16_t>(payload.size())).to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

// Builds an image leader followed by height rows of stride pixels, not of width pixels. The pixel
// function is therefore also asked for the padding columns from width to stride - 1. For 4 x 2
// pixels with stride 5 and 2 bytes each, 5 x 2 x 2 = 20 bytes follow the leader.
Bytes image_payload(std::uint16_t width, std::uint16_t height, std::uint16_t stride, std::uint8_t bpp,
                    const std::function<std::uint16_t(int, int)>& pixel) {
    ImageLeaderData leader;
    leader.HEADER_DATA.DX = width;
    leader.HEADER_DATA.DY = height;
    leader.HEADER_DATA.STRIDE = stride;
    leader.HEADER_DATA.BPP = bpp;
    Bytes payload = leader.to_bytes();
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < stride; ++column) {
            const std::uint16_t value = pixel(column, row);
            // The low byte goes first; with one byte per pixel only this byte is kept, so values
            // have to stay within 0 to 255.
            payload.push_back(static_cast<std::uint8_t>(value & 0xFFU));
            if (bpp == 2) payload.push_back(static_cast<std::uint8_t>(value >> 8U));
        }
    }
    return payload;
}

// The feed takes a report only when its time tag is newer than the last one's.
SfpRisStatusPayload ris_status(std::uint32_t timetag = 1000) {
    SfpRisStatusPayload status;
    status.scenario.timetag = timetag;
    status.scenario.mode = 4;
    status.scenario.latitude = 45.0F;
    status.scenario.longitude = 9.0F;
    // Only slot 5 is filled. Its y is in metres: 1852 m is one nautical mile, which the tests
    // expect as 6076.12 ft or 1.000 NM.
    status.tgt[5].flags = 1;
    status.tgt[5].y = 1852.0F;
    return status;
}

std::string text_of(const FixedLinesTextView* view) {
    return view->toPlainText().toStdString();
}

// Holds the parts that a window is given. A test first sets link, connection and the settings file
// as it needs them, then calls open(), feeds the router by hand and moves the virtual clock with
// loop->advance(). Nothing reaches a tab from the router until a polling pass has run.
class SfpDebugWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // The window goes first, while the fixture members that its callbacks reach through this still
    // exist.
    void TearDown() override { window.reset(); }

    // Replaces the whole settings file. It has to run before open(), which builds the
    // ConfigManager on that file.
    void write_settings(const Json& general) {
        std::ofstream(temp / "settings.json") << Json{{"general", general}}.dump(2);
    }
    // Reads the file from disk rather than asking the ConfigManager, so it proves that a change
    // was really saved.
    Json stored_general() const {
        std::ifstream in(temp / "settings.json");
        return Json::parse(in).at("general");
    }

    // May be called several times in one test: each call builds a new ConfigManager and a new
    // window. The assignment destroys the previous window only after the new one has been
    // constructed, and references to the old one are then dead.
    SfpDebugWindow& open() {
        settings = std::make_shared<ConfigManager>(temp.path(), "settings.json", "scenarios.json");
        SfpDebugWindowContext context;
        // The link is looked up through the fixture at each call, so a test can replace link under
        // an open window. The connection is reached in the same way, while router, hub and
        // settings are handed over as they are now.
        context.target_link = [this]() -> std::shared_ptr<CommunicatorInterface> { return link; };
        context.router = router;
        context.hub = hub;
        context.connection_config = [this] { return connection; };
        context.settings = settings;
        context.dialogs = dialogs;
        context.loop = loop;
        window = std::make_unique<SfpDebugWindow>(std::move(context));
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // Hands the payload, without a datagram header, straight to the router's handler for the flow.
    // It bypasses the raw packet and the history, which update_raw_packet() fills. A flow without
    // a handler fails the test, though the ASSERT leaves only this method.
    void feed(std::uint8_t flow, const Bytes& payload) {
        const auto handlers = router->get_handlers();
        const auto handler = handlers.find(flow);
        ASSERT_NE(handler, handlers.end()) << flow;
        (*handler->second)(payload);
    }

    // A button of the sender's tabs is clicked on its page, as the operator reaches it.
    void click(QPushButton* button) {
        // Dialog buttons and the inspector's own buttons are not on a sender page: indexOf() then
        // gives -1, the page stays as it is and the button is clicked directly.
        if (window) {
            QTabWidget* pages = window->target_sender()->command_tabs();
            const int page = pages->indexOf(button->parentWidget());
            if (page >= 0) pages->setCurrentIndex(page);
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::vector<std::string> log_lines() const {
        const QStringList lines = window->log_view()->toPlainText().split(QLatin1Char('\n'));
        std::vector<std::string> out;
        for (const QString& line : lines) {
            // Empty pieces, such as the one that splitting an empty log gives, are left out, so an
            // empty log yields no lines at all.
            if (!line.isEmpty()) out.push_back(line.toStdString());
        }
        return out;
    }

    testing::TempDir temp;
    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<FakeSfpLink> link = std::make_shared<FakeSfpLink>();
    std::shared_ptr<SimulationStateHub> hub = std::make_shared<SimulationStateHub>();
    // Its initializer uses hub and temp, so both have to stay declared above it: members are
    // initialized in the order of declaration.
    std::shared_ptr<DebugPayloadRouter> router = std::make_shared<DebugPayloadRouter>(hub, (temp / "Temp").string());
    std::shared_ptr<ConfigManager> settings;
    Json connection = Json::object();
    std::unique_ptr<SfpDebugWindow> window;
};

// Shows the order in which a value is looked for: the main window's connection, then the settings
// store, then the defaults. Each field falls back on its own, so a saved address with no ports
// still gets 60002 and 60003.
TEST_F(SfpDebugWindowTest, StartsWithTheSavedConnectionFieldsOrTheDefaults) {
    struct Case {
        const char* name;
        Json connection;
        const char* ip;
        const char* local_port;
        const char* server_port;
    };
    const std::vector<Case> cases = {
        {"nothing saved", Json::object(), "127.0.0.1", "60002", "60003"},
        {"ip and ports",
         {{"target", {{"sfp", {{"ip", "10.0.0.9"}, {"port", 7003}, {"local_port", 7002}}}}}},
         "10.0.0.9",
         "7002",
         "7003"},
        {"host stands in for a missing ip",
         {{"target", {{"sfp", {{"host", "radar.local"}, {"port", 7003}}}}}},
         "radar.local",
         "60002",
         "7003"},
        {"ip wins over host",
         {{"target", {{"sfp", {{"ip", "10.0.0.1"}, {"host", "radar.local"}}}}}},
         "10.0.0.1",
         "60002",
         "60003"},
    };
    for (const auto& c : cases) {
        connection = c.connection;
        // A new window for each case, because the fields are checked as they stand right after
        // opening.
        SfpDebugWindow& inspector = open();
        EXPECT_EQ(inspector.ip_field()->text().toStdString(), c.ip) << c.name;
        EXPECT_EQ(inspector.local_port_field()->text().toStdString(), c.local_port) << c.name;
        EXPECT_EQ(inspector.server_port_field()->text().toStdString(), c.server_port) << c.name;
    }

    // Without the main window's settings the store's are read.
    connection = Json::object();
    write_settings({{"connection", {{"target", {{"sfp", {{"ip", "192.168.1.5"}}}}}}}});
    EXPECT_EQ(open().ip_field()->text(), QStringLiteral("192.168.1.5"));
}

// Pins what the operator finds before touching anything. Other tests lean on these defaults: the
// commands they expect are built from the untouched fields.
TEST_F(SfpDebugWindowTest, LaysOutTheSenderTabsAndDefaults) {
    SfpDebugWindow& inspector = open();
    EXPECT_EQ(inspector.size(), QSize(1100, 700));
    EXPECT_EQ(inspector.connect_button()->text(), QStringLiteral("Connect"));
    const std::vector<const char*> tabs = {"Raw", "Log", "RIS", "History", "MFD", "SAR", "BIN", "JSON"};
    // The count is asserted first, as the loop below indexes both the tabs and the list with it.
    ASSERT_EQ(inspector.tabs()->count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(inspector.tabs()->tabText(i).toStdString(), tabs[static_cast<std::size_t>(i)]);

    SfpTargetSenderFrame& sender = *inspector.target_sender();
    EXPECT_EQ(sender.title(), QStringLiteral("Simple Target Sender"));
    EXPECT_EQ(sender.command_tabs()->tabText(sender.command_tabs()->currentIndex()), QStringLiteral("CMD"));
    EXPECT_EQ(sender.command_tabs()->tabText(1), QStringLiteral("JSON"));
    const InspectorTestTarget fields = sender.read_fields();
    EXPECT_EQ(fields.target_id, 1);
    EXPECT_DOUBLE_EQ(fields.range_nm, 30.0);
    EXPECT_DOUBLE_EQ(fields.azimuth_deg, 10.0);
    EXPECT_DOUBLE_EQ(fields.velocity_kn, 300.0);
    EXPECT_DOUBLE_EQ(fields.heading_deg, 0.0);
    EXPECT_DOUBLE_EQ(fields.altitude_ft, 10000.0);
    EXPECT_DOUBLE_EQ(fields.rcs, 1.0);
    EXPECT_DOUBLE_EQ(fields.amplitude, 100.0);
    // The text is checked as well as the value, because only the text shows how many decimals the
    // field displays: two here, one for the amplitude.
    EXPECT_EQ(sender.rcs_field()->text(), QStringLiteral("1.00"));
    EXPECT_EQ(sender.amplitude_field()->text(), QStringLiteral("100.0"));
    EXPECT_TRUE(fields.active);
    EXPECT_TRUE(fields.traceable);
    EXPECT_FALSE(fields.restart);
    EXPECT_EQ(inspector.script_field()->text(), QStringLiteral("print('hello from client')"));
    EXPECT_EQ(inspector.mfd_view()->image_area()->text(), QStringLiteral("Waiting for MFD..."));
    EXPECT_EQ(inspector.sar_view()->image_area()->text(), QStringLiteral("Waiting for SAR..."));
    EXPECT_EQ(inspector.ris_view()->mode_choice()->currentText(), QStringLiteral("simplified"));
    EXPECT_EQ(inspector.ris_view()->decimals(), 2);

    // Set without notify(), so no callback tells the window. The label of the next window can only
    // come from asking the link while it opens.
    link->open = true;
    EXPECT_EQ(open().connect_button()->text(), QStringLiteral("Disconnect"));
}

TEST_F(SfpDebugWindowTest, PollIntervalComesFromTheGeneralSettings) {
    struct Case {
        Json general;
        int interval_ms;
    };
    // The upper-case key wins when both are there, and a number written as text counts as a
    // number. Text that is no number, and zero, give the default of 100 ms.
    const std::vector<Case> cases = {
        {Json::object(), 100},
        {{{"GUI_POLL_INTERVAL_MS", 250}}, 250},
        {{{"gui_poll_interval_ms", "300"}}, 300},
        {{{"GUI_POLL_INTERVAL_MS", 40}, {"gui_poll_interval_ms", 300}}, 40},
        {{{"GUI_POLL_INTERVAL_MS", "fast"}}, 100},
        {{{"GUI_POLL_INTERVAL_MS", 0}}, 100},
    };
    for (const auto& c : cases) {
        // The interval is checked on a new window each time, so the file is written before open().
        write_settings(c.general);
        EXPECT_EQ(open().poll_interval_ms(), c.interval_ms) << c.general.dump();
    }
}

// Checks both sides of each interval: at 249 ms the tab must be unchanged, at 250 ms it must show
// the new packet. The two datagrams differ in tid and bytes, so their texts cannot be mistaken for
// each other.
TEST_F(SfpDebugWindowTest, PassesRunOneIntervalApart) {
    write_settings({{"GUI_POLL_INTERVAL_MS", 250}});
    SfpDebugWindow& inspector = open();
    const Bytes first = datagram_of('B', {1, 2, 3}, 1);
    const Bytes second = datagram_of('B', {4, 5, 6}, 2);

    router->update_raw_packet(first, RADAR);
    loop->advance(249);
    EXPECT_TRUE(text_of(inspector.raw_view()).empty()) << "the first pass runs one interval after opening";
    loop->advance(1);
    EXPECT_EQ(text_of(inspector.raw_view()), format_raw_packet(first, RADAR));

    // The router has the packet at once; the tab keeps showing the first one until the next pass
    // fetches it.
    router->update_raw_packet(second, RADAR);
    loop->advance(249);
    EXPECT_EQ(text_of(inspector.raw_view()), format_raw_packet(first, RADAR));
    loop->advance(1);
    EXPECT_EQ(text_of(inspector.raw_view()), format_raw_packet(second, RADAR));
    // Each pass must leave exactly one successor waiting. None would end the polling, and two
    // would double its rate.
    EXPECT_EQ(loop->pending(), 1U);
}

TEST_F(SfpDebugWindowTest, EveryFlowReachesItsTab) {
    SfpDebugWindow& inspector = open();
    // Twice as wide as the 150-pixel image area, so it has to be halved to 150 x 100.
    const Bytes mfd = image_payload(300, 200, 300, 1, [](int column, int) { return column < 150 ? 0 : 255; });
    // Column 4 is padding beyond the width of 4. Its value of 65535 is far above the largest real
    // pixel, 1 x 400 + 3 x 100 = 700, so if it slipped into the stretch, the whole image would
    // turn almost black.
    const Bytes sar =
        image_payload(4, 2, 5, 2, [](int column, int row) { return column == 4 ? 65535 : row * 400 + column * 100; });
    const Bytes bin = {'E', 'M', 'U', 'B', 0, 1, 2, 0xFF};
    // In a raw string the backslash stays, so the payload itself carries the escape. The tab is
    // expected to show it escaped again, with the keys in the order they arrived.
    const std::string json = R"({"timetag":7,"name":"caf\u00e9"})";
    const Bytes ris = datagram_of('R', ris_status().to_bytes(), 9);
    feed('M', mfd);
    feed('S', sar);
    feed('B', bin);
    feed('J', Bytes(json.begin(), json.end()));
    // The RIS report goes in as a whole datagram with its header, unlike the payloads fed above.
    // The raw view and the history are served by the separate call below.
    router->process_for_testing(ris, 1.0);
    router->update_raw_packet(ris, RADAR);
    // No settings were written, so one default interval of 100 ms brings exactly one pass.
    loop->advance(100);

    ASSERT_TRUE(inspector.mfd_view()->shown_image());
    EXPECT_EQ(inspector.mfd_view()->shown_image()->width, 150) << "scaled down to the area";
    EXPECT_EQ(inspector.mfd_view()->shown_image()->height, 100);
    EXPECT_TRUE(inspector.mfd_view()->image_area()->text().isEmpty());
    EXPECT_FALSE(inspector.mfd_view()->image_area()->pixmap().isNull());
    EXPECT_EQ(text_of(inspector.mfd_view()->hex_view()), format_hex_dump(mfd));
    ASSERT_TRUE(inspector.sar_view()->shown_image());
    // The pixels 0 to 700 are stretched to 0 to 255 and rounded: 100 becomes 100 x 255 / 700 =
    // 36.4, so 36, and 200 becomes 72.9, so 73. Eight values for 4 x 2 pixels show that the
    // padding is gone.
    EXPECT_EQ(inspector.sar_view()->shown_image()->pixels, (Bytes{0, 36, 73, 109, 146, 182, 219, 255}))
        << "16-bit pixels, the stride's padding left out, never enlarged";
    EXPECT_EQ(text_of(inspector.bin_view()), format_hex_dump(bin));
    EXPECT_EQ(text_of(inspector.json_view()), "{\n  \"timetag\": 7,\n  \"name\": \"caf\\u00e9\"\n}");
    EXPECT_EQ(text_of(inspector.raw_view()), format_raw_packet(ris, RADAR));
    ASSERT_EQ(inspector.ris_view()->targets_table()->topLevelItemCount(), 32);
    EXPECT_EQ(inspector.ris_view()->targets_table()->row_texts(5),
              (std::vector<std::string>{"5", "0x1", "0.00°", "0.00 ft", "6076.12 ft", "0.00 ft"}));
    EXPECT_EQ(inspector.ris_view()->scenario_table()->row_texts(2), (std::vector<std::string>{"mode", "4 (rws)"}));
    // Only the RIS datagram went through update_raw_packet(); the payloads given to feed() leave
    // no trace in the history.
    EXPECT_EQ(inspector.history_tab()->table()->topLevelItemCount(), 1);

    // Taken views are gone from the router: a pass with nothing new changes nothing.
    loop->advance(100);
    EXPECT_EQ(text_of(inspector.bin_view()), format_hex_dump(bin));
    EXPECT_TRUE(inspector.mfd_view()->shown_image());

    // An image the leader promises more of than it carries.
    Bytes cut = image_payload(64, 64, 64, 1, [](int, int) { return 9; });
    // The leader still announces 64 x 64 = 4096 bytes, but 4095 follow it.
    cut.resize(cut.size() - 1);
    feed('M', cut);
    loop->advance(100);
    // The earlier image has to disappear, or the operator would take it for the one that failed.
    // The hex dump still shows the new bytes, which are what helps to find the cause.
    EXPECT_FALSE(inspector.mfd_view()->shown_image());
    EXPECT_TRUE(inspector.mfd_view()->image_area()->pixmap().isNull());
    EXPECT_EQ(inspector.mfd_view()->image_area()->text(),
              QStringLiteral("Error parsing image:\nIncomplete image data"));
    EXPECT_EQ(text_of(inspector.mfd_view()->hex_view()), format_hex_dump(cut));
}

// Changes the controls, sends a fresh report and runs one pass for each case, all on the same
// window, so a setting kept from an earlier case would show in the next row.
TEST_F(SfpDebugWindowTest, RisModeDecimalsAndOwnshipAreReadAtEachUpdate) {
    SfpDebugWindow& inspector = open();
    RisTablesView& view = *inspector.ris_view();
    std::uint32_t timetag = 1000;
    struct Case {
        const char* mode;
        int decimals;
        Json ownship_xy;
        std::vector<std::string> slot5;
        const char* mode_row;
    };
    // The target lies 1 NM from the origin in the 90° direction. With the ownship moved 6076.12
    // ft, or 1 NM, towards 0°, the target is 1 NM across and 1 NM behind: the range is the square
    // root of 2, 1.41 NM, at 135°. The raw mode ignores the decimals and prints 1852.000 even when
    // they are set to 1. Only the simplified mode adds a name to the mode number.
    const std::vector<Case> cases = {
        {"polar", 3, Json::array({0.0, 0.0}), {"5", "0x1", "0.000000", "1.000 NM", "90.000°", "0.000 ft"}, "4"},
        {"polar", 2, Json::array({0.0, 6076.12}), {"5", "0x1", "0.000000", "1.41 NM", "135.00°", "0.00 ft"}, "4"},
        {"raw", 1, Json::array({0.0, 0.0}), {"5", "0x1", "0.000000", "0.000", "1852.000", "0.000"}, "4"},
        {"simplified", 0, Json::array({0.0, 0.0}), {"5", "0x1", "0°", "0 ft", "6076 ft", "0 ft"}, "4 (rws)"},
    };
    for (const auto& c : cases) {
        view.mode_choice()->setCurrentText(QString::fromUtf8(c.mode));
        view.decimals_field()->setValue(c.decimals);
        // Without a newer time tag the feed would drop the report, and the table would keep the
        // rows of the case before.
        timetag += 50;
        router->process_for_testing(datagram_of('R', ris_status(timetag).to_bytes()), 1.0);
        // After the report, which places the ownship itself.
        hub->set_ownship_state(Json{{"position_xy_ft", c.ownship_xy}});
        loop->advance(100);
        EXPECT_EQ(view.targets_table()->row_texts(5), c.slot5) << c.mode << " " << c.decimals;
        EXPECT_EQ(view.scenario_table()->row_texts(2), (std::vector<std::string>{"mode", c.mode_row})) << c.mode;
    }
}

TEST_F(SfpDebugWindowTest, HistoryShowsTheNewestFirstAfterEveryDatagramAndClears) {
    SfpDebugWindow& inspector = open();
    InspectorTable& table = *inspector.history_tab()->table();
    // The two datagrams arrive between the same two passes. Both must be listed, although the Raw
    // tab has room for the latest only.
    router->update_raw_packet(datagram_of('M', Bytes(10, 0), 3), RADAR);
    router->update_raw_packet(datagram_of('J', Bytes(2, 0), 4), RADAR);
    loop->advance(100);
    ASSERT_EQ(table.topLevelItemCount(), 2);
    EXPECT_EQ(table.row_texts(0).at(1), "JSON");
    EXPECT_EQ(table.row_texts(0).at(2), "4");
    // The size counts the header too: 32 bytes plus the payload of 2 give 34B. The empty payload
    // further down gives the bare 32B.
    EXPECT_EQ(table.row_texts(0).at(3), "34B");
    EXPECT_EQ(table.row_texts(1).at(1), "MFD");

    router->update_raw_packet(datagram_of('r', {}, 5), RADAR);
    loop->advance(100);
    ASSERT_EQ(table.topLevelItemCount(), 3);
    // The flow 'r' has no name of its own, so its character code, 114, is shown. The names depend
    // on the case of the letter.
    EXPECT_EQ(table.row_texts(0).at(1), "114");
    EXPECT_EQ(table.row_texts(0).at(3), "32B");

    // Clearing has to empty the router's history as well as the table, since the table is filled
    // from it.
    click(inspector.history_tab()->clear_button());
    EXPECT_EQ(table.topLevelItemCount(), 0);
    EXPECT_TRUE(router->get_history().empty());
}

TEST_F(SfpDebugWindowTest, HistorySettingsRefuseBadSizesAndSaveWhatIsGood) {
    // The entries keep, other.logger and note have nothing to do with the dialog. They are here to
    // show that saving merges into the stored settings instead of replacing them.
    write_settings({{"sfp_debug", {{"keep", 1}}},
                    {"logger_panel", {{"saved_levels", {{"other.logger", "DEBUG"}}}, {"note", "x"}}}});
    logging::Logger& router_logger = logging::get_logger(SfpHistorySettingsDialog::ROUTER_LOGGER);
    // Kept in a named variable so that it lives to the end of the test, because the dialog changes
    // the level of a logger shared by the whole process.
    const auto restore = logging::temporary_log_level(router_logger, logging::Level::WARNING);
    SfpDebugWindow& inspector = open();
    // A QPointer turns null when the dialog is deleted, so the checks after Save and Cancel hold
    // whether the dialog was only hidden or is already gone.
    QPointer<SfpHistorySettingsDialog> dialog = inspector.history_tab()->_open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("History Settings"));
    EXPECT_EQ(dialog->size_field()->text(), QStringLiteral("20"));
    EXPECT_FALSE(dialog->persist_box()->isChecked());
    EXPECT_EQ(dialog->level_choice()->currentText(), QStringLiteral("WARNING"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(testing::save_screenshot(*dialog, "sfp_inspector_history_settings.png"));

    struct Refusal {
        const char* size;
        const char* message;
    };
    // Whole numbers below 1 get one message, and text that is no whole number gets the other. 2.5
    // belongs to the second group: it is refused, not rounded.
    for (const Refusal& refusal :
         {Refusal{"0", "History size must be positive."}, Refusal{"-3", "History size must be positive."},
          Refusal{"abc", "Please enter a positive integer for history size."},
          Refusal{"2.5", "Please enter a positive integer for history size."}}) {
        // Emptied for each case, so that exactly one dialog can be demanded for each click.
        dialogs->shown.clear();
        dialog->size_field()->setText(QString::fromUtf8(refusal.size));
        click(dialog->save_button());
        ASSERT_EQ(dialogs->shown.size(), 1U) << refusal.size;
        EXPECT_EQ(dialogs->shown[0].title, "Invalid value");
        EXPECT_EQ(dialogs->shown[0].text, refusal.message);
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    }
    // None of the refused values may have reached the router, which still has its starting size.
    EXPECT_EQ(router->history_size(), 20U);

    // Blanks around the number are accepted, unlike the other texts tried above.
    dialog->size_field()->setText(QStringLiteral(" 5 "));
    dialog->persist_box()->setChecked(true);
    dialog->level_choice()->setCurrentText(QStringLiteral("ERROR"));
    click(dialog->save_button());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    // Save has two effects, checked separately: the running router and logger change at once, and
    // the same values are in the file for the next start.
    EXPECT_EQ(router->history_size(), 5U);
    EXPECT_TRUE(router->persist());
    EXPECT_EQ(router_logger.level(), logging::Level::ERROR);
    const Json general = stored_general();
    // Comparing ordered_json also compares the order of the keys, so the new ones have to come
    // after the one that was already stored.
    EXPECT_EQ(general.at("sfp_debug"), (Json{{"keep", 1}, {"history_size", 5}, {"persist_raw", true}}));
    EXPECT_EQ(general.at("logger_panel"),
              (Json{{"saved_levels", {{"other.logger", "DEBUG"}, {"target_simulator.gui.payload_router", "ERROR"}}},
                    {"note", "x"}}));

    // Opened again it shows what is in force; Cancel changes nothing.
    dialog = inspector.history_tab()->_open_settings();
    EXPECT_EQ(dialog->size_field()->text(), QStringLiteral("5"));
    EXPECT_TRUE(dialog->persist_box()->isChecked());
    EXPECT_EQ(dialog->level_choice()->currentText(), QStringLiteral("ERROR"));
    dialog->size_field()->setText(QStringLiteral("7"));
    click(dialog->cancel_button());
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    // The 7 typed before Cancel must not have reached the router.
    EXPECT_EQ(router->history_size(), 5U);
}

// The link records without a socket, so each list holds exactly what one click handed to it. The
// button's own line feed is part of each command.
TEST_F(SfpDebugWindowTest, ButtonsSendTheirCommandsThroughTheLink) {
    link->open = true;
    SfpDebugWindow& inspector = open();
    SfpTargetSenderFrame& sender = *inspector.target_sender();
    struct Case {
        const char* name;
        QPushButton* button;
        std::vector<std::string> sent;
    };
    inspector.script_field()->setText(QStringLiteral("  pause "));
    // Commands go out one at a time, so the legacy reset gives two entries. build_json_update()
    // returns its text without a line feed, which is why one is added here, while the payloads of
    // build_json_reset_ids() already end in one.
    const std::vector<Case> cases = {
        {"tgtreset", sender.tgtreset_button(), {"tgtreset -1\n"}},
        {"pause", sender.pause_button(), {"pause\n"}},
        {"continue", sender.continue_button(), {"continue\n"}},
        {"Send Target", sender.send_target_button(), {"tgtset 1 30.00 10.00 506.34 0.00 10000.00 /s /t\n"}},
        {"reset (legacy)", sender.legacy_reset_button(), {"mex.t_rows=80\n", "tgtset /-s\n"}},
        {"Send Target (JSON)",
         sender.send_target_json_button(),
         {build_json_update({make_test_target_record(InspectorTestTarget{})}) + "\n"}},
        {"Reset (JSON)", sender.json_reset_button(), {"{\"CMD\":\"reset\"}\n"}},
        {"Reset IDs", sender.reset_ids_button(), build_json_reset_ids(31, 1020)},
        {"script Send", inspector.script_send_button(), {"pause\n"}},
    };
    for (const auto& c : cases) {
        // Emptied before each click, since the list keeps growing otherwise and the exact
        // comparison would fail from the second case on.
        link->sent.clear();
        click(c.button);
        EXPECT_EQ(link->sent, c.sent) << c.name;
    }

    // Changes one field of each kind. The switches show the difference: an inactive target turns
    // /s into /-s, while /r appears only when the restart box is ticked.
    sender.id_field()->setValue(5);
    sender.heading_field()->setValue(90.0);
    sender.active_box()->setChecked(false);
    sender.restart_box()->setChecked(true);
    link->sent.clear();
    click(sender.send_target_button());
    EXPECT_EQ(link->sent, (std::vector<std::string>{"tgtset 5 30.00 10.00 506.34 90.00 10000.00 /-s /t /r\n"}));
    EXPECT_EQ(log_lines().back(), "[INFO] Successfully sent command for target 5.");
    EXPECT_TRUE(dialogs->shown.empty());

    // A field left empty holds no number.
    sender.range_field()->clear();
    link->sent.clear();
    click(sender.send_target_json_button());
    // The fields are read before anything is sent, so a bad one stops the command entirely. The
    // same message goes to the dialog and, with a prefix, to the log tab.
    EXPECT_TRUE(link->sent.empty());
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].title, "Input Error");
    EXPECT_EQ(dialogs->shown[0].text, "Invalid input value: Range (NM) holds no number: ''");
    EXPECT_EQ(log_lines().back(), "[ERROR] ERROR: Invalid input value: Range (NM) holds no number: ''");
}

TEST_F(SfpDebugWindowTest, WithoutALinkEverySendSaysSoAndConnectHasNoneToOpen) {
    // Replaced before open(), so the window starts with no link at all, which is a different case
    // from a link that is closed.
    link = nullptr;
    SfpDebugWindow& inspector = open();
    SfpTargetSenderFrame& sender = *inspector.target_sender();
    // The order of the buttons is the order of the log lines expected below. The two target
    // buttons share one message, and so do the legacy and the JSON reset.
    for (QPushButton* button : {sender.tgtreset_button(), sender.send_target_button(), sender.legacy_reset_button(),
                                sender.send_target_json_button(), sender.json_reset_button(), sender.reset_ids_button(),
                                inspector.script_send_button()}) {
        click(button);
    }
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "[ERROR] ERROR: Cannot send command, not connected.",
                               "[ERROR] ERROR: Cannot send target, not connected.",
                               "[ERROR] ERROR: Cannot send reset, not connected.",
                               "[ERROR] ERROR: Cannot send target, not connected.",
                               "[ERROR] ERROR: Cannot send reset, not connected.",
                               "[ERROR] ERROR: Cannot send reset IDs, not connected.",
                               "[ERROR] ERROR: Cannot send script, not connected.",
                           }));
    EXPECT_EQ(dialogs->shown.size(), 6U) << "the script is refused without a dialog";
    for (const auto& shown : dialogs->shown) EXPECT_EQ(shown.title, "Connection Error");

    // Emptied so that the Connect button's own dialog is the only one counted.
    dialogs->shown.clear();
    click(inspector.connect_button());
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].title, "Error");
    EXPECT_EQ(dialogs->shown[0].text, "No shared communicator available.");
    EXPECT_EQ(inspector.connect_button()->text(), QStringLiteral("Connect"));
}

TEST_F(SfpDebugWindowTest, ConnectUsesTheFieldsAndTheLabelFollowsTheLinkFromAnyThread) {
    // The saved port 1 differs from the one typed below, so the check can tell which of the two
    // was used. use_json_protocol has no field in the window and must still reach the link.
    connection = {{"target", {{"sfp", {{"ip", "127.0.0.1"}, {"port", 1}, {"use_json_protocol", true}}}}}};
    SfpDebugWindow& inspector = open();
    inspector.server_port_field()->setText(QStringLiteral("61003"));
    inspector.local_port_field()->setText(QStringLiteral("61002"));
    click(inspector.connect_button());
    ASSERT_EQ(link->connects.size(), 1U);
    // The ports arrive as numbers, not as the text of the fields. The typed port replaces the
    // saved one in its place, and local_port, which was not saved, is added at the end.
    EXPECT_EQ(link->connects[0],
              (Json{{"ip", "127.0.0.1"}, {"port", 61003}, {"use_json_protocol", true}, {"local_port", 61002}}));
    // Here the callback ran on the GUI thread, inside the click, so the label has changed without
    // the loop being run.
    EXPECT_EQ(inspector.connect_button()->text(), QStringLiteral("Disconnect"));

    // Told from another thread, the label changes once the GUI thread runs the hand-over.
    std::thread([this] {
        // The state is set before the callbacks are told, as in disconnect(), so that a window
        // asking the link finds it closed.
        link->open = false;
        link->notify(false);
    }).join();
    // The thread has been joined, so the callback has already run, yet the label is unchanged:
    // widgets may be touched only on the GUI thread, and the callback merely queued the change in
    // the loop.
    EXPECT_EQ(inspector.connect_button()->text(), QStringLiteral("Disconnect"));
    loop->run_due();
    EXPECT_EQ(inspector.connect_button()->text(), QStringLiteral("Connect"));

    inspector.server_port_field()->setText(QStringLiteral("port"));
    click(inspector.connect_button());
    // The count is still 1: the fields are checked before the link is asked to connect.
    EXPECT_EQ(link->connects.size(), 1U);
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].title, "Input Error");
    EXPECT_EQ(dialogs->shown[0].text, "Invalid connection settings: 'port' is not a port number");
}

TEST_F(SfpDebugWindowTest, FollowsTheLinkThatTheSettingsMadeAnew) {
    SfpDebugWindow& inspector = open();
    EXPECT_EQ(link->callback_count(), 1U);
    // Keeps the old link alive after the fixture has let go of it, so that its callbacks can still
    // be counted.
    const auto first = link;
    link = std::make_shared<FakeSfpLink>();
    link->open = true;
    // Nobody tells the window that the link was replaced. It notices in its next polling pass,
    // when it asks for the link again.
    loop->advance(100);
    // The window must leave the old link as well as join the new one, or late changes of the old
    // one would still alter the label.
    EXPECT_EQ(first->callback_count(), 0U);
    EXPECT_EQ(link->callback_count(), 1U);
    link->notify(true);
    EXPECT_EQ(inspector.connect_button()->text(), QStringLiteral("Disconnect"));
}

TEST_F(SfpDebugWindowTest, ClosingStopsPollingAndLetsGoOfTheLink) {
    // In place before the window opens, to catch its log lines up to the closing one.
    testing::LogCapture log(logging::get_logger(SFP_DEBUG_WINDOW_LOGGER));
    SfpDebugWindow& inspector = open();
    inspector._log_to_widget("CRITICAL", "seen in the log tab");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[CRITICAL] seen in the log tab"}));
    // The level word is only text for the tab here: the logger gets the line as INFO although the
    // tab says CRITICAL.
    EXPECT_TRUE(log.contains(logging::Level::INFO, "seen in the log tab"));
    EXPECT_TRUE(inspector.is_polling());

    inspector.close();
    EXPECT_TRUE(log.contains(logging::Level::INFO, "SFP Debug Window closing."));
    EXPECT_FALSE(inspector.is_polling());
    // The pass that was already waiting has to be withdrawn too, not merely left to find the
    // window closed.
    EXPECT_EQ(loop->pending(), 0U);
    EXPECT_EQ(link->callback_count(), 0U);
    router->update_raw_packet(datagram_of('B', {1}), RADAR);
    // Ten default intervals pass without the packet being shown. The window object itself still
    // exists, because the fixture owns it, so its views can be read after closing.
    loop->advance(1000);
    EXPECT_TRUE(text_of(inspector.raw_view()).empty());
}

// --- The main window's Debug menu

class MainViewDebugMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    testing::TempDir temp;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

// Follows the window through a whole life: created by the first request, reused while it is open,
// deleted on closing and created anew by the next request.
TEST_F(MainViewDebugMenuTest, TheInspectorEntryOpensOneWindowAndRaisesItAfterwards) {
    MainViewOptions options;
    options.settings_directory = temp.path();
    options.dialogs = dialogs;
    MainView main(options);
    main.show();
    QAction* entry = main.menu_action(QStringLiteral("SFP Packet Inspector..."));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    EXPECT_EQ(main.sfp_debug_window(), nullptr);

    entry->trigger();
    // A QPointer, because the check after closing needs a pointer that turns null once the window
    // has been deleted.
    QPointer<SfpDebugWindow> first = main.sfp_debug_window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // It has the main window as its parent, which ties its lifetime to it, and is still a window
    // of its own rather than a widget embedded in the parent.
    EXPECT_EQ(first->parentWidget(), &main);
    EXPECT_TRUE(first->isWindow());
    entry->trigger();
    EXPECT_EQ(main.sfp_debug_window(), first.data()) << "a second request raises the open one";

    // The main window passes the link's state changes on.
    main._on_connection_state_change(true);
    // The handler was called directly and no link was opened, so the label can only have followed
    // the main window's call.
    EXPECT_EQ(first->connect_button()->text(), QStringLiteral("Disconnect"));
    main._on_connection_state_change(false);
    EXPECT_EQ(first->connect_button()->text(), QStringLiteral("Connect"));

    first->close();
    // A widget released with deleteLater() waits for a DeferredDelete event, which processEvents()
    // does not deliver outside a running event loop. Sending these events by hand makes the
    // deletion happen here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "closed is gone";
    // The main window must have forgotten the deleted inspector, or the next request would raise a
    // window that no longer exists.
    EXPECT_EQ(main.sfp_debug_window(), nullptr);
    entry->trigger();
    ASSERT_NE(main.sfp_debug_window(), nullptr);
    EXPECT_TRUE(main.sfp_debug_window()->isVisible());
    main.close();
}

}  // namespace
}  // namespace rts
