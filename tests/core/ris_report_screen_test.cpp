/*
 * Passes RIS status datagrams through RisReportScreen and checks what it takes, what it counts and
 * what it logs. A plausible report is the starting point: a test changes one thing in it, wraps it
 * in a header and hands it to admit, which gives back the report or nothing. An accepted report
 * sets the time tag that later ones must exceed, so the order of calls matters within a test, and
 * the table-driven tests use a new screen for each case. Reception times are plain arguments, so
 * silences of seconds cost no waiting.
 */
#include "core/sfp/ris_report_screen.hpp"

#include "core/sfp/sfp_header.hpp"
#include "support/output_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::LogCapture;

// Every ordered comparison with NaN is false, so a check that only asks whether a value exceeds
// its limit would let it through. That is why several fields are tried with it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A report a radar in flight would send: ownship over the Ligurian sea, one target ahead.
SfpRisStatusPayload plausible_report(std::uint32_t timetag) {
    // Sets only what the cases need and leaves the rest at the defaults of the payload type. The
    // time tag is left to the caller because it decides whether a report counts as new.
    SfpRisStatusPayload report;
    report.scenario.timetag = timetag;
    report.scenario.latitude = 44.0F;
    report.scenario.longitude = 9.0F;
    report.scenario.baro_altitude = 3000.0F;
    report.scenario.vx = 200.0F;
    report.scenario.vy = -50.0F;
    report.scenario.true_heading = 1.0F;
    report.scenario.ant_nav_az = -0.5F;
    // The values are the live mark, heading, x, y and z. A first value of 0 would make the slot
    // empty and exempt it from the checks.
    report.tgt[3] = RisTarget{1, 1.5F, 20000.0F, -5000.0F, 3000.0F, {}};
    return report;
}

// The header is first made right for the payload and only then changed, so a case spoils exactly
// the field it names. The empty default must be tested before the call, because calling an empty
// std::function throws.
Bytes datagram_of(const Bytes& payload, const std::function<void(SFPHeader&)>& change_header = {}) {
    SFPHeader header = make_single_fragment_header(SFP_FLOW_RIS, 0, static_cast<std::uint16_t>(payload.size()));
    if (change_header) change_header(header);
    Bytes datagram = header.to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

Bytes datagram_of(const SfpRisStatusPayload& report) {
    return datagram_of(report.to_bytes());
}

using Counter = std::uint64_t RisScreeningCounts::*;

// One fault and its expected trace: make turns a plausible report into the faulty datagram,
// counted_as points to the one counter that must rise, and logged is a part of the message that
// must appear.
struct BadReport {
    const char* name;
    std::function<Bytes(SfpRisStatusPayload)> make;
    Counter counted_as;
    const char* logged;
};

// Works on its own copy of the report and builds the header afterwards, so sizes stay consistent
// and only the changed value can be the reason for a refusal.
Bytes with_report_change(SfpRisStatusPayload report, const std::function<void(SfpRisStatusPayload&)>& change) {
    change(report);
    return datagram_of(report);
}

// Built once, on the first call, and handed out by reference.
const std::vector<BadReport>& bad_reports() {
    static const std::vector<BadReport> cases = {
        {"two fragments announced",
         [](SfpRisStatusPayload r) { return datagram_of(r.to_bytes(), [](SFPHeader& h) { h.SFP_TOTFRGAS = 2; }); },
         &RisScreeningCounts::inconsistent_size, "header announces fragment 0 of 2"},
        {"a later fragment",
         [](SfpRisStatusPayload r) { return datagram_of(r.to_bytes(), [](SFPHeader& h) { h.SFP_FRAG = 1; }); },
         &RisScreeningCounts::inconsistent_size, "header announces fragment 1 of 1"},
        {"an offset",
         [](SfpRisStatusPayload r) { return datagram_of(r.to_bytes(), [](SFPHeader& h) { h.SFP_PLOFFSET = 8; }); },
         &RisScreeningCounts::inconsistent_size, "at offset 8"},
        {"fewer bytes announced than carried",
         [](SfpRisStatusPayload r) { return datagram_of(r.to_bytes(), [](SFPHeader& h) { h.SFP_PLSIZE = 1000; }); },
         &RisScreeningCounts::inconsistent_size, "with 1000 of 1148 bytes at offset 0, the datagram carries 1148"},
        {"a larger total",
         [](SfpRisStatusPayload r) { return datagram_of(r.to_bytes(), [](SFPHeader& h) { h.SFP_TOTSIZE = 2000; }); },
         &RisScreeningCounts::inconsistent_size, "with 1148 of 2000 bytes"},
        {"truncated on the way",
         [](SfpRisStatusPayload r) {
             // The cut comes after the header was written: it still announces 1148 bytes while
             // 1048 remain.
             Bytes datagram = datagram_of(r);
             datagram.resize(datagram.size() - 100);
             return datagram;
         },
         &RisScreeningCounts::inconsistent_size, "the datagram carries 1048"},
        {"consistent but too short",
         [](SfpRisStatusPayload) { return datagram_of(Bytes(200, 0)); }, &RisScreeningCounts::too_short,
         "Failed to parse SfpRisStatusPayload from buffer (len=200)"},
        {"latitude not a number",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.latitude = NaN; }); },
         &RisScreeningCounts::implausible, "ownship latitude is nan"},
        {"latitude beyond the pole",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.latitude = 90.5F; }); },
         &RisScreeningCounts::implausible, "ownship latitude is 90.5"},
        {"longitude infinite",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.longitude = -INF; }); },
         &RisScreeningCounts::implausible, "ownship longitude is -inf"},
        {"altitude in space",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.baro_altitude = 1e10F; }); },
         &RisScreeningCounts::implausible, "ownship altitude"},
        {"ownship faster than 3000 m/s",
         [](SfpRisStatusPayload r) {
             return with_report_change(r, [](auto& p) {
                 // 2400 and 1800 alone give exactly 3000 m/s. The vertical 1 m/s lifts the total
                 // by about 0.0002, so the case also shows that all three components count.
                 p.scenario.vx = 2400.0F;
                 p.scenario.vy = 1800.0F;
                 p.scenario.vz = 1.0F;
             });
         },
         &RisScreeningCounts::implausible, "ownship speed"},
        {"vertical speed not a number",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.vz = NaN; }); },
         &RisScreeningCounts::implausible, "ownship speed is nan"},
        {"heading of many turns",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.true_heading = 721.0F; }); },
         &RisScreeningCounts::implausible, "ownship heading is 721"},
        {"antenna azimuth not a number",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.ant_nav_az = NaN; }); },
         &RisScreeningCounts::implausible, "antenna azimuth is nan"},
        {"target at 6.6e22 ft",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.tgt[7] = {5, 0.0F, 2e22F, 0, 0, {}}; }); },
         &RisScreeningCounts::implausible, "target 7 x is "},
        {"target just beyond 5000 NM",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.tgt[3].y = -9260001.0F; }); },
         &RisScreeningCounts::implausible, "target 3 y is -9260001"},
        {"target altitude infinite",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.tgt[3].z = INF; }); },
         &RisScreeningCounts::implausible, "target 3 z is inf"},
        {"target heading not a number",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.tgt[31] = {1, NaN, 0, 0, 0, {}}; }); },
         &RisScreeningCounts::implausible, "target 31 heading is nan"},
        {"the same time tag again",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.timetag = 1000; }); },
         &RisScreeningCounts::stale, "time tag 1000 is not newer than 1000"},
        {"an older time tag (a replay)",
         [](SfpRisStatusPayload r) { return with_report_change(r, [](auto& p) { p.scenario.timetag = 400; }); },
         &RisScreeningCounts::stale, "time tag 400 is not newer than 1000"},
        {"half the counter's range ahead is behind",
         [](SfpRisStatusPayload r) {
             // Gives 2147484648, exactly half of the 32-bit range away from 1000. At that distance
             // ahead and behind are equally far, and the tie counts as behind.
             return with_report_change(r, [](auto& p) { p.scenario.timetag = 1000U + (1U << 31); });
         },
         &RisScreeningCounts::stale, "is not newer than 1000"},
    };
    return cases;
}

// Each case takes a good report with time tag 1000, then the faulty one, then a good one with
// 1001. Had the faulty report's 50000 been remembered, 1001 would be refused as older. All three
// receptions lie within 0.2 s, so no long silence excuses an old time tag.
TEST(RisReportScreen, BadReportsAreRefusedCountedAndLoggedAndLeaveTheTimeTagAlone) {
    for (const auto& c : bad_reports()) {
        RisReportScreen screen;
        ASSERT_TRUE(screen.admit(datagram_of(plausible_report(1000)), 10.0)) << c.name;
        // Starts capturing after the good report, so the records searched below come from the
        // refusal.
        LogCapture logs;
        // A bad report carries a later time tag unless its time tag is the fault.
        EXPECT_FALSE(screen.admit(c.make(plausible_report(50000)), 10.1)) << c.name;
        const auto counts = screen.counts();
        EXPECT_EQ(counts.*c.counted_as, 1U) << c.name;
        // Together with the line above, this shows that a refusal is counted under one reason
        // only.
        EXPECT_EQ(counts.refused(), 1U) << c.name;
        EXPECT_EQ(counts.accepted, 1U) << c.name;
        bool logged = false;
        for (const auto& record : logs.records()) logged = logged || record.message.find(c.logged) != std::string::npos;
        EXPECT_TRUE(logged) << c.name << ": no record with \"" << c.logged << "\"";
        // The refused report did not move the last time tag: the next one after 1000 is taken.
        EXPECT_TRUE(screen.admit(datagram_of(plausible_report(1001)), 10.2)) << c.name;
    }
}

// The counterpart of the refused cases: limits are inclusive, and slots that are not in use are
// not judged.
TEST(RisReportScreen, ValuesAtTheirLimitsAndEmptySlotsFullOfGarbageAreTaken) {
    struct Case {
        const char* name;
        std::function<void(SfpRisStatusPayload&)> change;
    };
    const Case cases[] = {
        {"speed of exactly 3000 m/s",
         [](auto& p) {
             // The squares add up to 9000000, whose root is exactly 3000. The negative vy shows
             // that the sign doesn't matter.
             p.scenario.vx = 2400.0F;
             p.scenario.vy = -1800.0F;
             p.scenario.vz = 0.0F;
         }},
        {"target at 5000 NM", [](auto& p) { p.tgt[3].x = 9260000.0F; }},
        {"poles and the date line",
         [](auto& p) {
             // The pole itself is allowed, while 90.5 was refused. A longitude of 359.9 is taken
             // too, so values are not confined to the range from -180 to 180.
             p.scenario.latitude = -90.0F;
             p.scenario.longitude = 359.9F;
         }},
        {"heading in degrees", [](auto& p) { p.tgt[3].heading = 359.0F; }},
        {"empty slot with garbage", [](auto& p) { p.tgt[10] = {0, NaN, INF, -INF, 1e30F, {}}; }},
        {"all slots live at the origin",
         [](auto& p) {
             // A live target with zeros everywhere is valid. Only the first value tells it from an
             // empty slot.
             for (auto& slot : p.tgt) slot = {1, 0.0F, 0.0F, 0.0F, 0.0F, {}};
         }},
    };
    for (const auto& c : cases) {
        RisReportScreen screen;
        SfpRisStatusPayload report = plausible_report(7);
        c.change(report);
        const auto taken = screen.admit(datagram_of(report), 1.0);
        ASSERT_TRUE(taken) << c.name;
        // Compares serialised bytes because one case holds NaN, which is unequal even to itself.
        // The garbage must come through unaltered.
        EXPECT_EQ(taken->to_bytes(), report.to_bytes()) << c.name;
    }
}

TEST(RisReportScreen, RandomBytesWithAPlausibleHeaderAreNeverTaken) {
    // The fixed seed makes a failing run repeatable with the same standard library. The
    // distribution draws int because the standard does not provide for 8-bit types there, hence
    // the cast below.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    RisReportScreen screen;
    for (int i = 0; i < 2000; ++i) {
        // Exactly the size of a report, so neither the length nor the header can be the cause of a
        // refusal and the values themselves have to be.
        Bytes payload(SfpRisStatusPayload::size());
        for (auto& value : payload) value = static_cast<std::uint8_t>(byte(random));
        // Random bytes read as a report hold live slots nearly everywhere.
        EXPECT_FALSE(screen.admit(datagram_of(payload), 1.0 + i * 0.01)) << i;
    }
    EXPECT_EQ(screen.counts().accepted, 0U);
    // All are counted as implausible and none as stale: nothing was ever accepted, so there is no
    // earlier time tag to compare with.
    EXPECT_EQ(screen.counts().implausible, 2000U);
}

// All steps run on one RisTimetagOrder, and each depends on the last one taken before it, so steps
// can't be moved or dropped alone. Refused steps leave that reference as it was.
TEST(RisTimetagOrder, NewerAcrossTheWrapNeverOlderOrRepeatedUntilTheRadarWasQuiet) {
    struct Step {
        const char* what;
        std::uint32_t timetag;
        double reception_s;
        bool taken;
    };
    // Order is judged by the distance modulo 2^32. From 4294967200 to 50 it is 146 forward, so 50
    // is newer, whereas 4294967295 then lies 51 behind 50 and is refused.
    const Step steps[] = {
        {"the first one of a connection", 4294967000U, 10.00, true},
        {"newer", 4294967200U, 10.02, true},
        {"the same again (a duplicate)", 4294967200U, 10.03, false},
        {"older (a replay)", 4294967100U, 10.04, false},
        {"past the wrap is newer", 50U, 10.05, true},
        {"before the wrap is now older", 4294967295U, 10.06, false},
        {"on after the wrap", 300U, 10.07, true},
        {"far older, long after the last one taken: a restarted radar", 5U, 12.5, true},
        {"then counted from there", 6U, 12.51, true},
        {"newer again", 400U, 12.52, true},
        {"a replay from before the restart is older now", 301U, 12.53, false},
    };
    // After more than 2.0 s without a report taken, any time tag is accepted. Time tag 5 arrives
    // at 12.5, which is 2.43 s after 300 was taken at 10.07, and so passes although it is older.
    RisTimetagOrder order(2.0);
    for (const auto& step : steps) {
        EXPECT_EQ(order.take(step.timetag, step.reception_s), step.taken) << step.what;
    }
    // The last step, 301, was refused for being 99 behind 400, so 400 must still stand.
    EXPECT_EQ(order.last(), 400U);

    // Time tag 1 is older than 400 and comes only 0.08 s after it was taken, so nothing but the
    // reset can explain that it is accepted.
    order.reset();
    EXPECT_TRUE(order.take(1, 12.6)) << "after a reset anything is the first";
}

TEST(RisReportScreen, ARestartTakesTheNextReportWhateverItsTimeTag) {
    RisReportScreen screen;
    ASSERT_TRUE(screen.admit(datagram_of(plausible_report(90000)), 5.0));
    EXPECT_FALSE(screen.admit(datagram_of(plausible_report(10)), 5.1));
    // The same time tag 10 was just refused, 0.1 s after 90000 was taken. After the restart it
    // passes, and its repetition is refused again, so the ordering resumes from the new report.
    screen.restart();
    EXPECT_TRUE(screen.admit(datagram_of(plausible_report(10)), 5.2));
    EXPECT_FALSE(screen.admit(datagram_of(plausible_report(10)), 5.3));
}

TEST(RisReportScreen, AFloodOfRefusedReportsIsCountedInFullButLoggedAtALimitedRate) {
    RisReportScreen screen;
    ASSERT_TRUE(screen.admit(datagram_of(plausible_report(1000)), 1.0));
    LogCapture logs;
    // Built once and sent unchanged, one time tag behind the accepted 1000.
    const Bytes replay = datagram_of(plausible_report(999));
    // Reception times run from 1.0 to 1.4999, so the silence since the accepted report stays under
    // half a second and no replay can pass as a restarted radar.
    for (int i = 0; i < 5000; ++i) screen.admit(replay, 1.0 + i * 1e-4);
    EXPECT_EQ(screen.counts().stale, 5000U);
    // Only refusal messages are counted, so other log records do not affect the bounds below.
    std::size_t warnings = 0;
    for (const auto& record : logs.records()) warnings += record.message.find("Refused RIS status report") != std::string::npos;
    // A burst per second at most; however slow the machine, 5000 replays do not take 1000 seconds.
    EXPECT_GE(warnings, 1U);
    EXPECT_LT(warnings, 500U);
}

}  // namespace
}  // namespace rts
