// The sync tool and the external profiler against radar-emulator over loopback: the one-way
// latency the tool measures follows the delays the emulator is given in each direction, and the
// profiler's copies of the radar's status datagrams reach listeners on both ports.

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "core/sfp/sfp_header.hpp"
#include "gui/diagnostics/external_profiler_window.hpp"
#include "gui/diagnostics/sync_tool_window.hpp"
#include "gui/support/qt_event_loop.hpp"
#include "support/child_process.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::ChildProcess;
using testing::ScriptedDialogs;

class DiagnosticsEmulatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void TearDown() override {
        if (link) link->disconnect();
        if (emulator) {
            emulator->send_signal(SIGTERM);
            emulator->wait(std::chrono::seconds(10));
        }
    }

    // Starts the emulator with `options` and connects the SFP link with its router to it.
    void connect_to_emulator(const std::vector<std::string>& options) {
        const std::uint16_t local_port = testing::free_udp_port();
        std::vector<std::string> arguments = {"--bind",      "127.0.0.1", "--port",
                                              "0",           "--peer",    "127.0.0.1:" + std::to_string(local_port),
                                              "--log-level", "WARNING"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        emulator = ChildProcess::start(RADAR_EMULATOR_BINARY, arguments);
        ASSERT_TRUE(emulator);
        const auto line = emulator->first_stdout_line(std::chrono::seconds(10));
        ASSERT_TRUE(line) << emulator->stderr_text();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))")))
            << *line;

        link = std::make_shared<SFPCommunicator>();
        link->set_datagram_sink(router);
        ASSERT_TRUE(link->connect(Json{{"ip", "127.0.0.1"},
                                       {"port", std::stoi(match[1])},
                                       {"local_port", local_port},
                                       {"use_json_protocol", true}}));
    }

    testing::TempDir temp;
    std::shared_ptr<DebugPayloadRouter> router =
        std::make_shared<DebugPayloadRouter>(nullptr, (temp.path() / "persist").string());
    std::shared_ptr<SFPCommunicator> link;
    std::unique_ptr<ChildProcess> emulator;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

struct DelayCase {
    int reply_delay_ms;    // --delay-ms: what the radar sends waits this long
    int request_delay_ms;  // --command-delay-ms: what the radar receives waits this long
};

class SyncToolLatencyTest : public DiagnosticsEmulatorTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(SyncToolLatencyTest, OneWayLatencyIsHalfTheDelaysOfBothDirections) {
    const DelayCase delays = GetParam();
    connect_to_emulator({"--delay-ms", std::to_string(delays.reply_delay_ms), "--command-delay-ms",
                         std::to_string(delays.request_delay_ms)});
    SyncToolOptions options;
    options.csv_folder = temp / "Temp";
    options.dialogs = dialogs;
    const auto loop = std::make_shared<QtEventLoop>();
    SyncToolWindow tool(nullptr, link, router, loop, options);
    tool.show();
    tool.interval_field()->setText(QStringLiteral("50"));
    QTest::mouseClick(tool.periodic_button(), Qt::LeftButton);
    ASSERT_TRUE(tool.is_periodic_active()) << ::testing::PrintToString(dialogs->titles());

    constexpr std::size_t SAMPLES = 8;
    ASSERT_TRUE(testing::wait_until_processing_events([&] {
        const auto stats = tool.tracker().stats();
        return stats && stats->count >= SAMPLES;
    })) << "pending "
        << tool.tracker().pending_requests() << ", status '" << tool.status_label()->text().toStdString()
        << "', emulator: " << emulator->stderr_text();
    QTest::mouseClick(tool.periodic_button(), Qt::LeftButton);
    const auto stats = tool.tracker().stats();
    ASSERT_TRUE(stats);

    // The radar answers at once: the round trip is the two delays and the loopback's own time.
    const double expected_ms = (delays.reply_delay_ms + delays.request_delay_ms) / 2.0;
    EXPECT_GE(stats->min_ms, expected_ms - 0.5);
    // Generous above: a loaded machine may take its time to schedule the threads on the way.
    EXPECT_LE(stats->avg_ms, expected_ms + 40.0);
    EXPECT_TRUE(dialogs->shown.empty()) << ::testing::PrintToString(dialogs->titles());
    if (delays.reply_delay_ms == 40 && delays.request_delay_ms == 80) {
        EXPECT_TRUE(testing::save_screenshot(tool, "sync_tool_window_emulator.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, SyncToolLatencyTest,
                         ::testing::Values(DelayCase{0, 0}, DelayCase{100, 0}, DelayCase{0, 100}, DelayCase{40, 80}),
                         [](const ::testing::TestParamInfo<DelayCase>& param_info) {
                             return "reply" + std::to_string(param_info.param.reply_delay_ms) + "_request" +
                                    std::to_string(param_info.param.request_delay_ms);
                         });

TEST_F(DiagnosticsEmulatorTest, ProfilerCopiesTheRadarsStatusDatagramsToBothListeners) {
    connect_to_emulator({"--rate-hz", "50", "--json-status-hz", "10"});
    testing::UdpPeer listener_a;
    testing::UdpPeer listener_b;
    ExternalProfilerWindow window(nullptr, router, dialogs);
    window.show();
    window.port_a_field()->setText(QString::number(listener_a.endpoint().port));
    window.port_b_field()->setText(QString::number(listener_b.endpoint().port));
    QTest::mouseClick(window.toggle_button(), Qt::LeftButton);
    ASSERT_TRUE(window.profiler().is_active()) << ::testing::PrintToString(dialogs->titles());

    // Every copy to port B was first copied to port A, unchanged; all are status datagrams
    // (the emulator's JSON status on flow 'J' is never copied).
    std::vector<std::vector<std::uint8_t>> at_a;
    for (int i = 0; i < 10; ++i) {
        const auto copy = listener_b.receive();
        ASSERT_TRUE(copy) << "copy " << i << " to port B";
        ASSERT_GT(copy->size(), 32U);
        EXPECT_TRUE((*copy)[6] == 'R' || (*copy)[6] == 'r');
        while (std::find(at_a.begin(), at_a.end(), *copy) == at_a.end()) {
            const auto earlier = listener_a.receive();
            ASSERT_TRUE(earlier) << "the copy to port B never reached port A";
            EXPECT_TRUE((*earlier)[6] == 'R' || (*earlier)[6] == 'r');
            at_a.push_back(*earlier);
        }
    }
    QTest::mouseClick(window.toggle_button(), Qt::LeftButton);
    EXPECT_FALSE(window.profiler().is_active());
}

}  // namespace
}  // namespace rts
