#include "core/commands/command_builder.hpp"
#include "core/model/models.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rts {
namespace {

// The engine thread advances a target while the GUI thread reads its fields and renders commands
// from it. Every field must be race-free (ThreadSanitizer checks), and every value read must be one
// that was really written: a range on the path, never a torn or intermediate value.
TEST(TargetConcurrency, ReadersSeeWholeValuesWhileTheEngineAdvances) {
    Waypoint start;
    start.maneuver_type = ManeuverType::FLY_TO_POINT;
    start.target_range_nm = 10;
    start.target_velocity_fps = 500;
    Waypoint turn;
    turn.maneuver_type = ManeuverType::DYNAMIC_MANEUVER;
    turn.duration_s = 60;
    turn.lateral_acceleration_g = 2;
    auto target = std::make_shared<Target>(1, std::vector<Waypoint>{start, turn});

    std::atomic<bool> done{false};
    std::atomic<bool> reader_started{false};
    std::thread engine([&] {
        while (!reader_started) std::this_thread::yield();
        for (int tick = 0; tick < 3000 && target->active; ++tick) target->update_state(0.02);
        done = true;
    });

    long reads = 0;
    double max_range_nm = 0.0;
    while (!done) {
        const TargetRecord snapshot(*target);
        const auto command = build_tgtset_from_target_state(snapshot, true);
        ASSERT_EQ(command.rfind("tgtset 1 ", 0), 0u);
        ASSERT_GE(snapshot.current_heading_deg, 0.0);
        ASSERT_LT(snapshot.current_heading_deg, 360.0);
        max_range_nm = std::max(max_range_nm, snapshot.current_range_nm);
        ++reads;
        reader_started = true;
    }
    engine.join();
    EXPECT_GT(reads, 0);
    // 60 s at 500 ft/s cannot take the target further than 10 NM + 30000 ft from the radar.
    EXPECT_LE(max_range_nm, 10.0 + 30000.0 / NM_TO_FT);
    EXPECT_FALSE(target->active);
}

}  // namespace
}  // namespace rts
