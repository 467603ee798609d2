// A running SFP link on loopback fed, from the radar's own address, with what a careless or hostile
// sender produces: random bytes on the radar's flows, every report twice, replays of old reports and
// reports with impossible values, among the radar's good reports. Only the good reports may reach
// the state hub and the run archive, each once.

#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "core/sfp/sfp_header.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "support/wait_until.hpp"
#include "utils/csv_logger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;

Bytes datagram_of(std::uint8_t flow, const Bytes& payload) {
    Bytes datagram = make_single_fragment_header(flow, 0, static_cast<std::uint16_t>(payload.size())).to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

constexpr int TARGET_ID = 2;

// The radar's report number `n`: target 2 at a position that tells which report it came from.
SfpRisStatusPayload good_report(std::uint32_t n) {
    SfpRisStatusPayload report;
    report.scenario.timetag = 1000 + 20 * n;
    report.scenario.latitude = 44.0F;
    report.scenario.longitude = 9.0F;
    report.scenario.vx = 150.0F;
    report.tgt[TARGET_ID] = RisTarget{1, 0.5F, 10000.0F + static_cast<float>(n), -2000.0F, 3000.0F, {}};
    return report;
}

class SfpHostileSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        DebugConfig::reset();
        saved_cwd_ = fs::current_path();
        fs::current_path(temp_.path());
        local_port_ = testing::free_udp_port();
        communicator_ = std::make_shared<SFPCommunicator>();
        communicator_->set_datagram_sink(router_);
        ASSERT_TRUE(communicator_->connect(Json{{"ip", "127.0.0.1"},
                                                {"port", radar_.endpoint().port},
                                                {"local_port", local_port_},
                                                {"use_json_protocol", false}}));
        const Scenario scenario("Hostile");
        archive_ = std::make_shared<SimulationArchive>(scenario);
        router_->set_archive(archive_);
    }
    void TearDown() override {
        router_->set_archive(nullptr);
        communicator_->disconnect();
        communicator_.reset();
        flush_all_csv_buffers();
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    // Sends a batch and waits until the router has judged every RIS datagram of it, so the
    // processing queue never overflows and every datagram is accounted for.
    void send_batch(const std::vector<Bytes>& batch, std::uint64_t ris_datagrams) {
        const auto before = router_->ris_screening_counts();
        const std::uint64_t expected = before.accepted + before.refused() + ris_datagrams;
        for (const auto& datagram : batch) ASSERT_TRUE(radar_.send(datagram, {"127.0.0.1", local_port_}));
        ASSERT_TRUE(testing::wait_until([&] {
            const auto counts = router_->ris_screening_counts();
            return counts.accepted + counts.refused() >= expected;
        })) << "the router did not judge the batch";
    }

    testing::TempDir temp_;
    fs::path saved_cwd_;
    testing::UdpPeer radar_;
    std::uint16_t local_port_ = 0;
    std::shared_ptr<SimulationStateHub> hub_ = std::make_shared<SimulationStateHub>();
    std::shared_ptr<DebugPayloadRouter> router_ = std::make_shared<DebugPayloadRouter>(hub_);
    std::shared_ptr<SFPCommunicator> communicator_;
    std::shared_ptr<SimulationArchive> archive_;
};

TEST_F(SfpHostileSenderTest, OnlyTheRadarsGoodReportsReachTheHubAndTheArchiveEachOnce) {
    std::mt19937 random(1234);
    const auto random_bytes = [&](std::size_t count) {
        Bytes bytes(count);
        for (auto& value : bytes) value = static_cast<std::uint8_t>(random());
        return bytes;
    };

    constexpr std::uint32_t GOOD_REPORTS = 60;
    for (std::uint32_t n = 0; n < GOOD_REPORTS; ++n) {
        const Bytes good = datagram_of(SFP_FLOW_RIS, good_report(n).to_bytes());
        std::vector<Bytes> batch = {good, good};  // a radar that sends every datagram twice
        // Random bytes behind a header that fits them, on both radar flows.
        batch.push_back(datagram_of(n % 2 == 0 ? SFP_FLOW_RIS : SFP_FLOW_RIS_ALT, random_bytes(1148)));
        // Random bytes with a random header, flow forced to 'R' (long enough to be looked at).
        Bytes noise = random_bytes(40 + random() % 1400);
        noise[6] = SFP_FLOW_RIS;
        batch.push_back(noise);
        std::uint64_t ris_datagrams = 4;
        if (n >= 10) {
            // A replay of an old report.
            batch.push_back(datagram_of(SFP_FLOW_RIS, good_report(n - 10).to_bytes()));
            // A report newer than the last, with a target beyond any radar's reach.
            SfpRisStatusPayload far = good_report(n);
            far.scenario.timetag += 5;
            far.tgt[9] = RisTarget{1, 0.0F, 2e22F, 0.0F, 0.0F, {}};
            batch.push_back(datagram_of(SFP_FLOW_RIS, far.to_bytes()));
            ris_datagrams += 2;
        }
        send_batch(batch, ris_datagrams);
    }

    const auto counts = router_->ris_screening_counts();
    EXPECT_EQ(counts.accepted, GOOD_REPORTS);
    EXPECT_EQ(counts.refused(), 3 * GOOD_REPORTS + 2 * (GOOD_REPORTS - 10));
    EXPECT_EQ(counts.stale, GOOD_REPORTS + (GOOD_REPORTS - 10));

    // The hub holds target 2 alone, once per good report, in the radar's order.
    EXPECT_EQ(hub_->get_all_target_ids(), std::vector<int>{TARGET_ID});
    const auto history = hub_->get_target_history(TARGET_ID);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->real.size(), GOOD_REPORTS);
    for (std::uint32_t n = 0; n < GOOD_REPORTS; ++n) {
        const double expected_x_ft = (10000.0 + n) * 3.28084;
        EXPECT_NEAR(history->real[n].x_ft, expected_x_ft, 1e-3) << n;
    }
    const auto ownship = hub_->get_ownship_state();
    EXPECT_NEAR(ownship["velocity_xy_fps"][0].get<double>(), 150.0 * 3.28084, 1e-3);

    // The archive took the same, nothing else.
    const auto recorded = archive_->recorded_data();
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(recorded[0].first, TARGET_ID);
    EXPECT_EQ(recorded[0].second.real.size(), GOOD_REPORTS);
    EXPECT_EQ(archive_->ownship_trajectory().size(), GOOD_REPORTS);
}

TEST_F(SfpHostileSenderTest, AReconnectTakesTheRestartedRadarsFirstReport) {
    send_batch({datagram_of(SFP_FLOW_RIS, good_report(500).to_bytes())}, 1);
    communicator_->disconnect();
    ASSERT_TRUE(communicator_->connect(Json{{"ip", "127.0.0.1"},
                                            {"port", radar_.endpoint().port},
                                            {"local_port", local_port_},
                                            {"use_json_protocol", false}}));
    // The radar restarted meanwhile: its time tags are small again.
    send_batch({datagram_of(SFP_FLOW_RIS, good_report(0).to_bytes()), datagram_of(SFP_FLOW_RIS, good_report(1).to_bytes())},
               2);
    const auto counts = router_->ris_screening_counts();
    EXPECT_EQ(counts.accepted, 3U);
    EXPECT_EQ(counts.refused(), 0U);
    EXPECT_EQ(hub_->get_target_history(TARGET_ID)->real.size(), 3U);
}

}  // namespace
}  // namespace rts
