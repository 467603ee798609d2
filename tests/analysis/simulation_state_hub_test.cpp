/*
 * Feeds known values into a state hub through its setters and checks what its getters hand back:
 * bounded histories, headings, ownship records and arrival rates. The helper functions derive an
 * entry from a single time value, so a test can rebuild the entry it expects from the time alone.
 * Tests about rates and default time stamps inject a clock they move by hand, while the clearing
 * tests start from a hub that already holds two targets. Batch and sample setters are checked by
 * driving a second hub through the one-by-one calls and comparing both. The replaced global
 * allocation functions at the top affect the whole program this is linked into, but only the
 * allocation test reads their counter.
 */
#include "analysis/simulation_state_hub.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// Counts heap allocations on this thread, so a test can show that an append stays off the heap.
// Kept out of line: inlined into callers, g++ takes the free() below for a mismatched delete.
namespace {
// Thread-local, so allocations made by other threads cannot disturb a measurement. It only grows:
// a test reads it before and after the code it measures and compares the difference.
thread_local long allocations_on_this_thread = 0;
}  // namespace

// Replaces the global operator, so allocations inside the hub and the standard containers are
// counted too. A request for 0 bytes asks malloc for 1, because malloc(0) may return null and that
// would be reported as a failed allocation. A real failure has to throw, since callers of this
// form do not check for null.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations_on_this_thread;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// Has to be replaced together with operator new: the memory comes from malloc and must go back
// through free. A null pointer needs no check, as free ignores it.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
// The sized form, which the compiler may choose when it knows the size of the object. It must
// release memory the same way as the unsized form; free does not need the size.
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace rts {
namespace {

using nlohmann::ordered_json;

// Compares unequal even to itself, so tests that pass it in check that the earlier value is still
// stored instead of looking for NaN.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// A hub whose clock the test moves by hand.
class ManualClockHub : public ::testing::Test {
protected:
    // Declared before the hub, so it is initialised before the hub's clock could read it and is
    // destroyed after the hub.
    double now_s = 1000.0;
    // The clock captures the fixture and reads now_s at the moment of the call, so assigning now_s
    // moves the hub's time at once. GoogleTest builds a new fixture for each test, so every one
    // starts again at 1000.0 with an empty hub.
    SimulationStateHub hub{SimulationStateHub::DEFAULT_HISTORY_SIZE, [this] { return now_s; }};
};

// Gives each field its own offset from t, so two swapped fields show up as a mismatch: t = 10
// gives 10, 11, 12, 13, 14, 15.
SimulatedStateEntry simulated_entry(double t) {
    return {t, t + 1.0, t + 2.0, t + 3.0, t + 4.0, t + 5.0};
}
// Takes the entry apart and passes its time stamp and five values separately. What the hub stores
// must therefore equal simulated_entry(t).
void add_simulated(SimulationStateHub& hub, int id, double t) {
    const auto e = simulated_entry(t);
    hub.add_simulated_state(id, t, {e.x_ft, e.y_ft, e.z_ft, e.velocity_fps, e.vertical_velocity_fps});
}
// The time stamp is enough to check order and fill level, since the other fields of these entries
// follow from it.
std::vector<double> timestamps_of(const std::vector<SimulatedStateEntry>& entries) {
    std::vector<double> result;
    for (const auto& entry : entries) result.push_back(entry.timestamp);
    return result;
}

// --- histories --------------------------------------------------------------------------------

TEST(SimulationStateHubHistory, EntriesKeepTheCallersValuesInOrder) {
    SimulationStateHub hub;
    add_simulated(hub, 3, 10.0);
    hub.add_real_state(3, 10.5, {-1.0, 2.5, 3000.0});
    hub.add_real_state(3, 11.5, {-2.0, 3.5, 3100.0});

    const auto history = hub.get_target_history(3);
    ASSERT_TRUE(history.has_value());
    // Comparing whole vectors checks the number of entries as well as their values, so a stray or
    // missing entry fails too.
    EXPECT_EQ(history->simulated, std::vector<SimulatedStateEntry>{simulated_entry(10.0)});
    EXPECT_EQ(history->real, (std::vector<RealStateEntry>{{10.5, -1.0, 2.5, 3000.0}, {11.5, -2.0, 3.5, 3100.0}}));
}

// What a display refresh reads in one go must be what the histories and headings say, target by
// target, whatever each one holds: both histories, one of them, or none any more.
TEST(SimulationStateHubHistory, LatestStatesAreTheNewestEntriesOfEveryTargetInOrderOfAppearance) {
    SimulationStateHub hub(3);
    // Target 7 gets real data alone and target 9 below simulated data alone, so the snapshot has
    // to cope with either half missing.
    hub.add_real_state(7, 1.0, {1.0, 2.0, 3.0});
    for (double t = 1.0; t <= 5.0; t += 1.0) add_simulated(hub, 2, t);  // wraps the ring of 3
    hub.add_real_state(2, 4.5, {-1.0, -2.0, 900.0});
    // Reduced to 10 degrees on the way in; the check near the end expects that value in the
    // snapshot as well.
    hub.set_real_heading(2, 370.0);
    add_simulated(hub, 9, 2.0);
    hub.add_real_state(4, 2.0, {5.0, 6.0, 7.0});
    hub.clear_real_target_data(4);  // a record without entries

    const std::vector<LatestTargetStates> latest = hub.get_latest_states();
    std::vector<int> ids;
    for (const LatestTargetStates& states : latest) ids.push_back(states.target_id);
    // The snapshot must agree with the id list first; the fixed list then pins the order itself.
    // Target 2 keeps the place of its first state, however many follow.
    ASSERT_EQ(ids, hub.get_all_target_ids());
    EXPECT_EQ(ids, (std::vector<int>{7, 2, 9, 4}));
    for (const LatestTargetStates& states : latest) {
        const auto history = hub.get_target_history(states.target_id);
        ASSERT_TRUE(history.has_value());
        // Calling back() on an empty vector is undefined, so an empty history is turned into an
        // empty optional, which is also what the snapshot must hold for it.
        const auto newest_simulated =
            history->simulated.empty() ? std::nullopt : std::optional(history->simulated.back());
        const auto newest_real = history->real.empty() ? std::nullopt : std::optional(history->real.back());
        EXPECT_EQ(states.simulated, newest_simulated) << states.target_id;
        EXPECT_EQ(states.real, newest_real) << states.target_id;
        EXPECT_EQ(states.real_heading_deg, hub.get_real_heading(states.target_id)) << states.target_id;
    }
    // Positions follow first appearance, so index 1 is target 2 and index 3 is target 4. These
    // fixed values catch a mistake that the snapshot and the history might share.
    EXPECT_EQ(latest[1].simulated, simulated_entry(5.0));
    EXPECT_EQ(latest[1].real_heading_deg, std::optional(10.0));
    EXPECT_FALSE(latest[3].simulated || latest[3].real);
}

// Overfills the two histories by different amounts, so each must drop its own surplus. 201
// simulated states lose state 0 and start at 1; 205 real states lose 0 to 4 and start at 5.
TEST(SimulationStateHubHistory, DefaultCapacityKeepsTheLast200OldestFirst) {
    SimulationStateHub hub;
    for (int i = 0; i < 201; ++i) add_simulated(hub, 1, i);
    for (int i = 0; i < 205; ++i) hub.add_real_state(1, i, {1.0 * i, 0.0, 0.0});

    const auto history = hub.get_target_history(1);
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->simulated.size(), 200u);
    EXPECT_EQ(history->simulated.front(), simulated_entry(1.0));
    EXPECT_EQ(history->simulated.back(), simulated_entry(200.0));
    ASSERT_EQ(history->real.size(), 200u);
    EXPECT_EQ(history->real.front().timestamp, 5.0);
    EXPECT_EQ(history->real.back().timestamp, 204.0);
}

// The ring wraps many times over: every fill level must come back in arrival order.
TEST(SimulationStateHubHistory, SmallRingStaysInOrderAtEveryFillLevel) {
    SimulationStateHub hub(3);
    std::vector<double> expected;
    // Eleven states fill a ring of 3 three times over and leave it two into the next round. The
    // expected vector is a plain sliding window: after state 4 it holds 2, 3, 4.
    for (int i = 0; i < 11; ++i) {
        add_simulated(hub, 0, i);
        expected.push_back(i);
        if (expected.size() > 3) expected.erase(expected.begin());
        EXPECT_EQ(timestamps_of(hub.get_target_history(0)->simulated), expected) << "after " << i + 1 << " states";
    }
}

// A ring emptied before it was ever full, and one emptied after it had wrapped, fill again from
// their oldest entry: the storage left behind by the earlier entries must not show through.
TEST(SimulationStateHubHistory, ClearedRingRefillsInOrderWhateverItHeldBefore) {
    // The three counts leave the ring partly filled, exactly full and already wrapped when it is
    // cleared.
    for (const int held_before : {2, 3, 5}) {
        SimulationStateHub hub(3);
        for (int i = 0; i < held_before; ++i) add_simulated(hub, 0, i);
        hub.clear_simulated_data(0);
        std::vector<double> expected;
        // Values from 100 up cannot be mistaken for the 0 to 4 held earlier. Five of them also
        // overfill the ring again: after 103 the window is 101, 102, 103.
        for (int i = 100; i < 105; ++i) {
            add_simulated(hub, 0, i);
            expected.push_back(i);
            if (expected.size() > 3) expected.erase(expected.begin());
            EXPECT_EQ(timestamps_of(hub.get_target_history(0)->simulated), expected)
                << held_before << " held before, then " << i - 99 << " states";
        }
    }
}

// The constructor throws, so no hub with an unusable capacity can exist. A size of 1 is the
// smallest accepted.
TEST(SimulationStateHubHistory, HistorySizeBelowOneIsRefused) {
    EXPECT_THROW(SimulationStateHub(0), std::invalid_argument);
    EXPECT_THROW(SimulationStateHub(-5), std::invalid_argument);
    EXPECT_EQ(SimulationStateHub(1).history_size(), 1);
}

TEST(SimulationStateHubHistory, UnknownIdHasNoHistoryAndIdsFollowFirstAppearance) {
    SimulationStateHub hub;
    EXPECT_FALSE(hub.get_target_history(7).has_value());
    EXPECT_TRUE(hub.get_all_target_ids().empty());

    // A real state creates the record just as a simulated one does. The simulated state that
    // target 12 gets later joins the same record and does not move it in the list.
    hub.add_real_state(12, 0.0, {0.0, 0.0, 0.0});
    add_simulated(hub, 4, 0.0);
    add_simulated(hub, 12, 1.0);
    hub.add_real_state(0, 1.0, {0.0, 0.0, 0.0});
    add_simulated(hub, 4, 2.0);
    EXPECT_EQ(hub.get_all_target_ids(), (std::vector<int>{12, 4, 0}));

    // A removed id that comes back goes to the end.
    hub.remove_target(12);
    add_simulated(hub, 12, 3.0);
    EXPECT_EQ(hub.get_all_target_ids(), (std::vector<int>{4, 0, 12}));
}

// A copy handed out must not change when the hub does.
TEST(SimulationStateHubHistory, HistoryIsACopy) {
    SimulationStateHub hub;
    add_simulated(hub, 2, 1.0);
    // Both the later append and the clear would show in this value if it shared storage with the
    // hub.
    const auto before = hub.get_target_history(2);
    add_simulated(hub, 2, 2.0);
    hub.clear_simulated_data();
    EXPECT_EQ(before->simulated, std::vector<SimulatedStateEntry>{simulated_entry(1.0)});
}

// The engine appends 33 states every 20 ms; once a target's ring exists that must stay off the heap.
TEST(SimulationStateHubHistory, AppendsToAnExistingRecordDoNotAllocate) {
    SimulationStateHub hub(4);
    // The first state of each kind may allocate the record and its storage, so both are added
    // before counting starts.
    add_simulated(hub, 5, 0.0);
    hub.add_real_state(5, 0.0, {0.0, 0.0, 0.0});

    // Read after the setup, so only the loop is measured. Its 49 rounds wrap a ring of 4 many
    // times. No status packet has been added yet, so even the first one must find its storage
    // ready.
    const long before = allocations_on_this_thread;
    for (int i = 1; i < 50; ++i) {
        hub.add_simulated_state(5, i, {1.0, 2.0, 3.0, 4.0, 5.0});
        hub.add_real_state(5, i, {1.0, 2.0, 3.0});
        hub.add_real_packet(i);
    }
    EXPECT_EQ(allocations_on_this_thread - before, 0);
    EXPECT_EQ(hub.get_target_history(5)->simulated.size(), 4u);
}

// --- clearing and removal --------------------------------------------------------------------------

class SimulationStateHubClearing : public ::testing::Test {
protected:
    // Gives both targets the same complete data, so a test can change one and use the other to
    // show that nothing else was touched. The hub member is already constructed when this runs.
    void SetUp() override {
        for (int id : {1, 2}) {
            add_simulated(hub, id, 1.0);
            hub.add_real_state(id, 1.0, {1.0, 1.0, 1.0});
            hub.set_real_heading(id, 45.0, 0.785);
        }
    }
    SimulationStateHub hub;
};

TEST_F(SimulationStateHubClearing, ClearRealTargetDataKeepsTheSimulatedHistory) {
    hub.clear_real_target_data(1);
    const auto history = hub.get_target_history(1);
    ASSERT_TRUE(history.has_value());
    EXPECT_TRUE(history->real.empty());
    EXPECT_EQ(history->simulated.size(), 1u);
    // Both headings belong to the real data and go with it; a heading left behind would describe a
    // target that is no longer reported.
    EXPECT_FALSE(hub.get_real_heading(1).has_value());
    EXPECT_FALSE(hub.get_raw_heading(1).has_value());
    EXPECT_EQ(hub.get_real_heading(2), 45.0);
    // One target with real entries is enough for this to be true, and target 2 still has its own.
    EXPECT_TRUE(hub.has_active_real_targets());

    // The records stay, but no target has real data any more.
    hub.clear_real_target_data(2);
    EXPECT_EQ(hub.get_all_target_ids(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(hub.has_active_real_targets());
}

// With an id the call empties one simulated history, without an id those of both targets. Real
// histories and headings come from another source and must survive either form.
TEST_F(SimulationStateHubClearing, ClearSimulatedDataForOneOrEveryTarget) {
    hub.clear_simulated_data(2);
    EXPECT_EQ(hub.get_target_history(1)->simulated.size(), 1u);
    EXPECT_TRUE(hub.get_target_history(2)->simulated.empty());

    hub.clear_simulated_data();
    EXPECT_TRUE(hub.get_target_history(1)->simulated.empty());
    EXPECT_EQ(hub.get_target_history(1)->real.size(), 1u);
    EXPECT_EQ(hub.get_target_history(2)->real.size(), 1u);
    EXPECT_EQ(hub.get_real_heading(1), 45.0);
}

// Unlike clearing, removal takes the id out of the list, so the history lookup returns no value
// instead of an empty history.
TEST_F(SimulationStateHubClearing, RemoveTargetDropsRecordAndHeadings) {
    hub.remove_target(1);
    EXPECT_FALSE(hub.get_target_history(1).has_value());
    EXPECT_FALSE(hub.get_real_heading(1).has_value());
    EXPECT_FALSE(hub.get_raw_heading(1).has_value());
    EXPECT_EQ(hub.get_all_target_ids(), std::vector<int>{2});
    hub.remove_target(99);  // unknown ids are ignored
    EXPECT_EQ(hub.get_all_target_ids(), std::vector<int>{2});
}

// Ids from text fields or reals reach these operations too; what does not convert changes nothing.
TEST_F(SimulationStateHubClearing, IdsGivenAsTextOrRealsAreConverted) {
    hub.clear_real_target_data("1");
    EXPECT_TRUE(hub.get_target_history(1)->real.empty());
    // A real number is cut to its whole part, so 2.9 addresses target 2.
    hub.clear_simulated_data(2.9);
    EXPECT_TRUE(hub.get_target_history(2)->simulated.empty());
    // Text may carry surrounding spaces and a plus sign. After this only target 1 is left, with
    // its simulated history intact for the checks below.
    hub.remove_target(std::string(" +2 "));
    EXPECT_EQ(hub.get_all_target_ids(), std::vector<int>{1});

    // Text must be a whole number: reading "1.5" leniently as 1 would remove target 1. NaN and
    // infinity have no integer value, 1e12 does not fit an int, and the cast makes the last case a
    // null text pointer instead of a plain null.
    for (const TargetIdArg& bad :
         {TargetIdArg("one"), TargetIdArg("1.5"), TargetIdArg(""), TargetIdArg(NaN), TargetIdArg(INF),
          TargetIdArg(1e12), TargetIdArg(static_cast<const char*>(nullptr))}) {
        hub.clear_simulated_data(bad);
        hub.remove_target(bad);
    }
    EXPECT_EQ(hub.get_target_history(1)->simulated.size(), 1u);
}

TEST(SimulationStateHubReset, DropsEverythingButTheArrivalWindows) {
    SimulationStateHub hub;
    add_simulated(hub, 1, 1.0);
    // The real state and the status packet feed separate arrival windows, so each of the two rates
    // at the end rests on its own single arrival.
    hub.add_real_state(1, 1.0, {1.0, 1.0, 1.0});
    hub.add_real_packet();
    hub.set_real_heading(1, 10.0, 10.0);
    hub.set_antenna_azimuth(20.0);
    hub.set_ownship_state({{"altitude_ft", 1000.0}});
    hub.set_simulation_origin({{"latitude", 45.0}});

    hub.reset();

    EXPECT_TRUE(hub.get_all_target_ids().empty());
    EXPECT_FALSE(hub.get_target_history(1).has_value());
    EXPECT_FALSE(hub.has_active_real_targets());
    EXPECT_FALSE(hub.get_real_heading(1).has_value());
    EXPECT_FALSE(hub.get_raw_heading(1).has_value());
    EXPECT_FALSE(hub.get_antenna_azimuth().azimuth_deg.has_value());
    EXPECT_FALSE(hub.get_antenna_azimuth().timestamp.has_value());
    // An empty object, not JSON null: the two compare unequal.
    EXPECT_EQ(hub.get_ownship_state(), ordered_json::object());
    EXPECT_EQ(hub.get_simulation_origin(), ordered_json::object());
    // Real time, one arrival of each kind within the last second: generous bounds hold on any machine.
    EXPECT_GE(hub.get_real_rate(60.0), 1.0 / 60.0);
    EXPECT_GE(hub.get_packet_rate(60.0), 1.0 / 60.0);
}

// --- headings and azimuths -----------------------------------------------------------------------

TEST(SimulationStateHubHeadings, RealHeadingIsReducedAndRawHeadingKeptAsSent) {
    // The heading is brought into the range from 0 up to but excluding 360, while the raw value
    // passes through untouched, even when negative. The divisor merely makes the raw value differ
    // from the heading; the hub does not relate the two.
    struct Case {
        double heading_deg;
        double stored_deg;
    };
    // -10 becomes 350 by adding 360, and 725 becomes 5 by taking off two turns. The last case is
    // about rounding: -1e-300 + 360 is exactly 360.0 in a double, which lies outside the range and
    // has to become 0.
    const Case cases[] = {{0.0, 0.0}, {45.5, 45.5}, {-10.0, 350.0}, {360.0, 0.0}, {725.0, 5.0}, {-1e-300, 0.0}};
    SimulationStateHub hub;
    for (const auto& c : cases) {
        hub.set_real_heading(4, c.heading_deg, c.heading_deg / 57.0);
        EXPECT_EQ(hub.get_real_heading(4), c.stored_deg) << c.heading_deg;
        EXPECT_EQ(hub.get_raw_heading(4), c.heading_deg / 57.0) << c.heading_deg;
    }
}

TEST(SimulationStateHubHeadings, MissingRawValueKeepsTheLastOneAndBadInputChangesNothing) {
    SimulationStateHub hub;
    EXPECT_FALSE(hub.get_real_heading(8).has_value());
    EXPECT_FALSE(hub.get_raw_heading(8).has_value());

    hub.set_real_heading(8, 90.0, 1.5708);
    // Without a raw value the heading moves on to 100 while the earlier 1.5708 stays, so the two
    // need not come from the same report.
    hub.set_real_heading(8, 100.0);
    EXPECT_EQ(hub.get_real_heading(8), 100.0);
    EXPECT_EQ(hub.get_raw_heading(8), 1.5708);

    // A heading that is not finite rejects the whole call: the valid raw value 2.0 passed with it
    // must not be stored either.
    hub.set_real_heading(8, NaN, 2.0);
    hub.set_real_heading(8, INF);
    hub.set_real_heading("eight", 50.0, 2.0);
    EXPECT_EQ(hub.get_real_heading(8), 100.0);
    EXPECT_EQ(hub.get_raw_heading(8), 1.5708);

    // Text, real and string forms of 9 must all reach the same record, in the setter as in the
    // getters.
    hub.set_real_heading("9", 30.0);
    EXPECT_EQ(hub.get_real_heading(9.0), 30.0);
    EXPECT_EQ(hub.get_real_heading(std::string("9")), 30.0);
    EXPECT_FALSE(hub.get_real_heading("nine").has_value());
}

TEST_F(ManualClockHub, AntennaAzimuthIsReducedAndStampedWithNowByDefault) {
    const auto empty = hub.get_antenna_azimuth();
    EXPECT_FALSE(empty.azimuth_deg.has_value());
    EXPECT_FALSE(empty.timestamp.has_value());

    // No time is given, so the stamp comes from the clock, which stands at 1000.0. The azimuth -30
    // is stored as 330.
    hub.set_antenna_azimuth(-30.0);
    EXPECT_EQ(hub.get_antenna_azimuth().azimuth_deg, 330.0);
    EXPECT_EQ(hub.get_antenna_azimuth().timestamp, 1000.0);

    // The given time 12.5 is older than the stored 1000.0 and still replaces it: the latest call
    // wins, not the latest time stamp.
    hub.set_antenna_azimuth(400.0, 12.5);
    EXPECT_EQ(hub.get_antenna_azimuth().azimuth_deg, 40.0);
    EXPECT_EQ(hub.get_antenna_azimuth().timestamp, 12.5);

    // Azimuth and time stamp are accepted or refused together. The second call has a usable
    // azimuth of 10, but its infinite time stamp keeps it out, so the pair 40 and 12.5 remains.
    hub.set_antenna_azimuth(NaN);
    hub.set_antenna_azimuth(10.0, INF);
    EXPECT_EQ(hub.get_antenna_azimuth().azimuth_deg, 40.0);
    EXPECT_EQ(hub.get_antenna_azimuth().timestamp, 12.5);
}

// Writes through one name and reads through the other, in both directions, so separate storage
// behind either name would fail.
TEST_F(ManualClockHub, PlatformAzimuthIsTheAntennaAzimuthUnderAnotherName) {
    hub.set_platform_azimuth(-90.0, 3.0);
    EXPECT_EQ(hub.get_antenna_azimuth().azimuth_deg, 270.0);
    hub.set_antenna_azimuth(15.0, 4.0);
    EXPECT_EQ(hub.get_platform_azimuth().azimuth_deg, 15.0);
    EXPECT_EQ(hub.get_platform_azimuth().timestamp, 4.0);
}

// --- ownship state and origin ---------------------------------------------------------------------

TEST(SimulationStateHubInversion, InvertAzimuthTable) {
    // An empty expected value means the input cannot be inverted, which is different from a result
    // of 0.
    struct Case {
        ordered_json value;
        std::optional<double> expected;
    };
    // Inverting negates the angle and reduces it to the range below 360: 450 becomes -450, and two
    // turns added give 270. The value 1e-300 negated and raised by 360 rounds to 360.0 and so must
    // come out as 0. Numeric text counts as a number, but trailing letters, a double sign and the
    // words for NaN and infinity do not, nor does a boolean.
    const Case cases[] = {
        {90, 270.0},
        {0, 0.0},
        {-90, 90.0},
        {450, 270.0},
        {360.0, 0.0},
        {180.0, 180.0},
        {"90", 270.0},
        {" -45.5 ", 45.5},
        {"+10", 350.0},
        {1e-300, 0.0},
        {nullptr, {}},
        {"abc", {}},
        {"90deg", {}},
        {"nan", {}},
        {"inf", {}},
        {true, {}},
        {ordered_json::array({90}), {}},
        {ordered_json::object(), {}},
        {"+-5", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(_invert_azimuth_deg(c.value), c.expected) << c.value.dump();
}

// Both getters return an empty object instead of JSON null before anything is set, so a reader can
// treat the two states alike.
TEST(SimulationStateHubOwnship, EmptyUntilFirstSet) {
    SimulationStateHub hub;
    EXPECT_EQ(hub.get_ownship_state(), ordered_json::object());
    EXPECT_EQ(hub.get_simulation_origin(), ordered_json::object());
}

TEST(SimulationStateHubOwnship, HeadingIsInvertedAndKeptRawAcrossLaterUpdates) {
    SimulationStateHub hub;
    hub.set_ownship_state({{ownship_keys::TIMESTAMP, 5.0},
                           {ownship_keys::POSITION_XY_FT, {100.0, -200.0}},
                           {ownship_keys::ALTITUDE_FT, 9000.0},
                           {ownship_keys::HEADING_DEG, 90.0},
                           {ownship_keys::LATITUDE, 45.1},
                           {ownship_keys::LONGITUDE, 9.2}});
    auto state = hub.get_ownship_state();
    EXPECT_EQ(state[ownship_keys::HEADING_DEG], 270.0);
    EXPECT_EQ(state[ownship_keys::HEADING_DEG_RAW], 90.0);

    // An update without a heading merges: new keys added, given keys overwritten, the rest kept.
    hub.set_ownship_state({{ownship_keys::TIMESTAMP, 6.0}, {ownship_keys::VELOCITY_XY_FPS, {10.0, 20.0}}});
    state = hub.get_ownship_state();
    EXPECT_EQ(state[ownship_keys::TIMESTAMP], 6.0);
    // The merge must leave the stored 270 alone. Inverting it a second time would turn it back
    // into 90 and contradict the raw value.
    EXPECT_EQ(state[ownship_keys::HEADING_DEG], 270.0);
    EXPECT_EQ(state[ownship_keys::HEADING_DEG_RAW], 90.0);
    EXPECT_EQ(state[ownship_keys::POSITION_XY_FT], ordered_json::array({100.0, -200.0}));
    EXPECT_EQ(state[ownship_keys::VELOCITY_XY_FPS], ordered_json::array({10.0, 20.0}));
    EXPECT_EQ(state[ownship_keys::LATITUDE], 45.1);

    // A heading given as numeric text converts like a number.
    hub.set_ownship_state({{ownship_keys::HEADING_DEG, "-30"}});
    state = hub.get_ownship_state();
    EXPECT_EQ(state[ownship_keys::HEADING_DEG], 30.0);
    // The raw key holds the number read from the text, not the text itself.
    EXPECT_EQ(state[ownship_keys::HEADING_DEG_RAW], -30.0);
}

// The radar feed sets samples, others set records: any mix must leave the state that setting each
// sample's record in its place leaves, whenever it is read.
TEST(SimulationStateHubOwnship, SamplesMergeAsTheirRecordsWould) {
    // Placed at the origin's position: the first has no geographic origin, the second one.
    const OwnshipSample first{5.0, 45.1, 9.2, 9000.0, 10.0, 20.0, 90.0, {100.0, -200.0, std::nullopt, std::nullopt}};
    // This origin also carries geographic values, so both shapes of an origin pass through the
    // conversion. Its heading of 359.5 inverts to 0.5.
    const OwnshipSample second{6.0, 45.2, 9.3, 9100.0, 11.0, 21.0, 359.5, {101.0, -201.0, 45.0, 9.0}};
    // Brings one key that does not come from the samples and one that overlaps with them. The
    // first must survive a later sample, while the heading must follow whichever was set last.
    const ordered_json extra{{"source", "controller"}, {ownship_keys::HEADING_DEG, 10.0}};
    using Step = std::variant<OwnshipSample, ordered_json, std::monostate>;  // monostate: reset
    // The sequences put records before, between and after samples, and a reset right behind one. A
    // sample dropped by a reset must not reappear, not even when a record is merged afterwards.
    const std::vector<std::vector<Step>> sequences{
        {first},
        {extra, first},
        {first, extra},
        {first, second},
        {first, extra, second},
        {first, std::monostate{}},
        {first, std::monostate{}, extra},
    };
    // Two hubs take the same steps; they differ only in whether a sample goes in directly or as
    // its record.
    for (std::size_t n = 0; n < sequences.size(); ++n) {
        SimulationStateHub by_sample;
        SimulationStateHub by_record;
        for (const Step& step : sequences[n]) {
            if (const auto* sample = std::get_if<OwnshipSample>(&step)) {
                by_sample.set_ownship_sample(*sample);
                by_record.set_ownship_state(sample->to_json());
            } else if (const auto* record = std::get_if<ordered_json>(&step)) {
                by_sample.set_ownship_state(*record);
                by_record.set_ownship_state(*record);
            } else {
                by_sample.reset();
                by_record.reset();
            }
        }
        // Comparing the text also covers the order of the keys and whether a number is held as an
        // integer or a real.
        EXPECT_EQ(by_sample.get_ownship_state().dump(), by_record.get_ownship_state().dump()) << "sequence " << n;
        // A second read sees the same.
        EXPECT_EQ(by_sample.get_ownship_state().dump(), by_record.get_ownship_state().dump()) << "sequence " << n;
    }

    // The comparison above would pass if both hubs were wrong in the same way, so a few results
    // are checked against fixed values.
    SimulationStateHub hub;
    hub.set_ownship_sample(first);
    const auto state = hub.get_ownship_state();
    EXPECT_EQ(state[ownship_keys::HEADING_DEG], 270.0);
    EXPECT_EQ(state[ownship_keys::HEADING_DEG_RAW], 90.0);
    EXPECT_EQ(state[ownship_keys::POSITION_XY_FT], ordered_json::array({100.0, -200.0}));
}

TEST(SimulationStateHubOwnship, OriginIsReadInPlace) {
    SimulationStateHub hub;
    hub.set_simulation_origin({{"latitude", 44.0}, {"position_xy_ft", {3.0, 4.0}}});
    // The call returns whatever the callback returns, here a double and below a string. The second
    // read shows that the callback sees the same record as the copying getter.
    EXPECT_EQ(hub.read_simulation_origin([](const ordered_json& origin) { return origin.at("latitude").get<double>(); }),
              44.0);
    EXPECT_EQ(hub.read_simulation_origin([](const ordered_json& origin) { return origin.dump(); }),
              hub.get_simulation_origin().dump());
}

TEST(SimulationStateHubOwnship, NonNumericHeadingIsStoredUnchangedWithoutRawKey) {
    // NaN counts as a number in JSON terms but cannot be inverted, so it is treated like text or
    // null. It is compared through dump() because NaN is unequal to itself; dump() writes it as
    // null.
    for (const ordered_json& heading : {ordered_json("north"), ordered_json(nullptr), ordered_json(NaN)}) {
        SimulationStateHub hub;
        hub.set_ownship_state({{ownship_keys::HEADING_DEG, heading}});
        const auto state = hub.get_ownship_state();
        EXPECT_EQ(state.at(ownship_keys::HEADING_DEG).dump(), heading.dump());
        EXPECT_FALSE(state.contains(ownship_keys::HEADING_DEG_RAW)) << heading.dump();
    }
}

TEST(SimulationStateHubOwnship, AnythingButAnObjectCountsAsEmpty) {
    SimulationStateHub hub;
    hub.set_ownship_state({{"altitude_ft", 1.0}});
    // Ownship updates merge, so a value without keys changes nothing and the altitude stays.
    hub.set_ownship_state(ordered_json::array({1, 2}));
    hub.set_ownship_state(nullptr);
    hub.set_ownship_state(42);
    EXPECT_EQ(hub.get_ownship_state(), (ordered_json{{"altitude_ft", 1.0}}));

    hub.set_simulation_origin({{"latitude", 1.0}});
    // The origin is replaced instead of merged, so here the same kind of value wipes the latitude
    // set before.
    hub.set_simulation_origin("origin");
    EXPECT_EQ(hub.get_simulation_origin(), ordered_json::object());
}

// The controller copies the ownship state into the origin when a run starts; later ownship updates
// must not reach the origin, and a new origin replaces the old one whole.
TEST(SimulationStateHubOwnship, OriginIsASnapshotReplacedWhole) {
    SimulationStateHub hub;
    hub.set_ownship_state({{ownship_keys::POSITION_XY_FT, {1.0, 2.0}},
                           {ownship_keys::LATITUDE, 44.0},
                           {ownship_keys::LONGITUDE, 8.0},
                           {ownship_keys::HEADING_DEG, 10.0}});
    // The record read back already holds the inverted heading and its raw value; they are handed
    // over together.
    hub.set_simulation_origin(hub.get_ownship_state());
    hub.set_ownship_state({{ownship_keys::POSITION_XY_FT, {50.0, 60.0}}, {ownship_keys::LATITUDE, 44.5}});

    auto origin = hub.get_simulation_origin();
    EXPECT_EQ(origin[ownship_keys::POSITION_XY_FT], ordered_json::array({1.0, 2.0}));
    EXPECT_EQ(origin[ownship_keys::LATITUDE], 44.0);
    // The origin stores the heading as given: 10 was inverted to 350 once, by the ownship setter.
    // A second inversion here would give 10 again.
    EXPECT_EQ(origin[ownship_keys::HEADING_DEG], 350.0);
    EXPECT_EQ(origin[ownship_keys::HEADING_DEG_RAW], 10.0);

    hub.set_simulation_origin({{ownship_keys::LATITUDE, 1.0}});
    origin = hub.get_simulation_origin();
    EXPECT_EQ(origin, (ordered_json{{ownship_keys::LATITUDE, 1.0}}));
}

// --- rates ---------------------------------------------------------------------------------------

TEST_F(ManualClockHub, PacketRateCountsArrivalsInsideTheWindow) {
    // The clock stands at 1000.0, so these arrivals are 3, 1, 0.75, 0.5 and 0 seconds old.
    for (double t : {997.0, 999.0, 999.25, 999.5, 1000.0}) hub.add_real_packet(t);
    struct Case {
        double window_seconds;
        double expected;
    };
    // The count is divided by the window, and an arrival exactly at its edge counts: 1 second
    // reaches back to 999.0 and finds 4. Ten seconds finds 5, hence 0.5. A window of 0 still holds
    // the arrival at 1000.0 and yields 1 instead of a division by zero; a negative window starts
    // after now and holds none.
    const Case cases[] = {{1.0, 4.0}, {0.5, 2.0 / 0.5}, {2.0, 2.0}, {10.0, 0.5}, {0.0, 1.0}, {-1.0, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(hub.get_packet_rate(c.window_seconds), c.expected) << c.window_seconds;

    // The newest arrival is now 5 seconds old, so the default window has run empty. A NaN window
    // must read as 0 as well, not as NaN.
    now_s = 1005.0;
    EXPECT_EQ(hub.get_packet_rate(), 0.0);
    EXPECT_EQ(hub.get_packet_rate(NaN), 0.0);
}

TEST_F(ManualClockHub, PacketWithoutTimeStampArrivesNow) {
    hub.add_real_packet();
    // The packet is 0.9 seconds old here and still inside the window; the next step makes it 1.1
    // seconds old and puts it outside.
    now_s += 0.9;
    EXPECT_EQ(hub.get_packet_rate(1.0), 1.0);
    now_s += 0.2;
    EXPECT_EQ(hub.get_packet_rate(1.0), 0.0);
}

// There is no value before the first packet. The real state stamped 2000.0 lies later than the
// packets and must not move the result, and the reset must leave it as it is.
TEST_F(ManualClockHub, LastPacketTimeIsTheNewestArrivalAndOutlivesAReset) {
    EXPECT_FALSE(hub.last_real_packet_time().has_value());
    hub.add_real_packet(990.0);
    hub.add_real_packet(995.5);
    EXPECT_EQ(hub.last_real_packet_time(), 995.5);
    hub.add_real_packet();
    EXPECT_EQ(hub.last_real_packet_time(), now_s);
    // Real states are not status packets.
    hub.add_real_state(1, 2000.0, {1.0, 1.0, 1.0});
    EXPECT_EQ(hub.last_real_packet_time(), now_s);
    hub.reset();
    EXPECT_EQ(hub.last_real_packet_time(), now_s);
}

// The walk back stops at the first arrival older than the window, even when newer ones lie behind it.
TEST_F(ManualClockHub, RateWalkStopsAtTheFirstOlderArrival) {
    // Going back from the last arrival, 999.7 and 999.8 count and 990.0 ends the walk, so 999.9 is
    // not reached. The result is 2, although three arrivals lie within the second.
    for (double t : {999.9, 990.0, 999.8, 999.7}) hub.add_real_packet(t);
    EXPECT_EQ(hub.get_packet_rate(1.0), 2.0);
}

TEST_F(ManualClockHub, RealRateCountsOneArrivalPerRealStateAtReceptionTime) {
    hub.add_real_state(1, 5.0, {0.0, 0.0, 0.0});  // the entry's own time stamp plays no part
    now_s = 1000.5;
    hub.add_real_state(2, 5.0, {0.0, 0.0, 0.0});
    hub.add_real_state(1, 5.0, {0.0, 0.0, 0.0});
    // A simulated state is no arrival, so the rate below counts the three real states and not
    // four.
    add_simulated(hub, 1, 1000.5);
    EXPECT_EQ(hub.get_real_rate(1.0), 3.0);
    // One second back is now 1000.2: the state received at 1000.0 drops out and the two from
    // 1000.5 remain.
    now_s = 1001.2;
    EXPECT_EQ(hub.get_real_rate(1.0), 2.0);
    EXPECT_EQ(hub.get_packet_rate(1.0), 0.0);
}

// A radar report's targets go in as one batch; it must leave the hub as adding each state and
// heading in turn does, bad headings included.
TEST_F(ManualClockHub, ReportBatchEqualsAddingEachStateAndHeading) {
    using Report = SimulationStateHub::RealStateReport;
    // Target 4 appears twice, so its second report must update the first: the heading goes from 90
    // to 270, while the missing raw value leaves 7.85. Target 9 has a NaN heading, so its position
    // is stored but neither its heading nor its raw value.
    const std::vector<Report> reports{{4, {1.0, 2.0, 3.0}, 450.0, 7.85},
                                      {9, {-1.0, 0.5, 100.0}, NaN, 1.0},
                                      {4, {1.5, 2.5, 3.5}, -90.0, std::nullopt}};
    // Runs on the same clock as the batch hub, so reception times cannot cause a difference
    // between the two.
    SimulationStateHub single(SimulationStateHub::DEFAULT_HISTORY_SIZE, [this] { return now_s; });
    for (const auto& r : reports) {
        single.add_real_state(r.target_id, 12.0, r.position);
        single.set_real_heading(r.target_id, r.heading_deg, r.raw_heading);
    }
    hub.add_real_states(12.0, reports);
    // An empty report must neither create a record nor count as an arrival; the rate at the end
    // stays at 3.
    hub.add_real_states(13.0, {});

    EXPECT_EQ(hub.get_all_target_ids(), single.get_all_target_ids());
    for (const int id : {4, 9}) {
        const auto batch_history = hub.get_target_history(id);
        const auto single_history = single.get_target_history(id);
        ASSERT_TRUE(batch_history && single_history);
        EXPECT_EQ(batch_history->real, single_history->real) << id;
        EXPECT_EQ(hub.get_real_heading(id), single.get_real_heading(id)) << id;
        EXPECT_EQ(hub.get_raw_heading(id), single.get_raw_heading(id)) << id;
    }
    EXPECT_EQ(hub.get_real_heading(4), 270.0);
    EXPECT_EQ(hub.get_raw_heading(4), 7.85);
    EXPECT_FALSE(hub.get_real_heading(9).has_value());
    // Arrivals are counted per state, not per batch: three reports give 3 within the second.
    EXPECT_EQ(hub.get_real_rate(1.0), 3.0);
}

// An engine tick's targets go in as one batch, as adding each in turn does; they count no arrival.
TEST_F(ManualClockHub, TickBatchEqualsAddingEachSimulatedState) {
    using Report = SimulationStateHub::SimulatedStateReport;
    // Target 3 appears twice in the same tick. Both entries must be kept, in order and under the
    // same time stamp, instead of the later one replacing the earlier.
    const std::vector<Report> reports{{3, {1.0, 2.0, 3.0, 400.0, -5.0}},
                                      {8, {-7.0, 0.25, 9000.0, 250.0, 0.0}},
                                      {3, {1.5, 2.5, 3.5, 401.0, -4.0}}};
    SimulationStateHub single(SimulationStateHub::DEFAULT_HISTORY_SIZE, [this] { return now_s; });
    for (const auto& r : reports) single.add_simulated_state(r.target_id, 20.0, r.state);
    hub.add_simulated_states(20.0, reports);
    hub.add_simulated_states(21.0, {});

    EXPECT_EQ(hub.get_all_target_ids(), single.get_all_target_ids());
    for (const int id : {3, 8}) {
        const auto batch_history = hub.get_target_history(id);
        const auto single_history = single.get_target_history(id);
        ASSERT_TRUE(batch_history && single_history);
        EXPECT_EQ(batch_history->simulated, single_history->simulated) << id;
    }
    // Fixed values beside the comparison: two entries for target 3, the newest with x 1.5 from the
    // last report.
    ASSERT_EQ(hub.get_target_history(3)->simulated.size(), 2U);
    EXPECT_EQ(hub.get_target_history(3)->simulated.back().x_ft, 1.5);
    EXPECT_EQ(hub.get_real_rate(1.0), 0.0);
}

// The arrivals share one time stamp, so age cannot remove them; only the limit on their number
// brings 10005 down to 10000.
TEST_F(ManualClockHub, WindowsKeepTheLatest10000Arrivals) {
    for (int i = 0; i < 10005; ++i) hub.add_real_packet(now_s);
    EXPECT_EQ(hub.get_packet_rate(1.0), 10000.0);
}

TEST(SimulationStateHubRates, ClockFailureReadsAsNoTraffic) {
    // Declared before the hub, because the hub's clock holds a reference to it and the flag has to
    // outlive the hub.
    std::atomic<bool> broken{false};
    SimulationStateHub hub(SimulationStateHub::DEFAULT_HISTORY_SIZE, [&broken] {
        if (broken) throw std::runtime_error("clock");
        return 1.0;
    });
    // The packet carries its own time stamp, equal to what the clock returns, so it lies inside
    // the window at the first read.
    hub.add_real_packet(1.0);
    EXPECT_EQ(hub.get_packet_rate(), 1.0);
    broken = true;
    // The packet is still stored, so this 0 comes from the failing clock and not from an empty
    // window. The exception must stay inside the getter; if it escaped, the test would fail.
    EXPECT_EQ(hub.get_packet_rate(), 0.0);
    EXPECT_EQ(hub.get_real_rate(), 0.0);
}

}  // namespace
}  // namespace rts
