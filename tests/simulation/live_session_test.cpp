/*
 * Drives a LiveSession from its settings to a running engine or an open link and checks what it
 * passes on. The fixture gives it a manual event loop, so timers and posted work run only when a
 * test calls run_due or advance; work finished elsewhere is awaited with wait_until. Two tests put
 * a recording link behind the session's factory, and the last uses the real factory with a UDP
 * socket in the radar's role. Where links are built, the settings come first, then
 * initialize_links, then the start or the connection.
 */
#include "simulation/live_session.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/engine/simulation_engine.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "core/sfp/sfp_header.hpp"
#include "simulation/simulation_controller.hpp"
#include "support/recording_host.hpp"
#include "support/recording_link.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "support/wait_until.hpp"
#include "support/waypoints.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The offset lives in the sfp block even though the link is serial. A null argument leaves the key
// out, which gives the case of a missing setting.
Json serial_target(const Json& prediction_offset_ms) {
    Json sfp = Json::object();
    if (!prediction_offset_ms.is_null()) sfp["prediction_offset_ms"] = prediction_offset_ms;
    return Json{{"target", {{"type", "serial"}, {"serial", {{"port", "/dev/null"}}}, {"sfp", sfp}}}};
}

class LiveSessionTest : public ::testing::Test {
protected:
    // Relative paths used during a test resolve inside the temp folder, not in the folder the
    // tests were started from.
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        fs::current_path(temp_.path());
    }
    // The session goes first, while its working folder is still current. The folder is then left
    // before temp_ is destroyed, which happens after TearDown.
    void TearDown() override {
        session_.reset();
        fs::current_path(saved_cwd_);
    }

    // The returned reference holds only until the next call, which replaces the session.
    LiveSession& make_session(LinkFactory factory) {
        LiveSessionOptions options;
        options.loop = loop_;
        options.link_factory = std::move(factory);
        options.lru_optional = true;
        options.persist_folder = (temp_.path() / "persist").string();
        // The new session is built before the assignment destroys the old one, so for a moment
        // both exist on the same loop.
        session_ = std::make_unique<LiveSession>(std::move(options), logger_);
        return *session_;
    }

    // The factory ignores its argument and returns this same link for every request; the lambda's
    // copy shares ownership of it.
    LiveSession& session_over(std::shared_ptr<CommunicatorInterface> link) {
        return make_session([link](const std::string&) { return link; });
    }

    testing::TempDir temp_;
    fs::path saved_cwd_;
    logging::Logger& logger_ = logging::get_logger("target_simulator.test.live_session");
    std::shared_ptr<ManualEventLoop> loop_ = std::make_shared<ManualEventLoop>();
    std::unique_ptr<LiveSession> session_;
};

// Measured latency plus the configured offset, within 0..1 s; nothing at all when turned off. A
// serial link measures no latency, so the offset alone shows the rule.
TEST_F(LiveSessionTest, PredictionHorizonIsTheOffsetWithinZeroToOneSecond) {
    struct Case {
        Json offset_ms;
        bool enabled;
        double horizon_s;
    };
    // 1500 ms is 1.5 s and is cut to 1.0; -100 ms is raised to 0.0; text counts as no offset; and
    // 250 ms gives 0.0 once prediction is off.
    const Case cases[] = {
        {nullptr, true, 0.0}, {250, true, 0.25}, {1500, true, 1.0}, {-100, true, 0.0},
        {"fast", true, 0.0},  {250, false, 0.0},
    };
    for (const auto& c : cases) {
        // A new session for each row, so no setting carries over. The horizon can be read without
        // building links or starting a run.
        auto& session = session_over(std::make_shared<testing::RecordingLink>());
        session.set_connection_config(serial_target(c.offset_ms));
        session.set_prediction_enabled(c.enabled);
        EXPECT_DOUBLE_EQ(session.prediction_horizon_s(), c.horizon_s)
            << "offset " << c.offset_ms.dump() << (c.enabled ? "" : ", prediction off");
    }
}

// The window and the command line read the same rule: the session gives the engine its horizon
// when the run starts and again once a period, without the host doing anything.
TEST_F(LiveSessionTest, TheRunningEngineGetsTheHorizonEveryPeriod) {
    const auto link = std::make_shared<testing::RecordingLink>();
    auto& session = session_over(link);
    session.set_connection_config(serial_target(400));
    session.initialize_links();
    ASSERT_EQ(session.target_link(), link);
    // Without a monitor no latency is added, so 400 ms must reach the engine as exactly 0.4 s.
    EXPECT_EQ(session.latency_monitor(), nullptr);

    testing::RecordingHost host;
    host.scenario_ = std::make_shared<Scenario>("Horizon");
    host.scenario_->add_target(Target(1, {testing::fly_to(10.0, 0.0, 10000.0), testing::straight(600.0, 300.0, 90.0)}));
    // Set before the start, because the wait below ends when the flag is cleared; left false, it
    // would end at once.
    host.state._start_in_progress_main = true;
    session.controller().start_simulation(host);
    ASSERT_TRUE(testing::wait_until([&] {
        // Nothing else runs this loop: without the call, steps of the start that are posted to it
        // would never execute.
        loop_->run_due();
        return !host.state._start_in_progress_main;
    })) << "the start did not finish";
    // The cleared flag says only that the start ended, not that it succeeded. The dialogs shown to
    // the host are printed as the likely reason.
    ASSERT_TRUE(host.state.is_simulation_running) << ::testing::PrintToString(host.dialogs);
    const auto engine = host.state.simulation_engine;
    // From the first update on, not only after the first period.
    EXPECT_DOUBLE_EQ(engine->prediction_horizon_s(), 0.4);

    session.set_connection_config(serial_target(150));
    // Moves the manual clock by exactly one period, so the new 150 ms offset reaches the running
    // engine without a real wait.
    loop_->advance(LiveSession::HORIZON_PERIOD_MS);
    EXPECT_DOUBLE_EQ(engine->prediction_horizon_s(), 0.15);
    session.set_prediction_enabled(false);
    loop_->advance(LiveSession::HORIZON_PERIOD_MS);
    // Turning prediction off has to overwrite the engine's last value with zero; merely ceasing to
    // update it would leave 0.15.
    EXPECT_DOUBLE_EQ(engine->prediction_horizon_s(), 0.0);

    session.controller().stop_simulation(host);
    // The archive save outlasts the stop, so the loop is run until it is done. Only then is the
    // host detached, before this local object goes out of scope.
    ASSERT_TRUE(testing::wait_until([&] {
        loop_->run_due();
        return !session.controller().archive_save_in_progress();
    }));
    session.controller().detach_host(host);
}

// The session wires the SFP target link's datagrams to its own router: a report the radar sends
// reaches the session's hub, and the link itself knows nothing of the hub.
TEST_F(LiveSessionTest, TheSfpTargetLinkFeedsTheSessionsHub) {
    testing::UdpPeer radar;
    const std::uint16_t local_port = testing::free_udp_port();
    // The real factory, so the settings below produce an actual SFP communicator and not a
    // recording link.
    auto& session = make_session(make_link);
    session.set_connection_config(Json{{"target",
                                        {{"type", "sfp"},
                                         {"sfp",
                                          {{"ip", "127.0.0.1"},
                                           {"port", radar.endpoint().port},
                                           {"local_port", local_port}}}}}});
    session.initialize_links();
    const auto sfp = std::dynamic_pointer_cast<SFPCommunicator>(session.target_link());
    ASSERT_TRUE(sfp);
    EXPECT_EQ(sfp->datagram_sink(), session.router());
    // The SFP link gets a latency monitor, where the serial link above had none.
    EXPECT_NE(session.latency_monitor(), nullptr);
    // The local port must be open before the radar sends: UDP does not repeat a datagram that
    // arrives at a closed port.
    ASSERT_TRUE(session.connect_target());

    SfpRisStatusPayload status;
    // The target's id is its slot in the array: slot 3 must appear in the hub as target 3.
    status.tgt[3] = RisTarget{1, 0.0F, 1000.0F, 0.0F, 100.0F, {}};
    // The header announces the payload's size, and the payload follows it directly, so the whole
    // report fits in one datagram.
    auto datagram = make_single_fragment_header(SFP_FLOW_RIS, 0, SfpRisStatusPayload::size()).to_bytes();
    const auto payload = status.to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    ASSERT_TRUE(radar.send(datagram, {"127.0.0.1", local_port}));
    EXPECT_TRUE(testing::wait_until([&] { return session.hub()->has_active_real_targets(); }));
    // The slots left at their defaults must not create targets.
    EXPECT_EQ(session.hub()->get_all_target_ids(), std::vector<int>{3});
    EXPECT_EQ(session.router()->get_history().size(), 1U);

    session.shutdown();
    // The pointer taken earlier keeps the communicator alive, so its state can still be read after
    // the shutdown.
    EXPECT_FALSE(sfp->is_open());
    EXPECT_FALSE(session.router()->is_worker_running());
}

}  // namespace
}  // namespace rts
