/*
 * Checks how received text turns into changes of a TargetTable. Scripts enter through
 * execute_script() as legacy command lines or as a JSON document; many come from the sending
 * tool's own builders, so the tests also show that both sides agree on the format. Results are
 * read from the table in metres and radians, from the interpreter's counters and from the captured
 * log. Commands carry the time passed with the script, while motion is driven separately by
 * advance_to() on the table.
 */
#include "radar_emulator/command_interpreter.hpp"

#include "core/commands/command_builder.hpp"
#include "core/model/target_record.hpp"
#include "radar_emulator/emulator_logger.hpp"
#include "support/output_capture.hpp"
#include "utils/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rts::emulator {
namespace {

using logging::Level;
using testing::LogCapture;

constexpr double TOLERANCE_M = 1e-6;

// Values are in the tool's units: nautical miles, degrees, feet per second and feet. The
// interpreter has to convert them, and the tests compare the converted values.
TargetRecord record(int id, double range_nm, double azimuth_deg, double speed_fps, double heading_deg,
                    double altitude_ft, bool active = true, bool traceable = true) {
    TargetRecord target;
    target.target_id = id;
    target.active = active;
    target.traceable = traceable;
    target.current_range_nm = range_nm;
    target.current_azimuth_deg = azimuth_deg;
    target.current_velocity_fps = speed_fps;
    target.current_heading_deg = heading_deg;
    target.current_altitude_ft = altitude_ft;
    return target;
}

// The one-line form in which the SFP link sends a JSON document.
std::string compact_update(const std::vector<TargetRecord>& targets) {
    return dump_compact(json_update_document(targets));
}

class InterpreterTest : public ::testing::Test {
protected:
    void run(const std::string& text, double now_s = 0.0) { interpreter.execute_script(text, now_s); }
    // Throws for a missing id, so the test fails with a message and no null pointer is followed.
    // The reference shows the live target: a test that compares before and after has to copy the
    // value first.
    const EmulatedTarget& target(int id) {
        const EmulatedTarget* found = table.find(id);
        if (found == nullptr) throw std::runtime_error("no target " + std::to_string(id));
        return *found;
    }

    // Must stay declared before the interpreter, which is constructed from it; members are built
    // in declaration order.
    TargetTable table;
    CommandInterpreter interpreter{table};
};

// --- Legacy commands ---

TEST_F(InterpreterTest, TgtinitFromTheToolsBuilderPlacesTheTargetInMetresAndRadians) {
    // In SI units 10 NM is 18520 m, 5000 ft is 1524 m and 250 ft/s is 76.2 m/s.
    run(build_tgtinit(record(7, 10.0, -30.0, 250.0, 90.0, 5000.0)));

    const auto& placed = target(7);
    EXPECT_NEAR(placed.x_m, 18520.0 * std::cos(-30.0 * DEG_TO_RAD), TOLERANCE_M);
    // Negative azimuth is East of North: y (West) is negative.
    EXPECT_NEAR(placed.y_m, 18520.0 * std::sin(-30.0 * DEG_TO_RAD), TOLERANCE_M);
    EXPECT_LT(placed.y_m, 0.0);
    EXPECT_NEAR(placed.z_m, 1524.0, TOLERANCE_M);
    EXPECT_NEAR(placed.ground_speed_mps, 76.2, TOLERANCE_M);
    EXPECT_NEAR(placed.heading_rad, PI / 2.0, 1e-12);
    EXPECT_TRUE(placed.active);
    EXPECT_TRUE(placed.traceable);
    EXPECT_EQ(interpreter.counters().executed, 1U);
}

TEST_F(InterpreterTest, TgtinitQualifiersSetTheFlags) {
    struct Case {
        const char* qualifiers;
        bool active;
        bool traceable;
    };
    // The order of the cases matters. The one without qualifiers runs right after one that cleared
    // both flags on the same target, so it proves that tgtinit sets missing flags to true and does
    // not keep the old ones.
    const Case cases[] = {
        {"/s /t", true, true},        {"/-s /t", false, true}, {"/s /-t", true, false},
        {"/-s /-t /r", false, false}, {"", true, true},        {"/-t /-s", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qualifiers);
        run(std::string("tgtinit 4 1.00 0.00 0.00 0.00 0.00 ") + c.qualifiers);
        EXPECT_EQ(target(4).active, c.active);
        EXPECT_EQ(target(4).traceable, c.traceable);
    }
    EXPECT_EQ(interpreter.counters().malformed, 0U);
}

TEST_F(InterpreterTest, FullTgtsetWithoutFlagsKeepsTheFlagsAndWithFlagsChangesThem) {
    run(build_tgtinit(record(2, 5.0, 10.0, 100.0, 45.0, 1000.0, false, false)));
    // The record itself says active and traceable, yet the flags stay false: the builder sends
    // them only when its second argument is true, as in the later call.
    run(build_tgtset_from_target_state(record(2, 6.0, 20.0, 200.0, 90.0, 2000.0)));
    EXPECT_FALSE(target(2).active);
    EXPECT_FALSE(target(2).traceable);
    EXPECT_NEAR(target(2).range_m(), 6.0 * NM_TO_M, TOLERANCE_M);
    EXPECT_NEAR(target(2).azimuth_rad(), 20.0 * DEG_TO_RAD, 1e-12);

    run(build_tgtset_from_target_state(record(2, 6.0, 20.0, 200.0, 90.0, 2000.0), true));
    EXPECT_TRUE(target(2).active);
    EXPECT_TRUE(target(2).traceable);
}

TEST_F(InterpreterTest, SelectiveTgtsetChangesOnlyTheGivenValues) {
    run("tgtinit 3 10.00 30.00 200.00 45.00 3000.00 /s /t");
    // A copy, because target() returns a reference to the entry that the next commands change.
    const EmulatedTarget before = target(3);

    run(build_tgtset_selective(3, {{"heading_deg", 270}}));
    EXPECT_NEAR(target(3).heading_rad, 270.0 * DEG_TO_RAD, 1e-12);
    EXPECT_DOUBLE_EQ(target(3).x_m, before.x_m);
    EXPECT_DOUBLE_EQ(target(3).ground_speed_mps, before.ground_speed_mps);
    EXPECT_DOUBLE_EQ(target(3).z_m, before.z_m);

    // Range and azimuth form one position: the one not given is kept.
    run("tgtset 3 20 * * * *");
    EXPECT_NEAR(target(3).range_m(), 20.0 * NM_TO_M, TOLERANCE_M);
    EXPECT_NEAR(target(3).azimuth_rad(), 30.0 * DEG_TO_RAD, 1e-12);
    // The target stores x and y, so a new azimuth alone means working out the kept range from them
    // and placing the target again. The values after the id are range, azimuth, speed, heading and
    // altitude, and a star keeps the current one.
    run("tgtset 3 * -60.5 * * *");
    EXPECT_NEAR(target(3).range_m(), 20.0 * NM_TO_M, TOLERANCE_M);
    EXPECT_NEAR(target(3).azimuth_rad(), -60.5 * DEG_TO_RAD, 1e-12);

    // Only the flag that is given changes: active goes false while traceable stays true. 1000 ft
    // is 304.8 m.
    run(build_tgtset_selective(3, {{"altitude_ft", 1000}, {"active", false}}));
    EXPECT_NEAR(target(3).z_m, 304.8, TOLERANCE_M);
    EXPECT_FALSE(target(3).active);
    EXPECT_TRUE(target(3).traceable);
    EXPECT_EQ(interpreter.counters().malformed, 0U);
}

TEST_F(InterpreterTest, TgtsetOfAnUnknownIdCreatesAnActiveTarget) {
    run("tgtset 9 1.00 0.00 10.00 0.00 100.00");
    EXPECT_TRUE(target(9).active);
    EXPECT_NEAR(target(9).x_m, NM_TO_M, TOLERANCE_M);
}

TEST_F(InterpreterTest, ResetForms) {
    struct Case {
        const char* command;
        std::size_t targets_left;
        std::size_t active_left;
    };
    // Stopping and removing differ: "tgtset /-s" keeps all three targets but leaves none active,
    // while the reset forms delete them. An id of -1 stands for all targets.
    const Case cases[] = {
        {"tgtset /-s", 3, 0},
        {"tgtreset 1", 2, 2},
        {"tgtreset -1", 0, 0},
        {"reset", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case gets its own table and interpreter, so the counts start from zero: three
        // tgtinit commands plus the one under test make four executed.
        TargetTable fresh;
        CommandInterpreter local(fresh);
        for (int id = 0; id < 3; ++id) local.execute_script(build_tgtinit(record(id, 1.0, 0.0, 0.0, 0.0, 0.0)), 0.0);
        local.execute_script(c.command, 1.0);
        EXPECT_EQ(fresh.size(), c.targets_left);
        EXPECT_EQ(fresh.active_count(), c.active_left);
        EXPECT_EQ(local.counters().executed, 4U);
    }
}

TEST_F(InterpreterTest, TgtsetAllWithSReactivatesAndRestartsTheAcquisition) {
    run("tgtinit 1 1 0 0 0 0 /s /t", 0.0);
    run("tgtset /-s", 1.0);
    // Without an id the command applies to the whole table. The target was stopped at 1.0 s, so
    // becoming active again moves the start of its acquisition to 2.0 s.
    run("tgtset /s /-t", 2.0);
    EXPECT_TRUE(target(1).active);
    EXPECT_FALSE(target(1).traceable);
    EXPECT_DOUBLE_EQ(target(1).active_since_s, 2.0);
}

TEST_F(InterpreterTest, RestartQualifierRestartsTheAcquisitionOfAnActiveTarget) {
    run("tgtinit 1 1 0 0 0 0 /s /t", 0.0);
    // Repeating tgtinit on a target that is already active keeps its acquisition start at 0.0 s;
    // it takes the /r qualifier to move it.
    run("tgtinit 1 1 0 0 0 0 /s /t", 3.0);
    EXPECT_DOUBLE_EQ(target(1).active_since_s, 0.0);
    run("tgtinit 1 1 0 0 0 0 /s /t /r", 5.0);
    EXPECT_DOUBLE_EQ(target(1).active_since_s, 5.0);
}

TEST_F(InterpreterTest, PauseFreezesMotionAndContinueResumesWithoutCatchingUp) {
    // 100 ft/s due North.
    run("tgtinit 1 0 0 100 0 0 /s /t", 0.0);
    table.advance_to(1.0);
    // Keeps the number and not a reference, since the target goes on moving after the pause.
    const double at_pause = target(1).x_m;
    EXPECT_NEAR(at_pause, 30.48, TOLERANCE_M);

    run("pause", 1.0);
    // The clock has to pass over the paused time without moving anything. If those 4 s were made
    // up after "continue", the target would jump by an extra 121.92 m at 30.48 m/s.
    table.advance_to(5.0);
    EXPECT_DOUBLE_EQ(target(1).x_m, at_pause);
    EXPECT_TRUE(table.paused());

    run("continue", 5.0);
    table.advance_to(6.0);
    EXPECT_NEAR(target(1).x_m, at_pause + 30.48, TOLERANCE_M);
    EXPECT_FALSE(table.paused());
}

TEST_F(InterpreterTest, LatchedCommandsTakeEffectAtTheUnlatchInOrder) {
    std::vector<ExecutedCommand> seen;
    // The listener holds a reference to a local vector, so no command may run on this interpreter
    // after the test body ends.
    interpreter.set_listener([&](const ExecutedCommand& command) { seen.push_back(command); });

    run("pause", 0.0);
    run("aclatch", 0.5);
    run("tgtinit 1 10 0 0 90 0 /s /t", 1.0);
    run("tgtset 1 * * * 180 *", 2.0);
    EXPECT_EQ(table.size(), 0U);
    EXPECT_TRUE(interpreter.latched());
    // Only the two target commands are held. The aclatch itself has already run, and so has the
    // pause before it.
    EXPECT_EQ(interpreter.held_count(), 2U);

    run("acunlatch", 3.0);
    ASSERT_NE(table.find(1), nullptr);
    // The later command of the two wins: they ran in the order sent.
    EXPECT_NEAR(target(1).heading_rad, PI, 1e-12);
    EXPECT_FALSE(interpreter.latched());

    // Held commands are reported when they run, not when they arrive. They come before the
    // acunlatch that released them, which keeps the list in the order sent.
    ASSERT_EQ(seen.size(), 5U);
    const std::vector<std::string> texts = {"pause", "aclatch", "tgtinit 1 10 0 0 90 0 /s /t", "tgtset 1 * * * 180 *",
                                            "acunlatch"};
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(seen[i].text, texts[i]);
    EXPECT_DOUBLE_EQ(seen[2].received_s, 1.0);
    // The two times differ for a held command: it arrived at 1.0 s and ran at the release, 3.0 s.
    EXPECT_DOUBLE_EQ(seen[2].executed_s, 3.0);
    EXPECT_DOUBLE_EQ(seen[3].received_s, 2.0);
}

TEST_F(InterpreterTest, ScenarioBracketOfTheToolStartsTheTargetsTogether) {
    // Mixes both line endings and includes a blank line, which must not count as a command: the
    // total is six, made up of pause, aclatch, two tgtinit, acunlatch and continue.
    const std::string script = build_pause() + "\r\n" + build_aclatch() + "\n" +
                               build_tgtinit(record(0, 1.0, 0.0, 100.0, 0.0, 0.0)) + "\n" +
                               build_tgtinit(record(1, 2.0, 90.0, 100.0, 0.0, 0.0)) + "\n" + build_acunlatch() +
                               "\n\n" + build_continue() + "\n";
    run(script, 0.0);
    EXPECT_EQ(table.active_count(), 2U);
    EXPECT_FALSE(table.paused());
    EXPECT_EQ(interpreter.counters().executed, 6U);
}

TEST_F(InterpreterTest, SettingsAreAcceptedWithoutEffect) {
    run("mex.t_rows=80");
    EXPECT_EQ(interpreter.counters().executed, 1U);
    EXPECT_EQ(interpreter.counters().unknown, 0U);
    EXPECT_EQ(table.size(), 0U);
}

TEST_F(InterpreterTest, BadLegacyCommandsAreCountedLoggedAndChangeNothing) {
    struct Case {
        const char* line;
        bool unknown;
    };
    // Only an unrecognised command word counts as unknown; a known word with bad arguments is
    // malformed. An id of -1 is refused here although tgtreset accepts it, and "nan" needs its own
    // refusal because standard number parsers accept it.
    const Case cases[] = {
        {"fly 1 2", true},
        {"tgtinit", false},
        {"tgtinit 1 2 3", false},
        {"tgtinit 1 a 2 3 4 5", false},
        {"tgtinit 40 1 2 3 4 5", false},
        {"tgtinit -1 1 2 3 4 5", false},
        {"tgtinit 1 1 2 3 4 5 /x", false},
        {"tgtinit 1 1 2 3 4 5 /s /-s", false},
        {"tgtinit 1 * 2 3 4 5", false},
        {"tgtinit 1 1 2 3 4 nan", false},
        {"tgtinit 1 1 2 3 4 5 /s junk", false},
        {"tgtset 1 * * *", false},
        {"tgtset /r", false},
        {"tgtreset", false},
        {"tgtreset abc", false},
        {"pause now", false},
    };
    const LogCapture log(emulator_logger());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A copy of the counters, so each case is judged by what it adds and not by the running
        // total.
        const auto before = interpreter.counters();
        run(c.line);
        EXPECT_EQ(interpreter.counters().unknown - before.unknown, c.unknown ? 1U : 0U);
        EXPECT_EQ(interpreter.counters().malformed - before.malformed, c.unknown ? 0U : 1U);
        EXPECT_TRUE(log.contains(Level::WARNING, c.line));
    }
    // Several of the lines start with a valid id and go wrong only later. That no target exists
    // shows that a command is checked as a whole before it touches the table.
    EXPECT_EQ(table.size(), 0U);
    EXPECT_EQ(interpreter.counters().executed, 0U);
    EXPECT_FALSE(table.paused());
}

TEST_F(InterpreterTest, ControlCharactersOfReceivedTextNeverReachTheLog) {
    const LogCapture log(emulator_logger());
    run("tgtinit 1 \x1b[2J 2 3 4 5");
    // 501 characters in one word; the size check below requires the logged message to be shorter,
    // so long input has to be cut.
    run(std::string("x") + std::string(500, 'y'));
    EXPECT_TRUE(log.contains(Level::WARNING, "tgtinit 1 ?[2J 2 3 4 5"));
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.message.find('\x1b'), std::string::npos) << record.message;
        EXPECT_LT(record.message.size(), 500U);
    }
}

TEST_F(InterpreterTest, ABadLineDoesNotStopTheOtherLinesOfTheScript) {
    run("tgtinit 1 1 0 0 0 0\nbogus\ntgtinit 2 1 0 0 0 0\n");
    EXPECT_EQ(table.size(), 2U);
    EXPECT_EQ(interpreter.counters().unknown, 1U);
}

// --- JSON documents ---

TEST_F(InterpreterTest, JsonEntriesOfTheToolsBuilderSetTheStateInSiUnits) {
    TargetRecord climbing = record(5, 10.0, 45.0, 300.0, 135.0, 10000.0);
    climbing.current_vertical_velocity_fps = 20.0;
    // The same update in the builder's layout and in the compact one must give the same state. A
    // fresh table per document keeps the second from passing on the results of the first.
    for (const std::string& document : {build_json_update({climbing}), compact_update({climbing})}) {
        SCOPED_TRACE(document);
        TargetTable fresh;
        CommandInterpreter local(fresh);
        local.execute_script(document, 0.0);
        const EmulatedTarget* placed = fresh.find(5);
        ASSERT_NE(placed, nullptr);
        EXPECT_NEAR(placed->range_m(), 18520.0, 1e-6);
        EXPECT_NEAR(placed->azimuth_rad(), 45.0 * DEG_TO_RAD, 1e-12);
        EXPECT_NEAR(placed->ground_speed_mps, 300.0 * FPS_TO_MPS, 1e-9);
        EXPECT_NEAR(placed->vertical_speed_mps, 20.0 * FPS_TO_MPS, 1e-9);
        EXPECT_NEAR(placed->heading_rad, 135.0 * DEG_TO_RAD, 1e-12);
        EXPECT_NEAR(placed->z_m, 3048.0, 1e-6);
        EXPECT_TRUE(placed->active);
        EXPECT_EQ(local.counters().executed, 1U);
        EXPECT_EQ(local.counters().malformed, 0U);
    }
}

TEST_F(InterpreterTest, JsonTurnRateTurnsForTheTurnDurationOnly) {
    TurnParams turns;
    // Keyed by target id: TR is the rate in degrees per second and TD its duration in seconds. 3
    // degrees per second for 1 s turns the heading to 3 degrees, where it must still be at 3 s.
    turns[1] = {{"TR", 3.0}, {"TD", 1.0}};
    run(build_json_update({record(1, 1.0, 0.0, 200.0, 0.0, 0.0)}, std::nullopt, turns), 0.0);
    EXPECT_NEAR(target(1).turn_rate_rad_s, 3.0 * DEG_TO_RAD, 1e-12);

    table.advance_to(1.0);
    EXPECT_NEAR(target(1).heading_rad, 3.0 * DEG_TO_RAD, 1e-9);
    table.advance_to(3.0);
    EXPECT_NEAR(target(1).heading_rad, 3.0 * DEG_TO_RAD, 1e-9);

    // The next update without "TR" flies straight.
    run(build_json_update({record(1, 1.0, 0.0, 200.0, 10.0, 0.0)}), 3.0);
    EXPECT_DOUBLE_EQ(target(1).turn_rate_rad_s, 0.0);
}

TEST_F(InterpreterTest, JsonInactiveOrStoppedEntriesDeactivate) {
    struct Case {
        const char* entry;
        bool active;
    };
    // An entry leaves its target active only if neither field stops it: STOP wins even over "a":1,
    // and an absent "a" does not deactivate. The "a" field may be a number or a boolean.
    const Case cases[] = {
        {R"({"ID":1,"a":0,"CMD":"STOP"})", false},
        {R"({"ID":1,"a":1,"CMD":"STOP"})", false},
        {R"({"ID":1,"a":0})", false},
        {R"({"ID":1,"a":false})", false},
        {R"({"ID":1,"CMD":"continue"})", true},
        {R"({"ID":1,"R":100.0})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Makes target 1 active again, since the case before may have stopped it.
        run("tgtinit 1 1 0 0 0 0 /s /t");
        run(std::string(R"({"TGTS":[)") + c.entry + "]}");
        EXPECT_EQ(target(1).active, c.active);
    }
    EXPECT_EQ(interpreter.counters().malformed, 0U);
}

TEST_F(InterpreterTest, JsonGlobalResetClearsBeforeTheEntriesOfTheSameDocument) {
    run("tgtinit 1 1 0 0 0 0\ntgtinit 2 1 0 0 0 0");
    run(JSON_GLOBAL_RESET_COMMAND);
    EXPECT_EQ(table.size(), 0U);

    run("tgtinit 1 1 0 0 0 0");
    // Target 3 survives only because the reset runs first; applied after the entries it would
    // delete that target too.
    run(build_json_update({record(3, 1.0, 0.0, 0.0, 0.0, 0.0)}, std::string("reset")));
    EXPECT_EQ(table.find(1), nullptr);
    EXPECT_NE(table.find(3), nullptr);
}

TEST_F(InterpreterTest, IgnoredJsonResetLeavesThePerIdFallbackWorking) {
    TargetTable fresh;
    // The first flag makes the interpreter ignore the JSON global reset; the second, used in the
    // next test, refuses every kind of clearing.
    CommandInterpreter local(fresh, InterpreterSettings{true, false});
    for (int id = 0; id < 4; ++id) local.execute_script(build_tgtinit(record(id, 1.0, 0.0, 0.0, 0.0, 0.0)), 0.0);

    local.execute_script(JSON_GLOBAL_RESET_COMMAND, 1.0);
    EXPECT_EQ(fresh.active_count(), 4U);
    EXPECT_EQ(local.counters().ignored_clears, 1U);

    // These payloads stop targets id by id, so they pass as ordinary updates even though the
    // global reset is ignored.
    for (const auto& payload : build_json_reset_ids()) local.execute_script(payload, 2.0);
    EXPECT_EQ(fresh.active_count(), 0U);
    EXPECT_EQ(local.counters().malformed, 0U);
}

TEST_F(InterpreterTest, NeverClearRefusesEveryResetAndDeactivation) {
    const std::vector<std::string> clears = {
        "tgtset /-s", "reset", "tgtreset -1", "tgtreset 0", "tgtset 0 * * * * * /-s", JSON_GLOBAL_RESET_COMMAND};
    TargetTable fresh;
    CommandInterpreter local(fresh, InterpreterSettings{false, true});
    for (int id = 0; id < 3; ++id) local.execute_script(build_tgtinit(record(id, 1.0, 0.0, 0.0, 0.0, 0.0)), 0.0);
    for (const auto& clear : clears) local.execute_script(clear, 1.0);
    for (const auto& payload : build_json_reset_ids()) local.execute_script(payload, 2.0);

    EXPECT_EQ(fresh.active_count(), 3U);
    // Six refused commands plus at least one refusal for each of the three active targets named in
    // the reset payloads, so nine or more.
    EXPECT_GE(local.counters().ignored_clears, clears.size() + 3);
    // Ids the reset payloads name for the first time are created stopped: nothing was cleared.
    ASSERT_NE(fresh.find(10), nullptr);
    EXPECT_FALSE(fresh.find(10)->active);
}

TEST_F(InterpreterTest, MalformedJsonIsCountedAndLogged) {
    // Covers text that does not parse, a top level that is not an object, an object with neither
    // TGTS nor CMD, and fields of the wrong type. Each document counts as malformed exactly once.
    const char* documents[] = {
        "{", "[1, 2]", "{}", R"({"TGTS": 5})", R"({"CMD": 3})", R"({"TGTS": [], )",
    };
    const LogCapture log(emulator_logger());
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const auto before = interpreter.counters().malformed;
        run(document);
        EXPECT_EQ(interpreter.counters().malformed, before + 1);
    }
    EXPECT_EQ(interpreter.counters().executed, 0U);
    EXPECT_TRUE(log.contains(Level::WARNING, "Malformed JSON command"));
}

TEST_F(InterpreterTest, BadJsonEntriesAreLeftOutAndTheRestApplied) {
    // Five entries are bad: a range that is not a number, a missing id, an id out of range, a
    // fractional id and an unknown CMD. Only the last entry applies, and its range is in metres,
    // unlike the nautical miles of the legacy commands.
    run(R"({"TGTS":[{"ID":1,"R":"far"},{"R":5},{"ID":40},{"ID":2.5},{"ID":3,"CMD":"JUMP"},{"ID":2,"R":100.0}]})");
    EXPECT_EQ(interpreter.counters().malformed, 5U);
    // The bad entries with the usable ids 1 and 3 must not leave a half-filled target behind.
    EXPECT_EQ(table.size(), 1U);
    EXPECT_NEAR(target(2).range_m(), 100.0, TOLERANCE_M);
    EXPECT_EQ(interpreter.counters().executed, 1U);
}

TEST_F(InterpreterTest, UnknownGlobalCmdIsCountedAndTheEntriesStillApply) {
    // A well-formed CMD with an unrecognised word counts as unknown, not malformed, and does not
    // discard the entries beside it.
    run(R"({"TGTS":[{"ID":4,"R":10.0}],"CMD":"dance"})");
    EXPECT_EQ(interpreter.counters().unknown, 1U);
    EXPECT_NE(table.find(4), nullptr);
}

}  // namespace
}  // namespace rts::emulator
