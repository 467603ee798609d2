// The external profiler's window over a payload router: its refusals, starting and stopping with
// the state shown, and where the router's datagrams are copied while it runs.

#include "gui/diagnostics/external_profiler_window.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_header.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "support/wait_until.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ScriptedDialogs;
using testing::UdpPeer;

// Handed to the router as the sender of each datagram; no socket here is bound to it.
const UdpEndpoint RADAR{"127.0.0.1", 60003};

// Builds a datagram that fits in one fragment: the header, then ten payload bytes. The marker
// comes first in the payload, so status_datagram(2) and status_datagram(3) differ in that byte and
// a received copy can be traced to the call that made it.
Bytes status_datagram(std::uint8_t marker) {
    const Bytes payload{marker, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The size given to the header is that of the payload alone, 10 here, without the header's own
    // bytes.
    Bytes datagram =
        make_single_fragment_header(SFP_FLOW_RIS, 0, static_cast<std::uint16_t>(payload.size())).to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

class ExternalProfilerWindowTest : public ::testing::Test {
protected:
    // Qt needs its application object before any widget is built, so it is made ahead of the first
    // test.
    static void SetUpTestSuite() { testing::qt_app(); }

    // Replaces the fixture's window. The new one is built before the old one is destroyed, and
    // references returned by earlier calls are invalid afterwards. Events are processed once so
    // that the window is shown before a test clicks on it.
    ExternalProfilerWindow& open(std::shared_ptr<DebugPayloadRouter> with_router) {
        window = std::make_unique<ExternalProfilerWindow>(nullptr, std::move(with_router), dialogs);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }
    ExternalProfilerWindow& open() { return open(router); }

    // Needs open() first, since window is null until then.
    void set_ports(const QString& a, const QString& b) {
        window->port_a_field()->setText(a);
        window->port_b_field()->setText(b);
    }
    // Uses the ports of the two listeners' sockets, so copies sent to localhost can be received by
    // the test.
    void use_listener_ports() {
        set_ports(QString::number(listener_a.endpoint().port), QString::number(listener_b.endpoint().port));
    }
    void click_toggle() { QTest::mouseClick(window->toggle_button(), Qt::LeftButton); }
    // True only when all three inputs are enabled. A false result would not say which one is
    // disabled, so the test of the active state checks each of them by itself.
    bool fields_enabled() const {
        return window->port_a_field()->isEnabled() && window->port_b_field()->isEnabled() &&
               window->broadcast_checkbox()->isEnabled();
    }

    testing::TempDir temp;
    std::shared_ptr<DebugPayloadRouter> router =
        std::make_shared<DebugPayloadRouter>(nullptr, (temp.path() / "persist").string());
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    UdpPeer listener_a;
    UdpPeer listener_b;
    // Declared last and therefore destroyed first, while the router, the dialogs and the listeners
    // it works with still exist.
    std::unique_ptr<ExternalProfilerWindow> window;
};

TEST_F(ExternalProfilerWindowTest, OpensInactiveWithTheDefaultPorts) {
    ExternalProfilerWindow& tool = open();
    EXPECT_EQ(tool.windowTitle(), QStringLiteral("External Profiling Tool"));
    EXPECT_EQ(tool.size(), QSize(500, 450));
    EXPECT_TRUE(tool.isModal());
    EXPECT_EQ(tool.port_a_field()->text(), QStringLiteral("55001"));
    EXPECT_EQ(tool.port_b_field()->text(), QStringLiteral("55002"));
    EXPECT_FALSE(tool.broadcast_checkbox()->isChecked());
    EXPECT_EQ(tool.toggle_button()->text(), QStringLiteral("Start Profiling"));
    EXPECT_EQ(tool.status_label()->text(), QStringLiteral("Status: Inactive"));
    EXPECT_TRUE(testing::save_screenshot(tool, "external_profiler_window.png"));
}

TEST_F(ExternalProfilerWindowTest, WithoutARouterStartOnlySaysSo) {
    ExternalProfilerWindow& tool = open(nullptr);
    // The default ports are valid and different, so the missing router is the only reason left to
    // refuse.
    click_toggle();
    ASSERT_EQ(dialogs->shown.size(), 1U);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].title, "Error");
    EXPECT_EQ(dialogs->shown[0].text, "SFP communicator's router not found.");
    EXPECT_FALSE(tool.profiler().is_active());
    EXPECT_EQ(tool.status_label()->text(), QStringLiteral("Status: Inactive"));
}

TEST_F(ExternalProfilerWindowTest, PortsThatAreNotTwoDifferentValidNumbersStartNothing) {
    struct Case {
        const char* a;
        const char* b;
        const char* reason;
    };
    // Each row breaks one rule: equal ports, letters, an empty field, zero, and a number above the
    // range. 70000 does not fit in 16 bits and would become 4464 if it were cut down instead of
    // refused.
    const Case cases[] = {
        {"55001", "55001", "Ports must be different."},    {"abc", "55002", "Port A 'abc' is not a whole number."},
        {"55001", "", "Port B '' is not a whole number."}, {"0", "55002", "Port A must be 1-65535."},
        {"55001", "70000", "Port B must be 1-65535."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.a) + " / " + item.b);
        // The dialogs are shared by all cases, so the list is emptied for the count of one below
        // to belong to this case.
        dialogs->shown.clear();
        // A new window for each case, so that no text or state is carried over from the one
        // before.
        ExternalProfilerWindow& tool = open();
        set_ports(QString::fromUtf8(item.a), QString::fromUtf8(item.b));
        click_toggle();
        ASSERT_EQ(dialogs->shown.size(), 1U);
        EXPECT_EQ(dialogs->shown[0].kind, "error");
        EXPECT_EQ(dialogs->shown[0].title, "Invalid Input");
        EXPECT_EQ(dialogs->shown[0].text,
                  std::string("Please enter valid and different port numbers.\n") + item.reason);
        EXPECT_FALSE(tool.profiler().is_active());
        EXPECT_EQ(tool.toggle_button()->text(), QStringLiteral("Start Profiling"));
        EXPECT_TRUE(fields_enabled());
    }
}

TEST_F(ExternalProfilerWindowTest, WhileActiveTheRoutersStatusDatagramsAreCopiedToBothPorts) {
    // The listener stays registered with the router, which outlives this test body, so it shares
    // ownership of the counter. The counter is atomic because the router's worker increments it
    // while the test thread reads it.
    const auto processed = std::make_shared<std::atomic<int>>(0);
    router->add_post_processing_listener([processed](std::span<const std::uint8_t>) { ++*processed; });
    ExternalProfilerWindow& tool = open();
    use_listener_ports();
    click_toggle();
    ASSERT_TRUE(tool.profiler().is_active()) << ::testing::PrintToString(dialogs->titles());
    EXPECT_EQ(tool.status_label()->text().toStdString(), "Status: Active - Sending to localhost ports " +
                                                             std::to_string(listener_a.endpoint().port) + "/" +
                                                             std::to_string(listener_b.endpoint().port));
    EXPECT_EQ(tool.toggle_button()->text(), QStringLiteral("Stop Profiling"));
    EXPECT_FALSE(tool.port_a_field()->isEnabled());
    EXPECT_FALSE(tool.port_b_field()->isEnabled());
    EXPECT_FALSE(tool.broadcast_checkbox()->isEnabled());
    EXPECT_TRUE(testing::save_screenshot(tool, "external_profiler_window_active.png"));

    const Bytes first = status_datagram(1);
    // Feeds the router directly, with no radar or link involved. Both listeners must then receive
    // the same bytes, header included.
    router->update_raw_packet(first, RADAR);
    EXPECT_EQ(listener_a.receive(), first);
    EXPECT_EQ(listener_b.receive(), first);

    click_toggle();
    EXPECT_FALSE(tool.profiler().is_active());
    EXPECT_EQ(tool.status_label()->text(), QStringLiteral("Status: Inactive"));
    EXPECT_EQ(tool.toggle_button()->text(), QStringLiteral("Start Profiling"));
    EXPECT_TRUE(fields_enabled());

    // Stopped, the router's datagrams go nowhere: the first copy to arrive is of the one sent after
    // profiling started again (once the worker is done with the one before).
    router->update_raw_packet(status_datagram(2), RADAR);
    // The count is 2 once the first and second datagrams have both passed the listener. Without
    // this wait, the second could still be queued when profiling restarts and be copied after all.
    ASSERT_TRUE(testing::wait_until([&] { return processed->load() == 2; }));
    click_toggle();
    ASSERT_TRUE(tool.profiler().is_active());
    const Bytes third = status_datagram(3);
    router->update_raw_packet(third, RADAR);
    // A copy of the second datagram would have arrived ahead of this one, so receiving marker 3
    // first shows that nothing was sent while stopped.
    EXPECT_EQ(listener_a.receive(), third);
    EXPECT_EQ(listener_b.receive(), third);
}

TEST_F(ExternalProfilerWindowTest, BroadcastIsShownAndClosingTheWindowStopsProfiling) {
    ExternalProfilerWindow& tool = open();
    use_listener_ports();
    // Set before the start, because the checkbox is disabled while profiling runs.
    tool.broadcast_checkbox()->setChecked(true);
    click_toggle();
    ASSERT_TRUE(tool.profiler().is_active());
    // Only the profiler's state is checked: no datagram is given to the router in this test, so
    // nothing is broadcast on the network.
    EXPECT_TRUE(tool.profiler().broadcast());
    EXPECT_EQ(tool.profiler().destination_host(), "255.255.255.255");
    EXPECT_TRUE(tool.status_label()->text().startsWith(QStringLiteral("Status: Active - Sending to broadcast ports ")));

    // Closing hides the window but does not destroy it, as the fixture owns it; tool can still be
    // asked about its state.
    tool.close();
    EXPECT_FALSE(tool.profiler().is_active());
    EXPECT_FALSE(tool.isVisible());
}

}  // namespace
}  // namespace rts
