/*
 * Runs an SfpTransport on loopback while several threads use it at once, and checks that payloads
 * stay whole and that shutdown ends delivery. One thread streams three-fragment transactions from
 * a plain UDP socket, a second sends commands and keeps adding and removing an extra handler, and
 * a third empties the socket those commands arrive on. The main thread waits for enough traffic in
 * both directions, shuts the transport down from a further thread, and only afterwards stops the
 * workers. Counts and flags cross threads as atomics.
 */
#include "core/sfp/sfp_transport.hpp"

#include "core/sfp/sfp_header.hpp"
#include "utils/network.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the payload with the fragment index plus one, so a byte's position tells which value it
// must hold. With part_size 100 and three fragments, fragment 2 announces 300 bytes in total, sits
// at offset 200 and is filled with 3.
Bytes fragment(std::uint8_t tid, std::uint16_t frag, std::uint16_t total_frags, std::uint32_t part_size) {
    SFPHeader header;
    header.SFP_FLOW = 'M';
    header.SFP_TID = tid;
    header.SFP_FLAGS = SFP_FLAG_ACQ_REQ;
    header.SFP_TOTFRGAS = total_frags;
    header.SFP_FRAG = frag;
    header.SFP_TOTSIZE = part_size * total_frags;
    header.SFP_PLOFFSET = part_size * frag;
    header.SFP_PLSIZE = static_cast<std::uint16_t>(part_size);
    Bytes bytes = header.to_bytes();
    bytes.resize(bytes.size() + part_size, static_cast<std::uint8_t>(frag + 1));
    return bytes;
}

// The radar streams fragmented payloads at the transport while another thread sends commands and
// registers handlers, then the transport is shut down under their feet.
TEST(SfpTransportConcurrency, ReceiveThreadDeliversWhileOthersSendAndShutDown) {
    std::atomic<int> delivered{0};
    std::atomic<bool> payload_intact{true};
    const auto handler = make_payload_handler([&](std::span<const std::uint8_t> payload) {
        // Undoes the pattern of fragment(): byte 250 belongs to fragment 2, and 250 / 100 + 1
        // gives 3.
        for (std::size_t i = 0; i < payload.size(); ++i)
            if (payload[i] != static_cast<std::uint8_t>(i / 100 + 1)) payload_intact = false;
        ++delivered;
    });
    const auto extra = make_payload_handler([](std::span<const std::uint8_t>) {});

    SfpTransportConfig config;
    config.host = "127.0.0.1";
    config.radar_host = "127.0.0.1";
    auto transport = std::make_shared<SfpTransport>(config, SfpPayloadHandlerMap{{'M', handler}});
    ASSERT_TRUE(transport->start());
    const UdpEndpoint transport_at = *transport->local_endpoint();

    UdpSocketOptions options;
    options.receive_buffer_bytes = std::nullopt;
    options.receive_timeout_s = 0.01;
    auto radar = create_udp_socket("127.0.0.1", 0, options);
    ASSERT_TRUE(radar);
    const UdpEndpoint radar_at = *radar->local_endpoint();

    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        for (std::uint8_t tid = 0; !stop; ++tid) {
            for (std::uint16_t frag = 0; frag < 3; ++frag)
                udp_send_to(*radar, fragment(tid, frag, 3, 100), transport_at);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<int> sent_ok{0};
    std::thread commander([&] {
        while (!stop) {
            if (transport->send_script_command("tgtset 1", radar_at)) ++sent_ok;
            transport->add_payload_handlers({{'M', extra}});
            transport->remove_payload_handlers({{'M', extra}});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread drain([&] {
        Bytes buffer(MAX_DATAGRAM_SIZE);
        while (!stop) udp_receive_from(*radar, buffer);
    });

    // The deadline bounds the wait, so a stalled transport ends in failed expectations and not in
    // a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both sides have been at work while the handlers changed under them.
    while ((delivered < 20 || sent_ok == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(delivered.load(), 20);

    std::thread closer([&] { transport->shutdown(); });
    closer.join();
    EXPECT_FALSE(transport->is_open());
    EXPECT_FALSE(transport->send_script_command("pause", radar_at));
    // Read after shutdown() has returned; from here on the count may not grow, although the
    // streamer is still sending.
    const int at_shutdown = delivered;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the radar goes on sending
    EXPECT_EQ(delivered.load(), at_shutdown);
    // The workers use locals of this test by reference, so they are joined before those locals go
    // out of scope.
    stop = true;
    streamer.join();
    commander.join();
    drain.join();

    EXPECT_TRUE(payload_intact.load());
    EXPECT_GT(sent_ok.load(), 0);
}

}  // namespace
}  // namespace rts
