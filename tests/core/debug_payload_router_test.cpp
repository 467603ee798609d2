/*
 * Drives a payload router with hand-built SFP datagrams and checks what comes out at its ends: the
 * state hub, the archive, listeners, latest views, history, sync results and log. Datagrams enter
 * in two ways. The fixture's process() handles one synchronously with a chosen reception time,
 * while update_raw_packet() records it and, for the RIS flows, queues it for the worker thread.
 * Tests that fill the queue or count calls stop the worker first so that nothing is consumed
 * behind their back. Status reports must carry a rising time tag to be accepted, which is why
 * repeated sends raise it.
 */
#include "core/sfp/debug_payload_router.hpp"

#include "analysis/geo_position.hpp"
#include "analysis/simulation_archive.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/ris_real_target.hpp"
#include "core/sfp/sfp_header.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "utils/csv_logger.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::LogCapture;
using testing::TempDir;

// The header announces the payload size in 16 bits, so a payload has to stay below 65536 bytes for
// the announced size to match. The default transaction id of 0 suits tests that do not tell
// datagrams apart.
std::vector<std::uint8_t> datagram_of(std::uint8_t flow, const std::vector<std::uint8_t>& payload,
                                      std::uint8_t tid = 0) {
    std::vector<std::uint8_t> datagram =
        make_single_fragment_header(flow, tid, static_cast<std::uint16_t>(payload.size())).to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

std::vector<std::uint8_t> ris_datagram(const SfpRisStatusPayload& payload, std::uint8_t flow = SFP_FLOW_RIS) {
    return datagram_of(flow, payload.to_bytes());
}

// Reuses the request's leading 40 bytes and overwrites the body behind them. The fixed flags 7 and
// period 25 are what the sync test expects to read back.
std::vector<std::uint8_t> sync_reply_datagram(std::uint32_t cookie, std::uint32_t timetag) {
    std::vector<std::uint8_t> request = build_sync_request(cookie);
    // Same layout as a request; the radar fills in its time tag and period.
    SfpRisSyncPayload body{7, cookie, timetag, 25};
    const auto bytes = body.to_bytes();
    // std::copy does not grow the vector, so the request must already be long enough to hold the
    // body from byte 40 on.
    std::copy(bytes.begin(), bytes.end(), request.begin() + 40);
    return request;
}

class DebugPayloadRouterTest : public ::testing::Test {
protected:
    // The working directory moves into the temporary directory because the CSV output goes to a
    // relative "Temp" folder, which the latency test reads back from there.
    void SetUp() override {
        DebugConfig::reset();
        saved_cwd_ = fs::current_path();
        fs::current_path(temp_.path());
    }
    // The order matters: the router goes first so its worker can produce no more rows, then
    // buffered CSV rows are written while the working directory is still the temporary one. The
    // old directory is restored before temp_ is destroyed, so the process is not left inside a
    // removed folder.
    void TearDown() override {
        router_.reset();
        flush_all_csv_buffers();
        fs::current_path(saved_cwd_);
        DebugConfig::reset();
    }

    // With with_hub false, hub_ stays null and the router is built without one. The returned
    // reference is valid until the next call or TearDown, since the fixture owns the router.
    DebugPayloadRouter& make_router(bool with_hub = true) {
        if (with_hub) hub_ = std::make_shared<SimulationStateHub>();
        router_ = std::make_unique<DebugPayloadRouter>(hub_, (temp_.path() / "persist").string());
        return *router_;
    }

    // Processes on the test's thread; the worker is stopped so it cannot take items meanwhile.
    void process(const std::vector<std::uint8_t>& datagram, double reception_time_s = 100.0) {
        // Needs make_router() first, because router_ is null until then.
        router_->process_for_testing(datagram, reception_time_s);
    }

    // Members are destroyed in reverse order, so the directory outlives the hub and the router
    // that use it.
    TempDir temp_;
    std::shared_ptr<SimulationStateHub> hub_;
    std::unique_ptr<DebugPayloadRouter> router_;

private:
    fs::path saved_cwd_;
};

// Slot index becomes target id. One report fills slots 2 and 7 and leaves the other slots at their
// defaults, including slot 4, which is given a history beforehand so that its clearing can be
// seen.
TEST_F(DebugPayloadRouterTest, ActiveSlotsBecomeRealTargetsAndEmptySlotsClearTheirHistory) {
    auto& router = make_router();
    hub_->add_real_state(4, 1.0, {1.0, 2.0, 3.0});
    std::vector<RealTargetRecord> seen;
    router.add_ris_target_listener([&](const std::vector<RealTargetRecord>& records) { seen = records; });

    SfpRisStatusPayload payload;
    // The fields are flags, heading, then x, y and z in metres. 304.8 m is 1000 ft, and equal x
    // and y magnitudes give a 45 degree azimuth and a range of 1852 times the square root of 2
    // metres, about 1.414 nm.
    payload.tgt[2] = RisTarget{1, 0.0F, 1852.0F, -1852.0F, 304.8F, {}};
    payload.tgt[7] = RisTarget{0x80, 0.0F, 0.0F, 0.0F, 0.0F, {}};  // any non-zero flag counts
    process(ris_datagram(payload), 50.0);

    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].target_id, 2);
    EXPECT_NEAR(seen[0]._pos_x_ft, 1852.0 * M_TO_FT, 1e-6);
    EXPECT_NEAR(seen[0]._pos_y_ft, -1852.0 * M_TO_FT, 1e-6);
    EXPECT_NEAR(seen[0].current_altitude_ft, 1000.0, 1e-3);
    EXPECT_NEAR(seen[0].current_range_nm, std::sqrt(2.0) * 1852.0 * M_TO_FT / 6076.12, 1e-9);
    // y negative is East; azimuths grow toward West.
    EXPECT_NEAR(seen[0].current_azimuth_deg, -45.0, 1e-9);
    EXPECT_EQ(seen[1].target_id, 7);
    // A target exactly at the origin is still a target: it gets range 0 and, as checked below, a
    // history entry.
    EXPECT_EQ(seen[1].current_range_nm, 0.0);

    const auto history = hub_->get_target_history(2);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->real.size(), 1U);
    EXPECT_EQ(history->real[0].timestamp, 50.0);
    EXPECT_TRUE(hub_->get_target_history(7).has_value());
    const auto cleared = hub_->get_target_history(4);
    // Both outcomes count as cleared: the hub may have dropped the entry or kept it with no real
    // states.
    EXPECT_TRUE(!cleared || cleared->real.empty());
}

// The unit is inferred from the magnitude, and the result is wrapped into one turn from 0 to 360.
// A raw 7.0 still counts as radians: 401.07 degrees, wrapped to 41.07. A raw 7.5 is taken as
// degrees and stays 7.5, while -7.5 becomes 352.5.
TEST(ReportedHeading, RadiansUpToSevenDegreesAbove) {
    struct Case {
        double raw;
        double expected_deg;
    };
    const Case cases[] = {
        {1.5708, 90.0}, {270.0, 270.0}, {-1.5708, 270.0}, {7.5, 7.5}, {7.0, 401.07 - 360.0}, {-7.5, 352.5}, {0.0, 0.0},
    };
    for (const auto& c : cases) {
        // The 0.01 tolerance absorbs the rounding of inputs such as 1.5708, which is not exactly a
        // quarter turn.
        EXPECT_NEAR(reported_heading_deg(c.raw), c.expected_deg, 0.01) << c.raw;
    }
}

// The hub holds two forms of a slot's heading: the converted one, where -1.5708 rad becomes -90
// and then 270 degrees, and the number exactly as the report carried it.
TEST_F(DebugPayloadRouterTest, SlotHeadingReachesTheHubWithItsRawValue) {
    auto& router = make_router();
    (void)router;
    SfpRisStatusPayload payload;
    payload.tgt[1] = RisTarget{1, -1.5708F, 100.0F, 0.0F, 0.0F, {}};
    process(ris_datagram(payload));
    ASSERT_TRUE(hub_->get_real_heading(1));
    EXPECT_NEAR(*hub_->get_real_heading(1), 270.0, 0.01);
    EXPECT_NEAR(*hub_->get_raw_heading(1), -1.5708, 1e-6);
}

// The position is computed from the difference between the reported coordinates and the simulation
// origin, then added to the origin's own position_xy_ft. A non-zero offset of 10 and 20 ft shows
// that this last addition takes place.
TEST_F(DebugPayloadRouterTest, OwnshipIsPlacedFromTheOriginAlongTheGeodesic) {
    auto& router = make_router();
    (void)router;
    const double origin_lat = 44.0;
    const double origin_lon = 9.0;
    hub_->set_simulation_origin(
        Json{{"latitude", origin_lat}, {"longitude", origin_lon}, {"position_xy_ft", {10.0, 20.0}}});
    // The point lies 3000 m along x and 4000 m to the east. East is negative y, so the expected
    // position is about 9852.5 ft in x and 20 - 13123.4 = -13103.4 ft in y.
    const GeoPoint there = offset_position(origin_lat, origin_lon, 3000.0, 4000.0);

    SfpRisStatusPayload payload;
    payload.scenario.latitude = static_cast<float>(there.latitude_deg);
    payload.scenario.longitude = static_cast<float>(there.longitude_deg);
    payload.scenario.true_heading = -1.5707964F;
    payload.scenario.baro_altitude = 1000.0F;
    payload.scenario.vx = 100.0F;
    payload.scenario.vy = -50.0F;
    process(ris_datagram(payload), 12.5);

    const Json state = hub_->get_ownship_state();
    // A single-precision latitude carries about half a metre at this latitude.
    const double tolerance_ft = 1.0 * M_TO_FT;
    EXPECT_NEAR(state["position_xy_ft"][0].get<double>(), 10.0 + 3000.0 * M_TO_FT, tolerance_ft);
    EXPECT_NEAR(state["position_xy_ft"][1].get<double>(), 20.0 - 4000.0 * M_TO_FT, tolerance_ft);
    // The hub keeps the router's heading as the raw value.
    EXPECT_NEAR(state["heading_deg_raw"].get<double>(), 270.0, 1e-4);
    EXPECT_NEAR(state["altitude_ft"].get<double>(), 3280.84, 1e-6);
    // Velocities are converted from m/s to ft/s and keep their sign: 100 becomes 328.084 and -50
    // becomes -164.042.
    EXPECT_NEAR(state["velocity_xy_fps"][0].get<double>(), 328.084, 1e-6);
    EXPECT_NEAR(state["velocity_xy_fps"][1].get<double>(), -164.042, 1e-6);
    EXPECT_EQ(state["timestamp"].get<double>(), 12.5);
    // Exact equality holds because widening a float to double loses nothing. Comparing with
    // there.latitude_deg instead would see the rounding to single precision.
    EXPECT_EQ(state["latitude"].get<double>(), static_cast<double>(payload.scenario.latitude));
}

// Two fallbacks are checked: with no origin set the ownship sits at 0, 0, and with an origin that
// lacks a longitude it sits at that origin's position_xy_ft. The reported coordinates are not
// turned into an offset in either case.
TEST_F(DebugPayloadRouterTest, OwnshipStaysAtTheOriginWithoutAGeographicOrigin) {
    auto& router = make_router();
    (void)router;
    SfpRisStatusPayload payload;
    payload.scenario.latitude = 45.0F;
    payload.scenario.longitude = 7.0F;
    process(ris_datagram(payload));
    EXPECT_EQ(hub_->get_ownship_state()["position_xy_ft"], Json::array({0.0, 0.0}));

    hub_->set_simulation_origin(Json{{"latitude", 44.0}, {"position_xy_ft", {5.0, -5.0}}});
    // A second report with the same time tag would be refused as stale, and the position would
    // still be the one from the first report.
    payload.scenario.timetag += 1;
    process(ris_datagram(payload));
    EXPECT_EQ(hub_->get_ownship_state()["position_xy_ft"], Json::array({5.0, -5.0}));
}

// A payload that cannot be parsed is logged and leaves the hub untouched, yet post-processing
// listeners run for it because they take raw bytes and do not depend on parsing.
TEST_F(DebugPayloadRouterTest, ShortRisPayloadChangesNothingButStillReachesPostProcessing) {
    auto& router = make_router();
    std::size_t post_processed = 0;
    router.add_post_processing_listener([&](std::span<const std::uint8_t>) { ++post_processed; });
    LogCapture logs;
    process(datagram_of(SFP_FLOW_RIS, std::vector<std::uint8_t>(200, 1)));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to parse SfpRisStatusPayload from buffer (len=200)"));
    EXPECT_EQ(post_processed, 1U);
    EXPECT_TRUE(hub_->get_all_target_ids().empty());
    // An empty optional means no azimuth was ever set, which a check against 0 could not tell from
    // a real zero.
    EXPECT_FALSE(hub_->get_antenna_azimuth().azimuth_deg.has_value());

    // Shorter than a tag: nothing is dispatched at all, the listeners still run.
    process(datagram_of(SFP_FLOW_RIS, {1, 2, 3}));
    EXPECT_EQ(post_processed, 2U);
}

// A reply travels from the datagram to a queue that get_sync_result() empties one entry at a time,
// so the second read after a single reply finds nothing.
TEST_F(DebugPayloadRouterTest, SyncRepliesAreQueuedAndDoNotFeedTheClockModel) {
    auto& router = make_router();
    EXPECT_FALSE(router.get_sync_result());
    // The cookie is the largest 32-bit value, which would come back changed if it passed through a
    // signed or narrower type.
    process(sync_reply_datagram(4294967295U, 123456), 77.25);
    const auto result = router.get_sync_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->cookie, 4294967295U);
    EXPECT_EQ(result->server_timetag, 123456U);
    // The reception time is the one handed to process(), not a clock read during parsing.
    EXPECT_EQ(result->reception_timestamp, 77.25);
    EXPECT_EQ(result->flags, 7U);
    EXPECT_EQ(result->tx_period_ms, 25);
    EXPECT_FALSE(router.get_sync_result());
    // A reply too short for its body is ignored.
    auto truncated = sync_reply_datagram(1, 2);
    // Four bytes are missing from the end of the body, so the reply can be recognised but not
    // completely read.
    truncated.resize(truncated.size() - 4);
    process(truncated);
    EXPECT_FALSE(router.get_sync_result());
    EXPECT_TRUE(hub_->get_all_target_ids().empty());
}

// Runs the queue through its life: normal processing, filling while stopped, overflow, and
// draining after a restart.
TEST_F(DebugPayloadRouterTest, WorkerProcessesQueuedDatagramsAndARestartKeepsThem) {
    auto& router = make_router();
    EXPECT_TRUE(router.is_worker_running());
    router.update_raw_packet(sync_reply_datagram(1, 10), {"127.0.0.1", 60003});
    ASSERT_TRUE(testing::wait_until([&] { return router.get_sync_result().has_value(); }));

    router.shutdown();
    EXPECT_FALSE(router.is_worker_running());
    LogCapture logs;
    // With the worker stopped nothing leaves the queue, so exactly its capacity fits without an
    // error and the next datagram is the first to be dropped.
    for (std::uint32_t cookie = 0; cookie < ROUTER_PROCESSING_QUEUE_CAPACITY; ++cookie) {
        router.update_raw_packet(sync_reply_datagram(cookie, 10), {"127.0.0.1", 60003});
    }
    EXPECT_FALSE(logs.contains(logging::Level::ERROR, "Payload processing queue is full!"));
    // The newcomer is dropped, not the oldest entry: the cookies read back below run from 0
    // without a gap, and 999 is not among them.
    router.update_raw_packet(sync_reply_datagram(999, 10), {"127.0.0.1", 60003});
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Payload processing queue is full! A RIS packet was dropped."));

    router.start_worker();
    EXPECT_TRUE(router.is_worker_running());
    std::vector<std::uint32_t> cookies;
    // Reading a result removes it, so the cookies are gathered across polls. A single poll may
    // find none, some or the whole set.
    ASSERT_TRUE(testing::wait_until([&] {
        while (auto result = router.get_sync_result()) cookies.push_back(result->cookie);
        return cookies.size() >= ROUTER_PROCESSING_QUEUE_CAPACITY;
    }));
    ASSERT_EQ(cookies.size(), ROUTER_PROCESSING_QUEUE_CAPACITY);
    // Cookie i at position i shows that the restarted worker took the datagrams in arrival order.
    for (std::uint32_t i = 0; i < cookies.size(); ++i) EXPECT_EQ(cookies[i], i);
}

TEST_F(DebugPayloadRouterTest, AWorkerStoppedInTheMiddleOfAnItemLeavesTheWholeQueueToTheNextOne) {
    auto& router = make_router();
    // The worker is held inside its item while the shutdown begins, so it sees the stop request
    // when it comes back, not an item in the queue.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    // Post-processing listeners run on the worker as part of an item, so blocking here keeps the
    // worker busy for as long as the test needs. Once released is true, later items pass straight
    // through.
    router.add_post_processing_listener([&](std::span<const std::uint8_t>) {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    LogCapture logs;
    router.update_raw_packet(sync_reply_datagram(1, 10), {"127.0.0.1", 60003});
    {
        // The wait releases the mutex, which the listener needs before it can set inside. The
        // predicate also covers the case where the listener got there first.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    // Shutdown gets its own thread because the worker cannot finish until this thread sets
    // released. Called directly, it would be waiting for something that comes after it.
    std::thread stopper([&] { router.shutdown(); });
    // The log line is the sign that the shutdown has begun. Releasing the listener earlier could
    // let the worker finish its item and go back to waiting on the queue, which is not the case
    // under test.
    ASSERT_TRUE(testing::wait_until([&] { return logs.contains(logging::Level::INFO, "Shutting down payload router"); }));
    {
        // The flag changes under the mutex so the listener cannot miss the wake-up between testing
        // its predicate and going to sleep.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_FALSE(logs.contains(logging::Level::WARNING, "did not shut down cleanly"));
    ASSERT_FALSE(router.is_worker_running());
    // The item in progress was completed, not abandoned. Reading its result also empties the
    // result queue, so the cookies collected later start at 100.
    ASSERT_TRUE(router.get_sync_result().has_value());

    // The full capacity has to fit. Anything left behind in the queue by the shutdown would take
    // up a slot, and the last of these datagrams would be dropped with the error checked below.
    for (std::uint32_t cookie = 100; cookie < 100 + ROUTER_PROCESSING_QUEUE_CAPACITY; ++cookie) {
        router.update_raw_packet(sync_reply_datagram(cookie, 10), {"127.0.0.1", 60003});
    }
    EXPECT_FALSE(logs.contains(logging::Level::ERROR, "Payload processing queue is full!"));
    router.start_worker();
    std::vector<std::uint32_t> cookies;
    ASSERT_TRUE(testing::wait_until([&] {
        while (auto result = router.get_sync_result()) cookies.push_back(result->cookie);
        return cookies.size() >= ROUTER_PROCESSING_QUEUE_CAPACITY;
    }));
    ASSERT_EQ(cookies.size(), ROUTER_PROCESSING_QUEUE_CAPACITY);
    EXPECT_EQ(cookies.front(), 100U);
    // With the exact count and the first cookie checked above, the last cookie confirms that the
    // run ends where it should, with no extra entry.
    EXPECT_EQ(cookies.back(), 100U + ROUTER_PROCESSING_QUEUE_CAPACITY - 1);
}

// The flow byte decides whether a datagram goes to the worker, whatever the payload holds. The
// same sync reply is sent under a JSON flow and then under the alternative RIS flow, and just the
// latter is processed.
TEST_F(DebugPayloadRouterTest, OnlyFlowsROrLowerRAreQueuedForTheWorker) {
    auto& router = make_router();
    router.shutdown();
    LogCapture logs;
    const auto reply = sync_reply_datagram(5, 10);
    for (int i = 0; i < 150; ++i) {
        auto other = reply;
        // Byte 6 of the header is the flow, so changing it leaves the rest a valid sync reply.
        other[6] = SFP_FLOW_JSON;
        router.update_raw_packet(other, {"127.0.0.1", 1});
    }
    EXPECT_FALSE(logs.contains(logging::Level::ERROR, "Payload processing queue is full!"));
    auto lower = reply;
    lower[6] = SFP_FLOW_RIS_ALT;
    router.update_raw_packet(lower, {"127.0.0.1", 1});
    router.start_worker();
    ASSERT_TRUE(testing::wait_until([&] { return router.get_sync_result().has_value(); }));
}

// The history is bounded and ordered from oldest to newest. With its starting size of 20, the 21
// datagrams numbered 0 to 20 push out number 0, leaving 1 at the front and 20 at the back.
TEST_F(DebugPayloadRouterTest, HistoryKeepsTheNewestDatagramsWithTheirFlowNames) {
    auto& router = make_router();
    router.shutdown();
    for (std::uint8_t i = 0; i < 21; ++i) router.update_raw_packet(datagram_of(SFP_FLOW_MFD, {i}, i), {"10.0.0.1", 5});
    auto history = router.get_history();
    ASSERT_EQ(history.size(), 20U);
    EXPECT_EQ(*history.front().tid, 1);
    EXPECT_EQ(*history.back().tid, 20);
    EXPECT_EQ(*history.back().flow_name, "MFD");
    EXPECT_EQ(history.back().addr, (UdpEndpoint{"10.0.0.1", 5}));

    router.update_raw_packet(datagram_of(SFP_FLOW_RIS_ALT, {1}), {"10.0.0.1", 5});
    // Ten bytes are too few for a header. The datagram is still recorded, but with no flow and no
    // flow name.
    router.update_raw_packet(std::vector<std::uint8_t>(10, 0), {"10.0.0.1", 5});
    history = router.get_history();
    // A flow without a name is shown as its decimal number, here 114, the character code of a
    // lower-case r. It is the entry before last because the short datagram came after it.
    EXPECT_EQ(*history[history.size() - 2].flow_name, "114");
    EXPECT_FALSE(history.back().flow.has_value());
    EXPECT_FALSE(history.back().flow_name.has_value());

    // A size of 0 is raised to 1, and shrinking drops the older entries at once, so the ten-byte
    // datagram is the one that remains.
    router.set_history_size(0);
    EXPECT_EQ(router.history_size(), 1U);
    history = router.get_history();
    ASSERT_EQ(history.size(), 1U);
    EXPECT_EQ(history[0].raw.size(), 10U);

    // The latest raw packet is kept apart from the history. Taking it empties its slot, so the
    // second call returns nothing, while the history needs its own clear.
    const auto raw = router.get_and_clear_raw_packet();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->first.size(), 10U);
    EXPECT_FALSE(router.get_and_clear_raw_packet());
    router.clear_history();
    EXPECT_TRUE(router.get_history().empty());
}

// The datagram sent before persistence is switched on must leave no file, so the single file found
// has to hold the second one.
TEST_F(DebugPayloadRouterTest, PersistWritesEachDatagramToAFileNamedAfterItsSender) {
    auto& router = make_router();
    router.shutdown();
    router.update_raw_packet(datagram_of(SFP_FLOW_BIN, {1, 2, 3}), {"::1", 6000});
    router.set_persist(true);
    const auto datagram = datagram_of(SFP_FLOW_BIN, {4, 5, 6});
    router.update_raw_packet(datagram, {"::1", 6000});
    // The receive thread only queues the file; the tap's own thread writes it.
    router.tap().wait_for_persisted_files();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp_.path() / "persist")) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1U);
    // The name joins a timestamp with microseconds, the sender's host and its port. Colons in the
    // host become underscores, since some file systems refuse them: "::1" turns into "__1", which
    // after the separator reads "___1_6000".
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(sfp_raw_\d{8}T\d{6}\.\d{6}___1_6000\.bin)")));
    const std::string content = testing::read_file(files[0]);
    // The file holds the whole datagram, header included, not just the payload.
    EXPECT_EQ(std::vector<std::uint8_t>(content.begin(), content.end()), datagram);
}

// Handlers take a payload without its header and store it under the flow's name. A RIS status
// instead produces two derived views, one text and one JSON, and reading the views empties the
// store.
TEST_F(DebugPayloadRouterTest, FlowHandlersKeepTheLatestViewsUntilRead) {
    auto& router = make_router();
    const auto handlers = router.get_handlers();
    for (const std::uint8_t flow :
         {SFP_FLOW_MFD, SFP_FLOW_SAR, SFP_FLOW_BIN, SFP_FLOW_JSON, SFP_FLOW_RIS, SFP_FLOW_RIS_ALT}) {
        ASSERT_TRUE(handlers.contains(flow)) << flow;
    }
    // Repeated calls hand out the same handler objects, so a caller may hold on to one.
    EXPECT_EQ(handlers.at(SFP_FLOW_MFD), router.get_handlers().at(SFP_FLOW_MFD));
    const std::vector<std::uint8_t> image = {9, 8, 7};
    (*handlers.at(SFP_FLOW_MFD))(image);
    (*handlers.at(SFP_FLOW_SAR))(std::vector<std::uint8_t>{1});
    (*handlers.at(SFP_FLOW_BIN))(std::vector<std::uint8_t>{2});

    SfpRisStatusPayload payload;
    payload.scenario.timetag = 4242;
    payload.scenario.latitude = 0.5F;
    payload.tgt[31].flags = 3;
    process(ris_datagram(payload));

    auto views = router.get_and_clear_latest_payloads();
    EXPECT_EQ(views["MFD"], image);
    EXPECT_EQ(views["SAR"], std::vector<std::uint8_t>{1});
    EXPECT_EQ(views["BIN"], std::vector<std::uint8_t>{2});
    const auto& text = views["RIS_STATUS_TEXT"];
    EXPECT_EQ(std::string(text.begin(), text.end()), "RIS Status Payload:\n\nScenario:");
    const auto& json_bytes = views["RIS_STATUS_JSON"];
    const Json json = Json::parse(json_bytes.begin(), json_bytes.end());
    EXPECT_EQ(json["scenario"]["timetag"], 4242);
    // 0.5 is exact in binary, so it survives the trip through float and JSON text and can be
    // compared exactly.
    EXPECT_EQ(json["scenario"]["latitude"].get<double>(), 0.5);
    EXPECT_EQ(json["scenario"]["spare1"].size(), 6U);
    // The ordered JSON type keeps insertion order, so the fields appear in the order they were
    // written and not alphabetically.
    EXPECT_EQ(json["scenario"].begin().key(), "timetag");
    ASSERT_EQ(json["targets"].size(), 32U);
    EXPECT_EQ(json["targets"][31]["flags"], 3);
    // These 16 characters pin the layout: an opening brace, a new line and a two-space indent
    // before the first key.
    EXPECT_EQ(std::string(json_bytes.begin(), json_bytes.begin() + 16), "{\n  \"scenario\": ");

    EXPECT_TRUE(router.get_and_clear_latest_payloads().empty());
}

// The azimuth may come under either of two keys, at the top level or inside "scenario", as a
// number or as numeric text. Small values are read as radians and larger ones as degrees, then
// wrapped, so 1.0 gives 57.3 and -30 gives 330.
TEST_F(DebugPayloadRouterTest, JsonStatusSetsTheAntennaAzimuth) {
    auto& router = make_router();
    const auto handler = router.get_handlers().at(SFP_FLOW_JSON);
    // Returns the hub's azimuth after the text is handled, so unusable text yields whatever the
    // previous call left there.
    const auto feed = [&](const std::string& text) {
        (*handler)(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return hub_->get_antenna_azimuth().azimuth_deg;
    };
    struct Case {
        const char* text;
        double expected_deg;
    };
    const Case cases[] = {
        {R"({"antenna_azimuth": 90})", 90.0},
        {R"({"antenna_azimuth": 1.0})", 57.29578},
        {R"({"ant_nav_az": 0.5, "antenna_azimuth": 90})", 28.64789},
        {R"({"scenario": {"antenna_azimuth": "45"}})", 45.0},
        {R"({"antenna_azimuth": -30})", 330.0},
    };
    for (const auto& c : cases) {
        const auto azimuth = feed(c.text);
        ASSERT_TRUE(azimuth) << c.text;
        EXPECT_NEAR(*azimuth, c.expected_deg, 1e-4) << c.text;
    }
    // Nothing usable: the last value stays.
    for (const char* text : {"not json", R"({"other": 1})", R"({"antenna_azimuth": "east"})", "[1,2]"}) {
        // The value 330 comes from the last of the cases above, so adding a case after it changes
        // what is expected here.
        EXPECT_NEAR(*feed(text), 330.0, 1e-9) << text;
    }
    const auto views = router.get_and_clear_latest_payloads();
    // The view is replaced even when the text holds no azimuth: the last input is kept although
    // the hub ignored it.
    EXPECT_EQ(std::string(views.at("JSON").begin(), views.at("JSON").end()), "[1,2]");
}

// The status report goes through the same conversion as the JSON flow: -0.5 rad is -28.65 degrees,
// wrapped to 331.35.
TEST_F(DebugPayloadRouterTest, RisPacketSetsTheAntennaAzimuthFromTheScenario) {
    make_router();
    SfpRisStatusPayload payload;
    payload.scenario.ant_nav_az = -0.5F;
    process(ris_datagram(payload));
    EXPECT_NEAR(*hub_->get_antenna_azimuth().azimuth_deg, 360.0 - 28.64789, 1e-4);
}

// The hub is optional. Targets are still decoded for the listeners and the views are still built;
// there is just no shared state to update.
TEST_F(DebugPayloadRouterTest, WithoutAHubOnlyTheViewsAreKept) {
    auto& router = make_router(false);
    std::size_t listened = 0;
    router.add_ris_target_listener([&](const std::vector<RealTargetRecord>& records) { listened += records.size(); });
    SfpRisStatusPayload payload;
    payload.tgt[0].flags = 1;
    process(ris_datagram(payload));
    EXPECT_EQ(listened, 1U);
    EXPECT_TRUE(router.get_and_clear_latest_payloads().contains("RIS_STATUS_JSON"));
}

// An exception is caught around the listener that threw it, so the listeners after it run and the
// router's own work goes on.
TEST_F(DebugPayloadRouterTest, FailingListenersAreLoggedAndTheOthersStillRun) {
    auto& router = make_router();
    int second_ran = 0;
    const auto first = router.add_ris_target_listener([](const auto&) { throw std::runtime_error("boom"); });
    router.add_ris_target_listener([&](const auto&) { ++second_ran; });
    router.add_raw_packet_listener([](auto, const auto&) { throw std::runtime_error("raw boom"); });
    LogCapture logs;
    // The worker has to be stopped here: update_raw_packet() queues the same report that process()
    // handles next, and a running worker could take it first and make the second one stale.
    router.shutdown();
    SfpRisStatusPayload payload;
    router.update_raw_packet(ris_datagram(payload), {"127.0.0.1", 1});
    process(ris_datagram(payload));
    EXPECT_EQ(second_ran, 1);
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Error in RIS target listener"));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Error in raw packet listener: raw boom"));
    // The datagram was still queued and recorded.
    EXPECT_EQ(router.get_history().size(), 1U);

    router.remove_ris_target_listener(first);
    // A newer time tag lets the report through to the listeners. Otherwise the count would stay at
    // 1 whether or not the removal worked.
    payload.scenario.timetag = 1;
    process(ris_datagram(payload));
    EXPECT_EQ(second_ran, 2);
}

// Listeners run with no lock of the router held: one may read the router, swap the archive or
// remove itself (each of these waited forever on the router's lock while it called them).
TEST_F(DebugPayloadRouterTest, ListenersMayCallBackIntoTheRouter) {
    auto& router = make_router();
    router.shutdown();
    std::size_t history_seen = 0;
    int ris_calls = 0;
    int post_calls = 0;
    // Captured by reference because the id is known only after the listener has been added. By the
    // time the listener runs, it reads the assigned value.
    DebugPayloadRouter::ListenerId self_removing = 0;
    router.add_raw_packet_listener([&](auto, const auto&) { history_seen = router.get_history().size(); });
    self_removing = router.add_ris_target_listener([&](const auto&) {
        ++ris_calls;
        router.set_archive(nullptr);
        (void)router.get_performance_samples();
        router.remove_ris_target_listener(self_removing);
    });
    router.add_post_processing_listener([&](auto) {
        ++post_calls;
        (void)router.get_and_clear_latest_payloads();
        // Adding to the list while it is being walked must neither disturb the current round nor
        // stop the outer listener from running for the next datagram.
        router.add_post_processing_listener([](auto) {});
    });

    SfpRisStatusPayload payload;
    const auto datagram = ris_datagram(payload);
    router.update_raw_packet(datagram, {"127.0.0.1", 1});
    router.update_raw_packet(datagram, {"127.0.0.1", 1});
    // Raw listeners run before the datagram is recorded, so the first call saw 0 entries and the
    // second saw 1.
    EXPECT_EQ(history_seen, 1U);  // the second datagram's listener saw the first one recorded
    process(datagram);
    // The report must be newer, or it would be refused before reaching the target listeners and a
    // count of 1 would not prove the removal.
    payload.scenario.timetag = 1;
    process(ris_datagram(payload));
    EXPECT_EQ(ris_calls, 1);
    EXPECT_EQ(post_calls, 2);
}

// Packets are counted whenever profiling is on, but samples are stored only while an archive is
// set. Setting one also restarts the count, so the first periodic sample is the 100th packet of
// the run, not the 100th since start.
TEST_F(DebugPayloadRouterTest, PerformanceIsSampledOnlyWhileARunIsRecorded) {
    DebugConfig::apply_overrides(Json{{"enable_performance_profiling", true}});
    auto& router = make_router();
    router.shutdown();
    // Every report newer than the one before, as a radar sends them.
    const auto datagram = [](int i) {
        SfpRisStatusPayload payload;
        payload.scenario.timetag = static_cast<std::uint32_t>(i);
        return ris_datagram(payload);
    };
    LogCapture logs;
    for (int i = 0; i < 150; ++i) process(datagram(i), i * 0.05);
    EXPECT_TRUE(router.get_performance_samples().empty());
    EXPECT_EQ(router.performance_packet_count(), 150U);
    EXPECT_FALSE(logs.contains(logging::Level::INFO, "[PERF]"));

    Scenario scenario("Perf");
    router.set_archive(std::make_shared<SimulationArchive>(scenario));
    EXPECT_EQ(router.performance_packet_count(), 0U);
    // The time tags go on from 151 so that no report is stale after the earlier 150, which used 0
    // to 149.
    for (int i = 1; i <= 200; ++i) process(datagram(150 + i), 10.0 + i * 0.05);
    const auto samples = router.get_performance_samples();
    // Every 100th packet at least; a slow one (a loaded machine) adds more.
    ASSERT_GE(samples.size(), 2U);
    // Extra samples from slow packets can sit anywhere in the list, so the periodic one is
    // searched for instead of being read at a fixed index.
    bool saw_hundredth = false;
    for (const auto& sample : samples) {
        EXPECT_GE(sample.total_ms, sample.parse_ms);
        // Exact comparison works because the loop above computed the same expression for i = 100,
        // giving 15.0.
        saw_hundredth = saw_hundredth || sample.timestamp == 10.0 + 100 * 0.05;
    }
    EXPECT_TRUE(saw_hundredth);
    EXPECT_EQ(samples.back().to_json().begin().key(), "timestamp");
    router.set_archive(nullptr);
}

// With profiling disabled a processed packet leaves no trace in the counter, unlike the case above
// where it is counted even without a run.
TEST_F(DebugPayloadRouterTest, WithProfilingOffNothingIsCounted) {
    DebugConfig::apply_overrides(Json{{"enable_performance_profiling", false}});
    auto& router = make_router();
    process(ris_datagram(SfpRisStatusPayload{}));
    EXPECT_EQ(router.performance_packet_count(), 0U);
    EXPECT_TRUE(router.get_performance_samples().empty());
}

// Latency is measured against a clock model fitted from earlier reports, so no sample can exist
// until enough of them have arrived. The test feeds 150 reports with a known delay pattern and
// inspects both the CSV file and the statistics in memory.
TEST_F(DebugPayloadRouterTest, LatencySamplesAreRecordedOnlyOnceTheClockIsFitted) {
    auto& router = make_router();
    router.shutdown();
    Scenario scenario("Latency");
    auto archive = std::make_shared<SimulationArchive>(scenario);
    router.set_archive(archive);

    // The radar counts milliseconds; every tenth payload arrives 5 ms late.
    SfpRisStatusPayload payload;
    const double start_s = 1000.0;
    for (int i = 0; i < 150; ++i) {
        // The time tag advances 50 ms per report and the reception time 0.05 s, so the two clocks
        // run at the same rate and just the added 5 ms stands out.
        payload.scenario.timetag = static_cast<std::uint32_t>(i * 50);
        const double late_s = i % 10 == 0 ? 0.005 : 0.0;
        process(ris_datagram(payload), start_s + i * 0.05 + late_s);
    }
    // Rows are buffered, so without this flush the file could be missing some or all of them.
    flush_all_csv_buffers();
    const std::string latency_csv = testing::read_file(temp_.path() / "Temp" / archive->temp_latency_filename());
    std::vector<double> times;
    // Matches a time and a latency in milliseconds, the latter possibly negative or in exponent
    // form. A line of column titles does not match and is skipped.
    std::regex row(R"(([0-9.]+),([0-9.e-]+)\r\n)");
    for (auto it = std::sregex_iterator(latency_csv.begin(), latency_csv.end(), row); it != std::sregex_iterator();
         ++it) {
        times.push_back(std::stod((*it)[1]));
        EXPECT_LT(std::stod((*it)[2]), 10.0);
    }
    ASSERT_FALSE(times.empty());
    // Nothing from before the first fit (the 100th payload) and nothing like the host's uptime.
    EXPECT_GE(times.front(), start_s + 99 * 0.05);

    const auto stats = router.get_latency_stats();
    EXPECT_GT(stats.count, 0U);
    EXPECT_LE(stats.min_ms, stats.mean_ms);
    EXPECT_LE(stats.mean_ms, stats.max_ms);
    // The argument limits how many samples are returned. More than three exist by now, so exactly
    // three come back.
    EXPECT_EQ(router.get_latency_samples(3).size(), 3U);
    EXPECT_GT(router.get_estimated_latency_s(), 0.0);
    router.set_archive(nullptr);
}

// With no samples the statistics, the list and the estimate are zero or empty, so callers can read
// them before the clock is fitted without a special case.
TEST_F(DebugPayloadRouterTest, LatencyStatsWithoutSamplesCountZero) {
    auto& router = make_router();
    const auto stats = router.get_latency_stats();
    EXPECT_EQ(stats.count, 0U);
    EXPECT_TRUE(router.get_latency_samples().empty());
    EXPECT_EQ(router.get_estimated_latency_s(), 0.0);
}

// Two reports are processed, one with the archive set and one after it is removed, and only the
// state from time 20.0 may be recorded.
TEST_F(DebugPayloadRouterTest, RealStatesGoToTheActiveArchive) {
    auto& router = make_router();
    Scenario scenario("Archive");
    auto archive = std::make_shared<SimulationArchive>(scenario);
    router.set_archive(archive);
    SfpRisStatusPayload payload;
    payload.tgt[3] = RisTarget{1, 0.0F, 100.0F, 0.0F, 0.0F, {}};
    process(ris_datagram(payload), 20.0);
    router.set_archive(nullptr);
    payload.scenario.timetag = 1;
    process(ris_datagram(payload), 21.0);
    // Both reports passed the screening. The second is therefore missing from the archive because
    // the archive was removed, not because the report was refused.
    ASSERT_EQ(router.ris_screening_counts().accepted, 2U);

    const auto recorded = archive->recorded_data();
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(recorded[0].first, 3);
    ASSERT_EQ(recorded[0].second.real.size(), 1U);
    EXPECT_EQ(recorded[0].second.real[0].timestamp, 20.0);
    EXPECT_EQ(archive->ownship_trajectory().size(), 1U);
}

// One good report sets a known state, four bad ones follow, and each output is then checked for
// having stayed as it was. The bad ones are a repeat, an older time tag, impossible coordinates
// and a fragment count that does not fit.
TEST_F(DebugPayloadRouterTest, RefusedReportsReachNeitherHubNorArchiveNorListeners) {
    auto& router = make_router();
    router.shutdown();
    Scenario scenario("Screened");
    auto archive = std::make_shared<SimulationArchive>(scenario);
    router.set_archive(archive);
    std::size_t listened = 0;
    std::size_t post_processed = 0;
    router.add_ris_target_listener([&](const std::vector<RealTargetRecord>& records) { listened += records.size(); });
    router.add_post_processing_listener([&](std::span<const std::uint8_t>) { ++post_processed; });

    SfpRisStatusPayload good;
    good.scenario.timetag = 10;
    good.scenario.ant_nav_az = 0.5F;
    good.tgt[3] = RisTarget{1, 0.0F, 1000.0F, 500.0F, 100.0F, {}};
    process(ris_datagram(good), 1.0);
    ASSERT_EQ(listened, 1U);
    (void)router.get_and_clear_latest_payloads();

    SfpRisStatusPayload replay = good;
    replay.scenario.timetag = 5;
    replay.scenario.ant_nav_az = 1.0F;
    SfpRisStatusPayload garbage = good;
    // The tag is newer than the good report's, so this one can be refused for its values alone.
    garbage.scenario.timetag = 11;
    garbage.tgt[3].x = std::numeric_limits<float>::quiet_NaN();
    garbage.tgt[4] = RisTarget{1, 0.0F, 2e22F, 0.0F, 0.0F, {}};
    // This copy also carries the already used time tag 10, yet it is counted under
    // inconsistent_size and not as stale, so the size check comes before the time tag check.
    auto split = ris_datagram(good);
    split[12] = 2;  // announced as the first of two fragments
    const std::vector<std::vector<std::uint8_t>> refused = {ris_datagram(good), ris_datagram(replay),
                                                            ris_datagram(garbage), split};
    for (std::size_t i = 0; i < refused.size(); ++i) process(refused[i], 1.1 + 0.1 * static_cast<double>(i));

    EXPECT_EQ(hub_->get_target_history(3)->real.size(), 1U);
    EXPECT_FALSE(hub_->get_target_history(4).has_value());
    EXPECT_EQ(hub_->real_packets_since(0.0), 1U);
    // 0.5 rad from the good report is 28.65 degrees. The replay's 1.0 rad would have moved it to
    // 57.3.
    EXPECT_NEAR(*hub_->get_antenna_azimuth().azimuth_deg, 28.64789, 1e-4);
    EXPECT_EQ(listened, 1U);
    // The views were emptied after the good report, so anything found here would come from a
    // refused one.
    EXPECT_TRUE(router.get_and_clear_latest_payloads().empty());
    const auto recorded = archive->recorded_data();
    ASSERT_EQ(recorded.size(), 1U);
    EXPECT_EQ(recorded[0].second.real.size(), 1U);
    EXPECT_EQ(archive->ownship_trajectory().size(), 1U);
    // The inspector's profiler still sees every datagram.
    EXPECT_EQ(post_processed, 1U + refused.size());

    // The garbage report already used tag 11. Accepting it now shows that a refused report does
    // not move the last accepted time tag forward.
    good.scenario.timetag = 11;
    process(ris_datagram(good), 2.0);
    EXPECT_EQ(hub_->get_target_history(3)->real.size(), 2U);
    const auto counts = router.ris_screening_counts();
    EXPECT_EQ(counts.accepted, 2U);
    EXPECT_EQ(counts.stale, 2U);
    EXPECT_EQ(counts.implausible, 1U);
    EXPECT_EQ(counts.inconsistent_size, 1U);
    router.set_archive(nullptr);
}

// Starting the worker forgets the last accepted time tag. Without that, a tag of 3 after 5000
// would be stale, and so would the reports after it until the radar's counter caught up.
TEST_F(DebugPayloadRouterTest, AfterARestartTheFirstReportIsTakenWhateverItsTimeTag) {
    auto& router = make_router();
    router.shutdown();
    SfpRisStatusPayload payload;
    payload.tgt[0].flags = 1;
    payload.scenario.timetag = 5000;
    process(ris_datagram(payload), 1.0);
    // The radar restarted while the link was down; its time tag counts from the start again.
    router.start_worker();
    // Stopped again at once: the start alone resets the screening, and the test goes on processing
    // on its own thread.
    router.shutdown();
    payload.scenario.timetag = 3;
    process(ris_datagram(payload), 1.5);
    EXPECT_EQ(router.ris_screening_counts().accepted, 2U);
    EXPECT_EQ(hub_->get_target_history(0)->real.size(), 2U);
}

// Listeners are recognised when added again, so a repeated registration returns the first id and
// does not multiply the calls.
TEST_F(DebugPayloadRouterTest, TheSameListenerAddedAgainIsKeptOnceUnderItsId) {
    auto& router = make_router();
    router.shutdown();
    int ris_calls = 0;
    int raw_calls = 0;
    int post_calls = 0;
    int other_calls = 0;
    std::vector<DebugPayloadRouter::ListenerId> ris_ids;
    for (int i = 0; i < 3; ++i) {
        // A window that registers its listeners on every connect registers the same functions.
        ris_ids.push_back(router.add_ris_target_listener([&ris_calls](const auto&) { ++ris_calls; }));
        router.add_raw_packet_listener([&raw_calls](auto, const auto&) { ++raw_calls; });
        router.add_post_processing_listener([&post_calls](auto) { ++post_calls; });
    }
    EXPECT_EQ(ris_ids, (std::vector<DebugPayloadRouter::ListenerId>(3, ris_ids.front())));
    // A different lambda with the same signature is a separate listener, so the recognition does
    // not rest on the signature alone.
    router.add_ris_target_listener([&other_calls](const auto&) { ++other_calls; });

    SfpRisStatusPayload payload;
    const auto datagram = ris_datagram(payload);
    router.update_raw_packet(datagram, {"127.0.0.1", 1});
    process(datagram);
    EXPECT_EQ(ris_calls, 1);
    EXPECT_EQ(raw_calls, 1);
    EXPECT_EQ(post_calls, 1);
    EXPECT_EQ(other_calls, 1);

    // One removal is enough after three registrations, because they share a single entry. The
    // other listener keeps running and reaches 2.
    router.remove_ris_target_listener(ris_ids.front());
    payload.scenario.timetag = 1;
    process(ris_datagram(payload));
    EXPECT_EQ(ris_calls, 1);
    EXPECT_EQ(other_calls, 2);
}

}  // namespace
}  // namespace rts
