// The SFP link end to end over loopback: the real communicator, transport and router on one side,
// the radar-emulator process on the other.
#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/latency_monitor.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "support/wait_until.hpp"
#include "support/waypoints.hpp"
#include "utils/csv_logger.hpp"
#include "utils/event_loop.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::ChildProcess;
using testing::fly_to;
using testing::straight;

// Targets 0..count-1 flying slowly away from well-separated start points.
std::shared_ptr<Scenario> scenario_of(int count) {
    auto scenario = std::make_shared<Scenario>("Loopback");
    for (int id = 0; id < count; ++id) {
        scenario->add_target(Target(
            id, {fly_to(8.0 + 2.0 * id, -60.0 + 15.0 * id, 10000.0 + 500.0 * id), straight(600.0, 300.0, 45.0 * id)}));
    }
    return scenario;
}

// A value of the emulator's summary ("  acks received: 12").
long summary_count(const std::string& summary, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(summary, match, std::regex("  " + name + ": (\\d+)"))) return -1;
    return std::stol(match[1]);
}

class SfpLinkIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        DebugConfig::reset();
        saved_cwd_ = fs::current_path();
        fs::current_path(temp_.path());
        local_port_ = testing::free_udp_port();
    }
    void TearDown() override {
        if (communicator_) communicator_->disconnect();
        communicator_.reset();
        if (emulator_) stop_emulator();
        flush_all_csv_buffers();
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    // Starts the emulator on a free loopback port, sending to this test's link port.
    void start_emulator(std::vector<std::string> options, const std::string& bind = "127.0.0.1") {
        std::vector<std::string> arguments = {"--bind",      bind,     "--port",
                                              "0",           "--peer", "127.0.0.1:" + std::to_string(local_port_),
                                              "--log-level", "WARNING"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        emulator_ = ChildProcess::start(RADAR_EMULATOR_BINARY, arguments);
        ASSERT_TRUE(emulator_);
        const auto line = emulator_->first_stdout_line(std::chrono::seconds(10));
        ASSERT_TRUE(line) << emulator_->stderr_text();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, std::regex(R"(radar-emulator listening on [0-9.]+:(\d+))")))
            << *line;
        emulator_port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    }

    // Stops it and returns its summary.
    std::string stop_emulator() {
        emulator_->send_signal(SIGTERM);
        const auto exit = emulator_->wait(std::chrono::seconds(10));
        EXPECT_TRUE(exit.exited && exit.code == 0) << emulator_->stderr_text();
        std::string summary = emulator_->stdout_text();
        emulator_.reset();
        return summary;
    }

    void connect(bool json, bool accept_any_sender = false) {
        communicator_ = std::make_shared<SFPCommunicator>();
        communicator_->set_datagram_sink(router_);
        ASSERT_TRUE(communicator_->connect(Json{{"ip", "127.0.0.1"},
                                                {"port", emulator_port_},
                                                {"local_port", local_port_},
                                                {"use_json_protocol", json},
                                                {"accept_any_sender", accept_any_sender}}));
    }

    bool hub_has_targets(int count) const {
        for (int id = 0; id < count; ++id) {
            const auto history = hub_->get_target_history(id);
            if (!history || history->real.empty()) return false;
        }
        return true;
    }

    testing::TempDir temp_;
    std::shared_ptr<SimulationStateHub> hub_ = std::make_shared<SimulationStateHub>();
    std::shared_ptr<DebugPayloadRouter> router_ = std::make_shared<DebugPayloadRouter>(hub_);
    std::shared_ptr<SFPCommunicator> communicator_;
    std::unique_ptr<ChildProcess> emulator_;
    std::uint16_t emulator_port_ = 0;
    std::uint16_t local_port_ = 0;

private:
    fs::path saved_cwd_;
};

TEST_F(SfpLinkIntegration, LegacyScenarioReachesHubAndArchiveAndTgtsetClearsIt) {
    start_emulator({});
    connect(false);
    const auto scenario = scenario_of(3);
    ASSERT_TRUE(communicator_->send_scenario(*scenario));
    auto archive = std::make_shared<SimulationArchive>(*scenario);
    router_->set_archive(archive);
    ASSERT_TRUE(testing::wait_until([&] { return hub_has_targets(3); }));

    // The radar reports each target where the scenario put it: same frame, same units.
    for (const auto& target : scenario->get_all_targets()) {
        const auto history = hub_->get_target_history(target->target_id);
        const auto& reported = history->real.back();
        // At 300 ft/s the target moves while reports travel; a few seconds of flight at most.
        EXPECT_NEAR(reported.x_ft, target->_pos_x_ft.load(), 2000.0) << target->target_id;
        EXPECT_NEAR(reported.y_ft, target->_pos_y_ft.load(), 2000.0) << target->target_id;
        EXPECT_NEAR(reported.z_ft, target->_pos_z_ft.load(), 10.0) << target->target_id;
    }
    ASSERT_TRUE(testing::wait_until([&] { return archive->recorded_data().size() == 3U; }));
    router_->set_archive(nullptr);
    EXPECT_FALSE(archive->ownship_trajectory().empty());

    ASSERT_TRUE(communicator_->send_commands({LEGACY_RESET_ALL_COMMAND}));
    EXPECT_TRUE(testing::wait_until([&] { return !hub_->has_active_real_targets(); }, std::chrono::seconds(5)));
}

TEST_F(SfpLinkIntegration, JsonScenarioOfEightTargetsArrivesAndTheGlobalResetClearsIt) {
    start_emulator({});
    connect(true);
    ASSERT_TRUE(communicator_->send_scenario(*scenario_of(8)));
    ASSERT_TRUE(testing::wait_until([&] { return hub_has_targets(8); }));
    ASSERT_TRUE(communicator_->send_commands({JSON_GLOBAL_RESET_COMMAND}));
    EXPECT_TRUE(testing::wait_until([&] { return !hub_->has_active_real_targets(); }, std::chrono::seconds(5)));
    const std::string summary = stop_emulator();
    EXPECT_EQ(summary_count(summary, "malformed commands"), 0);
    EXPECT_EQ(summary_count(summary, "unknown commands"), 0);
}

TEST_F(SfpLinkIntegration, LatencyMonitorMeasuresTheRadarsDelay) {
    start_emulator({"--delay-ms", "40"});
    connect(false);
    auto loop = std::make_shared<ThreadEventLoop>();
    double latency_s = 0.0;
    {
        LatencyMonitor monitor(loop, router_, communicator_, 50);
        loop->run_sync([&] { monitor.start(); });
        // Half the round trip settles near 20 ms once a few replies are in.
        testing::wait_until([&] {
            loop->run_sync([&] { latency_s = monitor.get_stable_latency_s(); });
            return latency_s > 0.0 && monitor.pending_requests() < 5;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        loop->run_sync([&] {
            latency_s = monitor.get_stable_latency_s();
            monitor.stop();
        });
    }
    loop->stop();
    EXPECT_GT(latency_s, 0.015);
    // Generous: a loaded machine adds its own scheduling delay to the round trip.
    EXPECT_LT(latency_s, 0.5);
}

TEST_F(SfpLinkIntegration, AcknowledgementRequestsAreAnswered) {
    start_emulator({"--ack-every", "3", "--rate-hz", "50"});
    connect(false);
    // Enough reports for some 50 acknowledgement requests, however slowly a loaded machine runs.
    ASSERT_TRUE(testing::wait_until([&] { return hub_->real_packets_since(0.0) >= 150; }, std::chrono::seconds(30)));
    const std::string summary = stop_emulator();
    const long requested = summary_count(summary, "acks requested");
    const long received = summary_count(summary, "acks received");
    EXPECT_GT(requested, 10) << summary;
    // The last requests may still be under way when the emulator stops.
    EXPECT_GE(received, requested * 9 / 10) << summary;
    EXPECT_LE(received, requested) << summary;
}

TEST_F(SfpLinkIntegration, FragmentedImagesAreReassembledIntoTheirViews) {
    start_emulator({"--image-every-s", "0.1", "--json-status-hz", "10", "--binary-every-s", "0.2"});
    connect(false);
    std::map<std::string, std::vector<std::uint8_t>> views;
    ASSERT_TRUE(testing::wait_until([&] {
        for (auto& [name, bytes] : router_->get_and_clear_latest_payloads()) views[name] = bytes;
        return views.contains("MFD") && views.contains("SAR") && views.contains("JSON") && views.contains("BIN");
    })) << "views seen: "
        << views.size();
    // A picture spans several 1 kB fragments.
    EXPECT_GT(views["MFD"].size(), 4096U);
    EXPECT_EQ(views["MFD"].size(), views["SAR"].size());
    // The JSON status carries the antenna azimuth.
    EXPECT_TRUE(hub_->get_antenna_azimuth().azimuth_deg.has_value());
}

TEST_F(SfpLinkIntegration, LossDuplicationAndReorderingKeepTheLinkWorking) {
    start_emulator({"--loss", "0.1", "--duplicate", "0.1", "--reorder", "0.1", "--jitter-ms", "5", "--seed", "7",
                    "--rate-hz", "50"});
    connect(true);
    const auto scenario = scenario_of(4);
    ASSERT_TRUE(communicator_->send_scenario(*scenario));
    ASSERT_TRUE(testing::wait_until([&] { return hub_has_targets(4); }));
    // Some 90 reports sent, several of each impairment; the copies and the late ones are refused,
    // the rest keep coming however slowly a loaded machine runs.
    EXPECT_TRUE(testing::wait_until([&] { return hub_->real_packets_since(0.0) >= 60; }, std::chrono::seconds(30)));
    const auto screened = router_->ris_screening_counts();
    EXPECT_GT(screened.stale, 0U);
    EXPECT_EQ(screened.implausible + screened.inconsistent_size + screened.too_short, 0U);
    auto loop = std::make_shared<ThreadEventLoop>();
    double latency_s = 0.0;
    {
        LatencyMonitor monitor(loop, router_, communicator_, 50);
        loop->run_sync([&] { monitor.start(); });
        testing::wait_until([&] {
            loop->run_sync([&] { latency_s = monitor.get_stable_latency_s(); });
            return latency_s > 0.0;
        });
        loop->run_sync([&] { monitor.stop(); });
    }
    loop->stop();
    EXPECT_GT(latency_s, 0.0);
    // The reset is a command, not a report: it is never lost (only what the radar sends is).
    ASSERT_TRUE(communicator_->send_commands({JSON_GLOBAL_RESET_COMMAND}));
    EXPECT_TRUE(testing::wait_until([&] { return !hub_->has_active_real_targets(); }, std::chrono::seconds(5)));
    const std::string summary = stop_emulator();
    EXPECT_GT(summary_count(summary, "dropped"), 0) << summary;
    EXPECT_GT(summary_count(summary, "duplicated"), 0) << summary;
    EXPECT_GT(summary_count(summary, "reordered"), 0) << summary;
}

TEST_F(SfpLinkIntegration, ATimeTagWrapKeepsTheClockModelContinuous) {
    // 1 kHz ticks, 1.5 s before the wrap; 100 reports a second refit the model every second.
    start_emulator({"--rate-hz", "100", "--timetag-start", std::to_string(4294967296LL - 1500)});
    connect(false);
    const auto router = router_;
    ASSERT_TRUE(testing::wait_until([&] { return hub_->get_packet_rate(1.0) > 50.0; }));
    Scenario scenario("Wrap");
    auto archive = std::make_shared<SimulationArchive>(scenario);
    router->set_archive(archive);
    // 3.5 s of the radar's reports from here: fits on both sides of the wrap and one that spans
    // it. Every report past the wrap is newer than the ones before it, or none would come.
    const std::size_t before = hub_->real_packets_since(0.0);
    ASSERT_TRUE(testing::wait_until([&] { return hub_->real_packets_since(0.0) >= before + 350; }, std::chrono::seconds(30)));
    router->set_archive(nullptr);
    flush_all_csv_buffers();

    const std::string rows = testing::read_file(temp_.path() / "Temp" / archive->temp_latency_filename());
    std::vector<double> latencies_ms;
    const std::regex row(R"(([0-9.]+),([0-9.e+-]+)\r\n)");
    for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it) {
        latencies_ms.push_back(std::stod((*it)[2]));
    }
    ASSERT_GT(latencies_ms.size(), 20U) << rows.substr(0, 200);
    // A model broken by the wrap would be off by the counter's period, 2^32 ms; a loaded machine
    // only by its scheduling delays.
    for (const double latency_ms : latencies_ms) EXPECT_LT(latency_ms, 1000.0);
    EXPECT_LT(router->get_estimated_latency_s(), 1.0);
}

TEST_F(SfpLinkIntegration, DatagramsFromAnotherHostAreDroppedUnlessAllowed) {
    // 127.0.0.2 is a loopback address too, but not the radar's.
    start_emulator({"--rate-hz", "50"}, "127.0.0.2");
    connect(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(router_->get_history().empty());
    EXPECT_EQ(hub_->get_packet_rate(1.0), 0.0);
    communicator_->disconnect();

    connect(false, true);
    EXPECT_TRUE(testing::wait_until([&] { return !router_->get_history().empty(); }));
    EXPECT_TRUE(testing::wait_until([&] { return hub_->get_packet_rate(1.0) > 10.0; }));
}

}  // namespace
}  // namespace rts
