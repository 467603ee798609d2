/*
 * Stress tests run the radar link's objects from several threads at once and then check that work
 * still got through. Helper threads loop until an atomic stop flag is raised, while the test
 * thread causes the disturbance or polls for a result. Each wait for progress has a steady-clock
 * deadline, so a stalled link ends in a failed expectation and not in endless polling. Helpers
 * capture locals by reference, so they are joined before those objects go out of scope. The router
 * test feeds datagrams in directly; the other two use UDP sockets on the loopback address.
 */
#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "core/sfp/sfp_header.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "utils/csv_logger.hpp"
#include "utils/event_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Joins a single-fragment RIS header and a status payload into one datagram. Only the even slots
// carry a target with flags 1, each with its own x (slot 2 gets 1002), so used and unused slots
// alternate.
std::vector<std::uint8_t> ris_datagram(std::uint32_t timetag) {
    SfpRisStatusPayload payload;
    payload.scenario.timetag = timetag;
    for (std::size_t slot = 0; slot < DSP_RIS_MAX_TGT; slot += 2) {
        payload.tgt[slot] = RisTarget{1, 0.5F, 1000.0F + static_cast<float>(slot), -200.0F, 3000.0F, {}};
    }
    auto datagram = make_single_fragment_header(SFP_FLOW_RIS, 0, SfpRisStatusPayload::size()).to_bytes();
    const auto bytes = payload.to_bytes();
    datagram.insert(datagram.end(), bytes.begin(), bytes.end());
    return datagram;
}

// The receive thread feeds the router while the GUI reads its views and switches the datagram files
// on and off, the controller swaps archives, listeners come and go and the worker is stopped and
// started again.
TEST(SfpLinkConcurrency, RouterServesEveryThreadAtOnce) {
    testing::TempDir temp;
    // Anything written to a relative path lands in the temporary folder until the old directory is
    // restored at the end.
    const auto saved_cwd = fs::current_path();
    fs::current_path(temp.path());
    DebugConfig::apply_overrides(Json{{"enable_performance_profiling", true}});
    {
        // The inner block ends the router's life before the CSV buffers are flushed, the directory
        // is restored and the global debug settings are reset.
        auto hub = std::make_shared<SimulationStateHub>();
        DebugPayloadRouter router(hub, (temp.path() / "persist").string());
        std::atomic<bool> stop{false};
        std::atomic<int> listened{0};

        std::thread receiver([&] {
            std::uint32_t tag = 0;
            while (!stop.load()) {
                // The tag grows before it is passed, so the datagrams carry 50, 100, 150 and so
                // on.
                router.update_raw_packet(ris_datagram(tag += 50), {"127.0.0.1", 60003});
                (*router.get_handlers().at(SFP_FLOW_JSON))(std::vector<std::uint8_t>{'{', '}'});
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // There is no sleep here, so reads and switches hit the router as often as possible. The
        // first pass turns persisting on, the next one off.
        std::thread gui([&] {
            bool persisting = false;
            while (!stop.load()) {
                (void)router.get_and_clear_latest_payloads();
                (void)router.get_history();
                (void)router.get_and_clear_raw_packet();
                (void)router.get_sync_result();
                (void)router.get_latency_stats();
                (void)hub->get_all_target_ids();
                router.set_history_size(5);
                router.set_persist(!persisting);
                persisting = !persisting;
            }
        });
        std::thread controller([&] {
            Scenario scenario("Concurrent");
            while (!stop.load()) {
                router.set_archive(std::make_shared<SimulationArchive>(scenario));
                // The listener can run on another thread while this one sleeps, hence the atomic
                // counter. It is registered for about 2 ms a round, so the worker keeps meeting a
                // changing list.
                const auto id = router.add_ris_target_listener([&](const auto&) { ++listened; });
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                (void)router.get_performance_samples();
                router.remove_ris_target_listener(id);
                router.set_archive(nullptr);
            }
        });

        // Each cycle ends with start_worker, so a worker is running when the wait below begins.
        for (int cycle = 0; cycle < 5; ++cycle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            router.shutdown();
            router.start_worker();
        }
        // Everyone keeps going until the restarted worker has served a listener and the hub.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((listened.load() == 0 || !hub->has_active_real_targets()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop = true;
        receiver.join();
        gui.join();
        controller.join();
        // EXPECT and not ASSERT: a failed ASSERT would return at once and skip restoring the
        // directory and the debug settings.
        EXPECT_GT(listened.load(), 0);
        EXPECT_TRUE(hub->has_active_real_targets());
        // By now the joined threads can neither feed packets nor switch persisting, so no new file
        // work comes from them during the wait.
        router.tap().wait_for_persisted_files();
    }
    flush_all_csv_buffers();
    fs::current_path(saved_cwd);
    DebugConfig::reset();
}

// The engine keeps sending while the GUI thread disconnects and connects again: a send either goes
// out or fails, never touches a transport that is gone.
TEST(SfpLinkConcurrency, SendsRaceConnectAndDisconnectSafely) {
    testing::UdpPeer radar;
    SFPCommunicator communicator;
    communicator.set_datagram_sink(std::make_shared<DebugPayloadRouter>(std::make_shared<SimulationStateHub>()));
    // The local port is picked once, so every reconnect needs the very port that the previous
    // connection held.
    const Json config{{"ip", "127.0.0.1"},
                      {"port", radar.endpoint().port},
                      {"local_port", testing::free_udp_port()},
                      {"use_json_protocol", false}};
    // Asserted before the engine thread exists: returning early with a joinable std::thread would
    // terminate the whole test program.
    ASSERT_TRUE(communicator.connect(config));
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread engine([&] {
        while (!stop.load()) {
            if (communicator.send_commands({"tgtset 1 * * * * *"})) ++sent;
            (void)communicator.send_sync_request(7);
        }
    });
    // A send that still holds the old transport keeps its socket, and so the port, a moment
    // longer; an operator pressing Connect again would simply retry.
    const auto reconnect = [&] {
        // A hundred attempts 5 ms apart give the old socket about half a second to go away.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (communicator.connect(config)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    int failed_reconnects = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        communicator.disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!reconnect()) ++failed_reconnects;
    }
    // The link is open again: the engine gets at least one send through, however late it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sent.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    // The engine is joined first, so the last disconnect has no send running against it.
    engine.join();
    communicator.disconnect();
    EXPECT_EQ(failed_reconnects, 0);
    EXPECT_GT(sent.load(), 0);
}

// The monitor's timers on their loop thread, the router's worker queueing replies and a radar that
// answers every SYNC request: a latency comes out and nothing races.
TEST(SfpLinkConcurrency, LatencyMonitorMeasuresARadarThatAnswers) {
    testing::UdpPeer radar;
    auto communicator = std::make_shared<SFPCommunicator>();
    const auto router = std::make_shared<DebugPayloadRouter>(std::make_shared<SimulationStateHub>());
    communicator->set_datagram_sink(router);
    const std::uint16_t local_port = testing::free_udp_port();
    ASSERT_TRUE(communicator->connect(Json{{"ip", "127.0.0.1"},
                                           {"port", radar.endpoint().port},
                                           {"local_port", local_port},
                                           {"use_json_protocol", false}}));
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        std::uint32_t timetag = 0;
        while (!stop.load()) {
            // The 50 ms timeout lets the thread look at the stop flag even when nothing arrives.
            auto request = radar.receive(std::chrono::milliseconds(50));
            // Datagrams of another size are skipped, so the fixed offset of 40 is applied to SYNC
            // requests only.
            if (!request || request->size() != SYNC_REQUEST_DATAGRAM_SIZE) continue;
            const auto body = SfpRisSyncPayload::from_bytes(std::span(*request).subspan(40));
            // The reply returns the request's cookie unchanged, with a timetag 1000 higher each
            // time. It is written over the body in place, so the bytes before offset 40 go back as
            // they came.
            SfpRisSyncPayload reply{1, body->cc_cookie, timetag += 1000, 0};
            const auto bytes = reply.to_bytes();
            std::copy(bytes.begin(), bytes.end(), request->begin() + 40);
            radar.send(*request, {"127.0.0.1", local_port});
        }
    });

    auto loop = std::make_shared<ThreadEventLoop>();
    double latency_s = 0.0;
    {
        LatencyMonitor monitor(loop, router, communicator, 20);
        // The monitor is started, read and stopped on the loop thread, where its timers run. The
        // plain double latency_s relies on run_sync returning only after its lambda has finished.
        loop->run_sync([&] { monitor.start(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (latency_s <= 0.0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            loop->run_sync([&] { latency_s = monitor.get_stable_latency_s(); });
        }
        // Stopped while the loop still runs, and destroyed at the end of this block, before the
        // loop itself is stopped.
        loop->run_sync([&] { monitor.stop(); });
    }
    loop->stop();
    stop = true;
    answering.join();
    communicator->disconnect();
    EXPECT_GT(latency_s, 0.0);
    EXPECT_LT(latency_s, 1.0);
}

}  // namespace
}  // namespace rts
