// The external profiler over loopback: which datagrams are copied, where the copies go and that
// they are the received bytes unchanged, alone and hooked into the payload router.

#include "core/sfp/external_profiler.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_header.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::UdpPeer;

// Passed as the sender of each datagram given to forward_to_port_a. The tests open no socket on
// it, since the bytes are handed to the profiler directly.
const UdpEndpoint RADAR{"127.0.0.1", 60003};

// Puts a correct header for eight payload bytes in front of them. The marker is the first payload
// byte, so two datagrams of one flow still differ when compared whole, and a test can tell which
// of them arrived.
Bytes datagram_of(std::uint8_t flow, std::uint8_t marker_byte) {
    const Bytes payload{marker_byte, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    Bytes datagram = make_single_fragment_header(flow, 1, static_cast<std::uint16_t>(payload.size())).to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

// Googletest builds a new fixture for each test, so every test begins with a profiler that was not
// started and listeners that have received nothing.
class ExternalProfilerTest : public ::testing::Test {
protected:
    // Takes the ports from the sockets that are already bound, so a copy has a listener before it
    // is sent. An ASSERT in a helper leaves only the helper: if start fails, the test body still
    // runs on.
    void start(bool broadcast = false) {
        ASSERT_TRUE(profiler.start(listener_a.endpoint().port, listener_b.endpoint().port, broadcast));
    }

    UdpPeer listener_a;
    UdpPeer listener_b;
    // Declared last and therefore destroyed first, while both listeners still exist.
    ExternalProfiler profiler;
};

TEST_F(ExternalProfilerTest, StatusDatagramsAreCopiedUnchangedToBothPorts) {
    start();
    EXPECT_TRUE(profiler.is_active());
    EXPECT_EQ(profiler.destination_host(), "127.0.0.1");
    // The flow value doubles as the marker. Both copies are read before the next flow is sent, so
    // each listener is empty again when the second round begins.
    for (const std::uint8_t flow : {SFP_FLOW_RIS, SFP_FLOW_RIS_ALT}) {
        const Bytes datagram = datagram_of(flow, flow);
        profiler.forward_to_port_a(datagram, RADAR);
        profiler.forward_to_port_b(datagram);
        EXPECT_EQ(listener_a.receive(), datagram) << "flow " << flow;
        EXPECT_EQ(listener_b.receive(), datagram) << "flow " << flow;
    }
    EXPECT_EQ(profiler.failed_forwards(), 0U);
}

// Loopback keeps the order of datagrams, so a datagram that was not copied shows as the copy of the
// one forwarded after it arriving first.
TEST_F(ExternalProfilerTest, OtherFlowsAndDatagramsWithoutAFlowAreNeverCopied) {
    start();
    struct Case {
        const char* what;
        Bytes datagram;
    };
    // The first four datagrams are complete and are refused for their flow alone. The six-byte one
    // ends just before the flow byte, which is the seventh.
    const std::vector<Case> cases = {
        {"image flow M", datagram_of(SFP_FLOW_MFD, 1)},
        {"image flow S", datagram_of(SFP_FLOW_SAR, 2)},
        {"binary flow B", datagram_of(SFP_FLOW_BIN, 3)},
        {"JSON flow J", datagram_of(SFP_FLOW_JSON, 4)},
        {"six bytes, so no flow byte", Bytes{'R', 'R', 'R', 'R', 'R', 'R'}},
        {"empty", Bytes{}},
    };
    // Incremented before use, so the six followers carry 101 to 106. None of them can be mistaken
    // for a refused datagram, whose markers are 1 to 4.
    std::uint8_t marker = 100;
    for (const Case& item : cases) {
        profiler.forward_to_port_a(item.datagram, RADAR);
        profiler.forward_to_port_b(item.datagram);
        // Receiving this one first proves that the case before it was dropped, without waiting for
        // a timeout. It also empties both listeners for the next case.
        const Bytes follower = datagram_of(SFP_FLOW_RIS, ++marker);
        profiler.forward_to_port_a(follower, RADAR);
        profiler.forward_to_port_b(follower);
        EXPECT_EQ(listener_a.receive(), follower) << item.what;
        EXPECT_EQ(listener_b.receive(), follower) << item.what;
    }
}

TEST_F(ExternalProfilerTest, SevenBytesWithTheFlowLetterAreEnoughToBeCopied) {
    start();
    // Six arbitrary bytes, then the flow letter at index 6: one byte longer than the refused
    // six-byte case.
    const Bytes shortest{1, 2, 3, 4, 5, 6, 'r'};
    profiler.forward_to_port_a(shortest, RADAR);
    EXPECT_EQ(listener_a.receive(), shortest);
}

TEST_F(ExternalProfilerTest, NothingIsCopiedBeforeStartOrAfterStop) {
    // The three datagrams carry markers 1, 2 and 3. Only the last is sent while the profiler is
    // active, so a first arrival with marker 1 or 2 would reveal a copy made before the start or
    // after the stop.
    const Bytes before = datagram_of(SFP_FLOW_RIS, 1);
    profiler.forward_to_port_a(before, RADAR);
    EXPECT_FALSE(profiler.is_active());

    start();
    profiler.stop();
    EXPECT_FALSE(profiler.is_active());
    const Bytes after_stop = datagram_of(SFP_FLOW_RIS, 2);
    profiler.forward_to_port_a(after_stop, RADAR);
    profiler.forward_to_port_b(after_stop);

    // Starting again on the same ports must work after a stop.
    start();
    const Bytes after_restart = datagram_of(SFP_FLOW_RIS, 3);
    profiler.forward_to_port_a(after_restart, RADAR);
    profiler.forward_to_port_b(after_restart);
    EXPECT_EQ(listener_a.receive(), after_restart);
    EXPECT_EQ(listener_b.receive(), after_restart);
}

TEST_F(ExternalProfilerTest, SecondStartWhileActiveKeepsTheFirstPorts) {
    start();
    UdpPeer elsewhere;
    // The second call differs from the first in both ports and in the broadcast flag, so any
    // setting it replaced would show below. It still returns true, which therefore means that the
    // profiler is active, not that these arguments were taken.
    EXPECT_TRUE(profiler.start(elsewhere.endpoint().port, elsewhere.endpoint().port, true));
    EXPECT_EQ(profiler.port_a(), listener_a.endpoint().port);
    EXPECT_EQ(profiler.port_b(), listener_b.endpoint().port);
    EXPECT_FALSE(profiler.broadcast());
    // The getters could report the old ports while copies went elsewhere, so a real copy is
    // checked too.
    const Bytes datagram = datagram_of(SFP_FLOW_RIS, 9);
    profiler.forward_to_port_a(datagram, RADAR);
    EXPECT_EQ(listener_a.receive(), datagram);
}

TEST(ExternalProfilerBroadcast, CopiesGoToTheBroadcastAddressOnTheSamePorts) {
    // Broadcasts reach sockets bound to every address, not to loopback only.
    UdpPeer listener_a("0.0.0.0");
    UdpPeer listener_b("0.0.0.0");
    ExternalProfiler profiler;
    ASSERT_TRUE(profiler.start(listener_a.endpoint().port, listener_b.endpoint().port, true));
    EXPECT_TRUE(profiler.broadcast());
    EXPECT_EQ(profiler.destination_host(), "255.255.255.255");

    const Bytes datagram = datagram_of(SFP_FLOW_RIS, 5);
    profiler.forward_to_port_a(datagram, RADAR);
    profiler.forward_to_port_b(datagram);
    // One forward went to each port, so a count of 2 means that neither could be sent and the host
    // is to blame. A count of 1 is not excused and fails the assertion below.
    if (profiler.failed_forwards() == 2U) GTEST_SKIP() << "this host has no route for broadcasts";
    ASSERT_EQ(profiler.failed_forwards(), 0U);
    EXPECT_EQ(listener_a.receive(), datagram);
    EXPECT_EQ(listener_b.receive(), datagram);
}

// Hooked into the router as the profiler window does it: port A hears a datagram as it is
// received, port B once the feed's worker has processed it; datagrams the feed does not queue
// reach port B never.
TEST_F(ExternalProfilerTest, HookedIntoTheRouterPortAHearsReceiptAndPortBTheEndOfProcessing) {
    // Declared before the router, so the directory is removed only after the router that was given
    // a path inside it has been destroyed.
    testing::TempDir temp;
    DebugPayloadRouter router(nullptr, (temp.path() / "persist").string());
    start();
    // The returned ids are kept because the listeners are removed by id at the end.
    const auto raw_id =
        router.add_raw_packet_listener([this](std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
            profiler.forward_to_port_a(datagram, sender);
        });
    const auto post_id = router.add_post_processing_listener(
        [this](std::span<const std::uint8_t> datagram) { profiler.forward_to_port_b(datagram); });

    // It has a payload, so it is queued. The copy to port B is made on the worker's side, and
    // receive waits for it.
    const Bytes status = datagram_of(SFP_FLOW_RIS, 7);
    router.update_raw_packet(status, RADAR);
    EXPECT_EQ(listener_a.receive(), status);
    EXPECT_EQ(listener_b.receive(), status);

    // A header alone is not queued for the worker: port A copies it, port B does not.
    const Bytes header_only = make_single_fragment_header(SFP_FLOW_RIS, 2, 0).to_bytes();
    router.update_raw_packet(header_only, RADAR);
    const Bytes next = datagram_of(SFP_FLOW_RIS_ALT, 8);
    router.update_raw_packet(next, RADAR);
    // Port A must deliver both datagrams in the order of receipt. On port B the first arrival is
    // already the second datagram, which shows that the header alone was passed over.
    EXPECT_EQ(listener_a.receive(), header_only);
    EXPECT_EQ(listener_a.receive(), next);
    EXPECT_EQ(listener_b.receive(), next);

    router.remove_raw_packet_listener(raw_id);
    router.remove_post_processing_listener(post_id);
    profiler.stop();
}

}  // namespace
}  // namespace rts
