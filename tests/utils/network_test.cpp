/*
 * Exercises name resolution and the UDP socket functions against the real loopback interface, with
 * no fake network in between. Most socket tests start from one helper that binds to port 0, so the
 * system picks a free port and the tests read it back through local_endpoint. Log messages count
 * as part of the contract: a LogCapture is made before the calls whose output is checked.
 */
#include "utils/network.hpp"

#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using logging::Level;
using testing::LogCapture;

// Throws on failure because the fatal ASSERT macros of GoogleTest need a function returning void;
// the exception then fails the calling test.
UdpSocket bound_socket(const std::string& address = "127.0.0.1", UdpSocketOptions options = {}) {
    auto created = create_udp_socket(address, 0, options);
    if (!created) throw std::runtime_error("cannot bind on " + address);
    return std::move(*created);
}

TEST(ResolveIpv4, DottedAddressesAndNames) {
    struct Case {
        const char* host;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"},      {"localhost", "127.0.0.1"},
        {"", std::nullopt},         {"300.1.1.1", std::nullopt}, {"no such host!", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_ipv4(c.host), c.expected) << c.host;
}

TEST(UdpSocket, BindsPortZeroAndReportsTheRealPortAndBufferSize) {
    LogCapture logs;
    UdpSocket socket = bound_socket();
    const auto local = socket.local_endpoint();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->host, "127.0.0.1");
    EXPECT_NE(local->port, 0);
    EXPECT_TRUE(logs.contains(Level::INFO, "[Network] Default socket receive buffer size: "));
    EXPECT_TRUE(logs.contains(Level::INFO, "[Network] Actual receive buffer size set: "));
    EXPECT_TRUE(logs.contains(Level::INFO, "[Network] UDP socket created and bound successfully to 127.0.0.1:0"));
}

TEST(UdpSocket, DatagramsGoBothWaysWithTheSendersAddress) {
    UdpSocket a = bound_socket();
    // A second loopback address makes the sender's host differ from the receiver's, so a mix-up of
    // the two would show.
    UdpSocket b = bound_socket("127.0.0.2");
    const UdpEndpoint a_at = *a.local_endpoint();
    const Bytes sent = {0, 1, 2, 0xFF};
    ASSERT_TRUE(udp_send_to(b, sent, {"localhost", a_at.port}));

    Bytes buffer(MAX_DATAGRAM_SIZE);
    UdpReceiveResult result;
    // A receive may return without a datagram, so up to 50 tries are made before the test gives
    // up.
    for (int attempt = 0; attempt < 50 && result.status != UdpReceiveStatus::DATAGRAM; ++attempt)
        result = udp_receive_from(a, buffer);
    ASSERT_EQ(result.status, UdpReceiveStatus::DATAGRAM);
    // The buffer keeps its full length, and only the first result.size bytes, here 4, belong to
    // the datagram.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(result.size)), sent);
    EXPECT_EQ(result.sender, *b.local_endpoint());
    EXPECT_EQ(result.sender.host, "127.0.0.2");
}

TEST(UdpSocket, ReceiveTimesOutWithoutTraffic) {
    UdpSocketOptions options;
    options.receive_timeout_s = 0.02;
    UdpSocket socket = bound_socket("127.0.0.1", options);
    Bytes buffer(16);
    const auto result = udp_receive_from(socket, buffer);
    EXPECT_EQ(result.status, UdpReceiveStatus::TIMEOUT);
    EXPECT_EQ(result.size, 0U);
}

TEST(UdpSocket, BusyPortFailsUnlessBothAskForAddressReuse) {
    LogCapture logs;
    UdpSocketOptions reuse;
    reuse.reuse_address = true;
    UdpSocket first = bound_socket("127.0.0.1", reuse);
    const std::uint16_t port = first.local_endpoint()->port;

    // Default options do not ask for reuse, so this bind fails even though the first socket
    // allowed it.
    EXPECT_FALSE(create_udp_socket("127.0.0.1", port));
    EXPECT_TRUE(logs.contains(Level::ERROR,
                              "[Network] Error creating/binding UDP socket for 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(create_udp_socket("127.0.0.1", port, reuse));
    EXPECT_FALSE(create_udp_socket("not an address!", 0));
}

TEST(UdpSocket, CloseWakesABlockedReceiveAndASecondCloseIsOnlyNoted) {
    LogCapture logs;
    const auto debug =
        logging::temporary_log_level(logging::get_logger("target_simulator.utils.network"), Level::DEBUG);
    UdpSocketOptions blocking;
    blocking.receive_timeout_s = 0;  // waits for ever unless woken
    UdpSocket socket = bound_socket("127.0.0.1", blocking);

    UdpReceiveResult result;
    std::thread receiver([&] {
        Bytes buffer(16);
        result = udp_receive_from(socket, buffer);
    });
    // Gives the thread time to enter the receive, so that the close meets a call already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close_udp_socket(socket);
    // The join must come before result is read, since the other thread writes it without a lock.
    receiver.join();
    EXPECT_EQ(result.status, UdpReceiveStatus::ERROR);
    EXPECT_FALSE(socket.is_open());

    // The first close must not log this message, so the match further down can come only from the
    // second one.
    EXPECT_FALSE(logs.contains(Level::DEBUG, "Socket close requested"));
    close_udp_socket(socket);
    EXPECT_TRUE(
        logs.contains(Level::DEBUG, "[Network] Socket close requested, but socket was already closed or invalid."));
    EXPECT_FALSE(udp_send_to(socket, Bytes{1}, {"127.0.0.1", 9}));
}

}  // namespace
}  // namespace rts
