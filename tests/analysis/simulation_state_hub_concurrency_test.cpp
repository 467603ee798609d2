#include "analysis/simulation_state_hub.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace rts {
namespace {

using nlohmann::ordered_json;

constexpr int ENGINE_TARGETS = 33;
constexpr int RADAR_SLOTS = 32;
constexpr int ENGINE_TICKS = 1500;
constexpr int RADAR_PACKETS = 1500;
constexpr int HISTORY_SIZE = 40;

// Every value of an entry is derived from its time stamp and target id, so a reader can tell a whole
// entry from one mixed out of two writes.
std::array<double, 5> simulated_values(int id, double tick) {
    return {tick * 10.0 + id, -tick - id, tick * 0.5, 100.0 + id, tick - id};
}
std::array<double, 3> real_values(int id, double packet) {
    return {packet * 3.0 + id, packet - id, -packet};
}

// The ownship record of one status packet: all its keys come from the same packet number.
ordered_json ownship_of(int packet) {
    return {{ownship_keys::TIMESTAMP, packet},
            {ownship_keys::POSITION_XY_FT, {packet * 2.0, -packet * 2.0}},
            {ownship_keys::ALTITUDE_FT, packet * 10.0},
            {ownship_keys::VELOCITY_XY_FPS, {1.0 * packet, 1.0}},
            {ownship_keys::HEADING_DEG, packet % 360},
            {ownship_keys::LATITUDE, 45.0},
            {ownship_keys::LONGITUDE, 9.0}};
}

// The same as the radar feed hands it over, placed at the origin's position given with it.
OwnshipSample ownship_sample_of(int packet) {
    OwnshipSample sample;
    sample.timestamp = packet;
    sample.latitude = 45.0;
    sample.longitude = 9.0;
    sample.altitude_ft = packet * 10.0;
    sample.velocity_x_fps = 1.0 * packet;
    sample.velocity_y_fps = 1.0;
    sample.heading_deg = packet % 360;
    sample.origin = {packet * 2.0, -packet * 2.0, std::nullopt, std::nullopt};
    return sample;
}

// An empty record, or one whose keys all describe the same packet.
void expect_whole_ownship(const ordered_json& state, const char* what) {
    if (state.empty()) return;
    const int packet = state.at(ownship_keys::TIMESTAMP).get<int>();
    ASSERT_EQ(state.at(ownship_keys::POSITION_XY_FT), ordered_json::array({packet * 2.0, -packet * 2.0})) << what;
    ASSERT_EQ(state.at(ownship_keys::ALTITUDE_FT), packet * 10.0) << what;
    ASSERT_EQ(state.at(ownship_keys::HEADING_DEG_RAW), packet % 360) << what;
    ASSERT_EQ(state.at(ownship_keys::HEADING_DEG), *_invert_azimuth_deg(packet % 360)) << what;
}

void expect_whole_history(int id, const TargetHistory& history) {
    ASSERT_LE(history.simulated.size(), static_cast<std::size_t>(HISTORY_SIZE));
    ASSERT_LE(history.real.size(), static_cast<std::size_t>(HISTORY_SIZE));
    for (std::size_t i = 0; i < history.simulated.size(); ++i) {
        const auto& entry = history.simulated[i];
        const auto values = simulated_values(id, entry.timestamp);
        ASSERT_EQ((std::array{entry.x_ft, entry.y_ft, entry.z_ft, entry.velocity_fps, entry.vertical_velocity_fps}),
                  values)
            << "target " << id;
        // Clearing only empties a history, so whatever remains is one unbroken run of ticks.
        if (i > 0) {
            ASSERT_EQ(entry.timestamp, history.simulated[i - 1].timestamp + 1.0) << "target " << id;
        }
    }
    for (std::size_t i = 0; i < history.real.size(); ++i) {
        const auto& entry = history.real[i];
        ASSERT_EQ((std::array{entry.x_ft, entry.y_ft, entry.z_ft}), real_values(id, entry.timestamp))
            << "target " << id;
        if (i > 0) {
            ASSERT_GT(entry.timestamp, history.real[i - 1].timestamp) << "target " << id;
        }
    }
}

// One pass of the GUI's reads, checking each copy on its own.
void check_everything_readable(const SimulationStateHub& hub) {
    const auto ids = hub.get_all_target_ids();
    ASSERT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size()) << "an id listed twice";
    for (int id : ids) {
        if (const auto history = hub.get_target_history(id)) expect_whole_history(id, *history);
        if (const auto heading = hub.get_real_heading(id)) {
            ASSERT_GE(*heading, 0.0);
            ASSERT_LT(*heading, 360.0);
        }
    }
    // The display's read of every target's newest states at once.
    for (const LatestTargetStates& states : hub.get_latest_states()) {
        TargetHistory newest;
        if (states.simulated) newest.simulated.push_back(*states.simulated);
        if (states.real) newest.real.push_back(*states.real);
        expect_whole_history(states.target_id, newest);
        if (states.real_heading_deg) {
            ASSERT_GE(*states.real_heading_deg, 0.0);
            ASSERT_LT(*states.real_heading_deg, 360.0);
        }
    }
    expect_whole_ownship(hub.get_ownship_state(), "ownship");
    expect_whole_ownship(hub.get_simulation_origin(), "origin");

    const auto azimuth = hub.get_antenna_azimuth();
    ASSERT_EQ(azimuth.azimuth_deg.has_value(), azimuth.timestamp.has_value());
    const double real_rate = hub.get_real_rate(1.0);
    const double packet_rate = hub.get_packet_rate(1.0);
    ASSERT_TRUE(std::isfinite(real_rate) && real_rate >= 0.0) << real_rate;
    ASSERT_TRUE(std::isfinite(packet_rate) && packet_rate >= 0.0) << packet_rate;
    static_cast<void>(hub.has_active_real_targets());
}

// The engine thread writes simulated states, the router's worker writes what the radar reports, and
// the GUI thread reads everything, clears the simulated data and restarts runs (reset, then origin
// from the ownship) in between. ThreadSanitizer checks the locking; the reader checks that it only
// ever sees whole entries and whole ownship records.
TEST(SimulationStateHubConcurrency, EngineRouterAndGuiShareTheHub) {
    SimulationStateHub hub(HISTORY_SIZE);
    std::latch start(3);
    std::atomic<int> writers_running{2};
    std::atomic<long> reads{0};
    std::atomic<bool> reader_stopped{false};

    // Halfway through, each writer lets the reader do a few passes, so reads and writes surely overlap
    // however the threads get scheduled.
    const auto let_reader_in = [&] {
        const long target = reads + 3;
        while (reads < target && !reader_stopped) std::this_thread::yield();
    };

    std::thread engine([&] {
        start.arrive_and_wait();
        for (int tick = 0; tick < ENGINE_TICKS; ++tick) {
            if (tick == ENGINE_TICKS / 2) let_reader_in();
            if (tick % 2 == 0) {
                for (int id = 0; id < ENGINE_TARGETS; ++id) hub.add_simulated_state(id, tick, simulated_values(id, tick));
            } else {
                // As the engine hands over a tick: all its targets at once.
                std::vector<SimulationStateHub::SimulatedStateReport> reports;
                for (int id = 0; id < ENGINE_TARGETS; ++id) reports.push_back({id, simulated_values(id, tick)});
                hub.add_simulated_states(tick, reports);
            }
        }
        --writers_running;
    });

    std::thread router([&] {
        start.arrive_and_wait();
        for (int packet = 0; packet < RADAR_PACKETS; ++packet) {
            if (packet == RADAR_PACKETS / 2) let_reader_in();
            if (packet % 2 == 0) {
                hub.set_ownship_state(ownship_of(packet));
            } else {
                hub.set_ownship_sample(ownship_sample_of(packet));
            }
            hub.add_real_packet();
            for (int slot = 0; slot < RADAR_SLOTS; ++slot) {
                // Slots go dark now and then, as when the radar drops a track.
                if ((packet + slot) % 17 == 0) {
                    hub.clear_real_target_data(slot);
                    continue;
                }
                hub.add_real_state(slot, packet, real_values(slot, packet));
                hub.set_real_heading(slot, packet + slot, (packet + slot) / 57.3);
            }
            hub.set_antenna_azimuth(packet * 7.0);
        }
        --writers_running;
    });

    start.arrive_and_wait();
    do {
        check_everything_readable(hub);
        if (::testing::Test::HasFailure()) break;
        const long done = ++reads;
        if (done % 7 == 0) hub.clear_simulated_data();
        if (done % 11 == 0) hub.clear_simulated_data(static_cast<int>(done % ENGINE_TARGETS));
        if (done % 13 == 0) {
            hub.reset();
            hub.set_simulation_origin(hub.get_ownship_state());
        }
    } while (writers_running > 0);
    reader_stopped = true;
    engine.join();
    router.join();
    if (::testing::Test::HasFailure()) return;

    // Nothing cleared or reset after the writers stopped can have reordered what remains: every
    // history that still holds simulated states ends with the engine's last tick.
    check_everything_readable(hub);
    for (int id : hub.get_all_target_ids()) {
        const auto history = hub.get_target_history(id);
        ASSERT_TRUE(history.has_value());
        if (!history->simulated.empty()) {
            EXPECT_EQ(history->simulated.back().timestamp, ENGINE_TICKS - 1.0) << id;
        }
    }
}

}  // namespace
}  // namespace rts
