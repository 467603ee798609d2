/*
 * Pins down the exact text of the commands built from target states: the one-line legacy commands,
 * the indented JSON update and the compact JSON reset payloads. Most tests fill a TargetRecord
 * through the record helper, pass it to a builder and compare the result character by character or
 * after parsing it back. The builders share one rule, tested for each kind that takes numbers from
 * a caller: a value that is not finite is refused with std::invalid_argument instead of being
 * written.
 */
#include "core/commands/command_builder.hpp"
#include "core/model/models.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <stdexcept>
#include <string>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// Builds a target in the units of the model: nautical miles, degrees, feet per second and feet.
// Vertical speed, rcs and amplitude are not parameters and keep the defaults of TargetRecord
// unless a test sets them.
TargetRecord record(int id, double range_nm, double azimuth_deg, double speed_fps, double heading_deg,
                    double altitude_ft, bool active = true, bool traceable = true, bool restart = false) {
    TargetRecord target;
    target.target_id = id;
    target.current_range_nm = range_nm;
    target.current_azimuth_deg = azimuth_deg;
    target.current_velocity_fps = speed_fps;
    target.current_heading_deg = heading_deg;
    target.current_altitude_ft = altitude_ft;
    target.active = active;
    target.traceable = traceable;
    target.restart = restart;
    return target;
}

TEST(LegacyCommands, TgtinitCarriesStateAndQualifiers) {
    EXPECT_EQ(build_tgtinit(record(7, 10, -30, 250, 90, 5000)), "tgtinit 7 10.00 -30.00 250.00 90.00 5000.00 /s /t");
    // Edge cases of two-decimal rounding: -0.004 keeps its sign as -0.00, and 359.999 becomes
    // 360.00 without wrapping to 0. The /s and /t qualifiers have a negated form, while /r is
    // simply left out when restart is false, as in the first case.
    EXPECT_EQ(build_tgtinit(record(0, 0.004, -0.004, 1e6, 359.999, -12.345, false, false, true)),
              "tgtinit 0 0.00 -0.00 1000000.00 360.00 -12.35 /-s /-t /r");
}

TEST(LegacyCommands, TwoDecimalsDoNotFollowTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name has to be copied: the pointer setlocale returns may be invalidated by the next call
    // to it.
    const std::string saved = previous ? previous : "C";
    // Both locales write a decimal comma, which would turn 10.50 into 10,50 in locale-aware
    // formatting. If neither is installed the locale stays as it was and the test still passes,
    // but then shows nothing about commas.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const auto text = build_tgtset_from_target_state(record(3, 10.5, -45.5, 1, 2, 3));
    // The locale belongs to the whole process, so it is put back before the check to keep other
    // tests unaffected.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "tgtset 3 10.50 -45.50 1.00 2.00 3.00");
}

TEST(LegacyCommands, TgtsetFlagsOnlyWhenAsked) {
    const auto target = record(4, 1, 2, 3, 4, 5, true, false, true);
    EXPECT_EQ(build_tgtset_from_target_state(target), "tgtset 4 1.00 2.00 3.00 4.00 5.00");
    EXPECT_EQ(build_tgtset_from_target_state(target, true), "tgtset 4 1.00 2.00 3.00 4.00 5.00 /s /-t /r");
}

TEST(LegacyCommands, SelectiveWritesOnlyWhatIsGiven) {
    struct Case {
        const char* updates;
        const char* expected;
    };
    // The five slots are range, azimuth, velocity, heading and altitude, with * for a value not
    // given. Numbers keep their JSON form: 270 stays an integer and 300.0 keeps its decimal.
    // Unknown keys such as "colour" are ignored, and qualifiers come out as /s, /t, /r whatever
    // the order of the keys. A false restart writes nothing, while a false traceable writes /-t.
    const Case cases[] = {
        {R"({"heading_deg": 270})", "tgtset 3 * * * 270 *"},
        {R"({"heading_deg": 270, "active": false})", "tgtset 3 * * * 270 * /-s"},
        {R"({"range_nm": 12.5, "azimuth_deg": -0.1, "altitude_ft": 1e-05, "colour": 1})",
         "tgtset 3 12.5 -0.1 * * 1e-05"},
        {R"({"velocity_fps": 300.0, "traceable": true, "restart": true, "active": true})",
         "tgtset 3 * * 300.0 * * /s /t /r"},
        {R"({"restart": false, "traceable": false})", "tgtset 3 * * * * * /-t"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_tgtset_selective(3, Json::parse(c.updates)), c.expected) << c.updates;
}

TEST(LegacyCommands, FixedWords) {
    EXPECT_EQ(build_tgtreset(), "tgtreset -1");
    EXPECT_EQ(build_tgtreset(12), "tgtreset 12");
    EXPECT_EQ(build_pause(), "pause");
    EXPECT_EQ(build_continue(), "continue");
    EXPECT_EQ(build_aclatch(), "aclatch");
    EXPECT_EQ(build_acunlatch(), "acunlatch");
    EXPECT_EQ(build_reset(), "reset");
}

TEST(JsonUpdate, IndentedDocumentWithEveryMemberInOrder) {
    auto target = record(2, 10, -30.5, 100, 45, 1000, false);
    target.current_vertical_velocity_fps = -10;
    target.rcs = 5;
    target.amplitude = 0.1;
    // Lengths are converted to metres: 10 nm * 1852 = 18520, 100 ft/s * 0.3048 = 30.48, 1000 ft *
    // 0.3048 = 304.8. Angles stay in degrees, and UID is the ID plus 100. The inactive target
    // shows as "a": 0 together with the STOP command.
    const std::string expected = R"({
    "TGTS": [
        {
            "UID": 102,
            "ID": 2,
            "a": 0,
            "t": 1,
            "R": 18520.0,
            "NAZ": -30.5,
            "GV": 30.48,
            "VV": -3.048,
            "H": 45.0,
            "A": 304.8,
            "CMD": "STOP",
            "RCS": 5.0,
            "AMP": 0.1
        }
    ]
})";
    EXPECT_EQ(build_json_update({target}), expected);
}

TEST(JsonUpdate, EmptyListGlobalCommandAndEscapes) {
    EXPECT_EQ(build_json_update({}), "{\n    \"TGTS\": []\n}");
    EXPECT_EQ(build_json_update({}, "r\xC3\xA9set"), "{\n    \"TGTS\": [],\n    \"CMD\": \"r\\u00e9set\"\n}");
    EXPECT_EQ(build_json_update({}, ""), "{\n    \"TGTS\": []\n}");
}

TEST(JsonUpdate, TurnParametersOnlyOnTheirTarget) {
    TurnParams turns;
    // The map is keyed by target ID, so these two members belong to target 1 alone.
    turns[1] = Json{{"TR", -3.0}, {"TD", 1.0}};
    const auto document =
        Json::parse(build_json_update({record(1, 1, 0, 1, 0, 0), record(2, 1, 0, 1, 0, 0)}, std::nullopt, turns));
    const auto& first = document["TGTS"][0];
    const auto& second = document["TGTS"][1];
    // The 13 regular members plus TR and TD. Json is an ordered type, so stepping back from the
    // end also proves that the turn members come last, in the order given.
    ASSERT_EQ(first.size(), 15u);
    auto it = first.end();
    EXPECT_EQ((--it).key(), "TD");
    EXPECT_EQ((--it).key(), "TR");
    EXPECT_EQ(first["TR"], -3.0);
    EXPECT_FALSE(second.contains("TR"));
    EXPECT_EQ(second["UID"], 102);
}

TEST(JsonUpdate, RealsReadBackExactly) {
    const auto target = record(1, 1.0 / 3.0, 1e-7, 123456789.123, 0.1, 2e17);
    const auto document = Json::parse(build_json_update({target}));
    // Exact equality is intended: the written digits must restore the very same double, so the
    // expected value is computed with the same multiplication.
    EXPECT_EQ(document["TGTS"][0]["R"].get<double>(), 1.0 / 3.0 * NM_TO_M);
    EXPECT_EQ(document["TGTS"][0]["NAZ"].get<double>(), 1e-7);
    const auto text = build_json_update({target});
    EXPECT_NE(text.find("\"NAZ\": 1e-07"), std::string::npos) << text;
    // The comma is part of the search, so a longer rendering such as 0.10000000000000001 would not
    // match.
    EXPECT_NE(text.find("\"H\": 0.1,"), std::string::npos) << text;
}

// Puts NaN and both infinities into eight fields in turn, 24 rounds in all. The pointer to member
// lets one loop body overwrite whichever field the table names.
TEST(NonFiniteStates, AreNeverRenderedIntoACommand) {
    using Field = double TargetRecord::*;
    struct Case {
        const char* name;
        Field field;
        bool in_legacy;  // the legacy commands carry no vertical speed, rcs or amplitude
    };
    const Case fields[] = {
        {"current_range_nm", &TargetRecord::current_range_nm, true},
        {"current_azimuth_deg", &TargetRecord::current_azimuth_deg, true},
        {"current_velocity_fps", &TargetRecord::current_velocity_fps, true},
        {"current_heading_deg", &TargetRecord::current_heading_deg, true},
        {"current_altitude_ft", &TargetRecord::current_altitude_ft, true},
        {"current_vertical_velocity_fps", &TargetRecord::current_vertical_velocity_fps, false},
        {"rcs", &TargetRecord::rcs, false},
        {"amplitude", &TargetRecord::amplitude, false},
    };
    const double bad_values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    for (const auto& c : fields) {
        for (const double bad : bad_values) {
            SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(bad));
            TargetRecord target = record(6, 10, 20, 300, 90, 5000);
            target.*(c.field) = bad;
            // A valid target goes first to show that one bad entry refuses the whole document, and
            // that the message names the offender, 6, rather than 2.
            const TargetRecord good = record(2, 1, 2, 3, 4, 5);
            try {
                build_json_update({good, target});
                // Reached only if nothing was thrown; FAIL returns from the test function, so the
                // remaining rounds are skipped. A try block is used because the message is checked
                // as well as the type.
                FAIL() << "JSON document built";
            } catch (const std::invalid_argument& error) {
                EXPECT_NE(
                    std::string(error.what()).find(std::string("Target 6: ") + c.name + " is not a finite number"),
                    std::string::npos)
                    << error.what();
            }
            if (c.in_legacy) {
                EXPECT_THROW(build_tgtinit(target), std::invalid_argument);
                EXPECT_THROW(build_tgtset_from_target_state(target), std::invalid_argument);
                EXPECT_THROW(build_tgtset_from_target_state(target, true), std::invalid_argument);
            } else {
                // A bad value in a field the legacy line does not carry must not block that line.
                EXPECT_NO_THROW(build_tgtinit(target));
            }
        }
    }
}

TEST(NonFiniteStates, SelectiveValuesAndTurnParametersAreRefusedToo) {
    // JSON has no notation for NaN or infinity, and nlohmann's dump writes them as null, so they
    // have to be caught before rendering.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(build_tgtset_selective(3, Json{{"heading_deg", nan}}), std::invalid_argument);
    EXPECT_THROW(build_tgtset_selective(3, Json{{"range_nm", std::numeric_limits<double>::infinity()}}),
                 std::invalid_argument);
    EXPECT_EQ(build_tgtset_selective(3, Json{{"heading_deg", 270}, {"altitude_ft", 1.5}}), "tgtset 3 * * * 270 1.5");

    TurnParams turns;
    turns[1] = Json{{"TR", nan}, {"TD", 1.0}};
    EXPECT_THROW(build_json_update({record(1, 1, 0, 1, 0, 0)}, std::nullopt, turns), std::invalid_argument);
    // The same call with a finite TR succeeds, which ties the refusal above to the NaN.
    turns[1] = Json{{"TR", -3.0}, {"TD", 1.0}};
    EXPECT_NO_THROW(build_json_update({record(1, 1, 0, 1, 0, 0)}, std::nullopt, turns));
}

TEST(ResetIds, DefaultsGiveFourBatchesOfEight) {
    const auto payloads = build_json_reset_ids();
    ASSERT_EQ(payloads.size(), 4u);
    // Sizes include the newline. An entry with a one-digit ID takes 115 characters and the wrapper
    // 11, so the first batch is 8 * 115 + 7 commas + 11 + 1 = 939. IDs 8 to 15 contain six
    // two-digit numbers, giving 945, and the later batches eight, giving 947.
    const std::size_t sizes[] = {939, 945, 947, 947};
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(payloads[i].size(), sizes[i]) << i;
        EXPECT_EQ(payloads[i].back(), '\n');
        EXPECT_EQ(payloads[i].find(' '), std::string::npos);
        const auto document = Json::parse(payloads[i]);
        ASSERT_EQ(document["TGTS"].size(), 8u);
        // Batches follow each other without gap or overlap: they start at 0, 8, 16 and 24.
        EXPECT_EQ(document["TGTS"][0]["ID"], 8 * i);
    }
    const auto entry = Json::parse(payloads[0])["TGTS"][0];
    EXPECT_EQ(
        entry.dump(),
        R"({"UID":100,"ID":0,"a":0,"t":0,"R":0.0,"NAZ":0.0,"GV":0.0,"VV":0.0,"H":0.0,"A":0.0,"CMD":"STOP","RCS":0.0,"AMP":0.0})");
}

TEST(ResetIds, LimitsAndEdges) {
    // The first argument is the highest ID, counted from 0, and the second the size limit of a
    // payload, so this asks for one entry.
    const auto single = build_json_reset_ids(0, 1020);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].size(), 127u);  // 126 before the newline

    // Nothing fits: one payload with every entry.
    const auto oversized = build_json_reset_ids(31, 50);
    ASSERT_EQ(oversized.size(), 1u);
    EXPECT_EQ(Json::parse(oversized[0])["TGTS"].size(), 32u);

    // Exactly one entry fits: the limit is compared before the newline is added.
    const auto exact = build_json_reset_ids(2, 126);
    EXPECT_EQ(exact.size(), 3u);
    EXPECT_EQ(exact[0].size(), 127u);

    // A highest ID of -1 leaves no entries, yet the result is still one payload with an empty list
    // rather than an empty vector.
    const auto none = build_json_reset_ids(-1);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], "{\"TGTS\":[]}\n");

    EXPECT_THROW(build_json_reset_ids(33), std::invalid_argument);
}

TEST(TargetRecordOfTarget, TakesTheCurrentState) {
    Waypoint start;
    start.maneuver_type = ManeuverType::FLY_TO_POINT;
    start.target_range_nm = 10;
    start.target_azimuth_deg = -30;
    start.target_altitude_ft = 5000;
    Target target(7, {start}, true, true, false, false, std::nullopt, 2.5, 7.0);
    const TargetRecord snapshot(target);
    // The first waypoint supplies range, azimuth and altitude. It sets no speed or heading, and
    // both come out as 0.00.
    EXPECT_EQ(build_tgtinit(target), "tgtinit 7 10.00 -30.00 0.00 0.00 5000.00 /s /t");
    EXPECT_EQ(snapshot.rcs, 2.5);
    EXPECT_EQ(snapshot.amplitude, 7.0);
}

}  // namespace
}  // namespace rts
