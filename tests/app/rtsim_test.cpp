/*
 * Checks rtsim from its arguments to its exit status and both output streams, mainly for the path,
 * commands and run commands. The fixture writes the same scenario twice, alone in one.json and as
 * the second entry of scenarios.json, and the tests compare the output with text worked out from
 * it. Good input gives status 0 with the data on standard output; refused input gives status 2,
 * nothing on standard output and one line on standard error. The last test repeats a few of these
 * checks on the built program, started through the shell.
 */
#include "core/model/models.hpp"
#include "app/rtsim/rtsim.hpp"
#include "support/temp_dir.hpp"
#include "utils/build_info.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;
using testing::TempDir;

// The streams are separate because several tests require that a message on one leaves the other
// clean.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// The command comes first in the arguments, with no program name before it. Everything runs inside
// the test process, writing to string streams.
Result rtsim(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::rtsim_main(args, out, err);
    return {status, out.str(), err.str()};
}

// The line end after the last line adds no empty entry, so the size is the number of lines
// printed, header included.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty field at the very end of a line would be dropped, so the size is one short for such a
// line. The path rows end in the "active" digit, which is therefore found at index 11.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// Target 1 flies 10 s West at 500 ft/s; target 2 starts with a manoeuvre-free jump; target 5 has
// no Fly to Point first and so never moves.
const char* SCENARIO = R"({"name": "Bench", "targets": [
    {"target_id": 1, "trajectory": [
        {"maneuver_type": "Fly to Point", "target_range_nm": 0, "target_azimuth_deg": 0, "target_altitude_ft": 1000},
        {"maneuver_type": "Fly for Duration", "duration_s": 1.0, "target_velocity_fps": 500.0, "target_heading_deg": 90.0}]},
    {"target_id": 2, "active": true, "traceable": false, "trajectory": [
        {"maneuver_type": "Fly to Point", "target_range_nm": 10, "target_azimuth_deg": -30, "target_altitude_ft": 5000,
         "target_velocity_fps": 250, "target_heading_deg": 90}]},
    {"target_id": 5, "trajectory": [{"maneuver_type": "Fly for Duration"}]}]})";

// A scenario whose one waypoint value is a hundred thousand arrays deep.
std::string deep_waypoint_file() {
    // The brackets balance, so the file is well-formed JSON and can be refused for its depth
    // alone. One array per level would exhaust the stack of a reader that recurses without a
    // limit.
    return R"({"name": "Deep", "targets": [{"target_id": 1, "trajectory": [{"maneuver_type": "Fly to Point",
        "target_range_nm": )" +
           std::string(100000, '[') + std::string(100000, ']') + "}]}]}";
}

class RtsimTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(dir / "one.json", SCENARIO);
        // The ordered JSON type keeps "Empty" in front of "Bench". A test that gives no scenario
        // name depends on that order; a sorted object would put "Bench" first.
        Json file = Json::object();
        file["Empty"] = Json{{"name", "Empty"}, {"targets", Json::array()}};
        file["Bench"] = Json::parse(SCENARIO);
        testing::write_file(dir / "scenarios.json", file.dump(4));
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    TempDir dir;
};

// The manoeuvre lasts 1 s, so steps of 0.25 s give rows at 0, 0.25, 0.5, 0.75 and 1.0.
TEST_F(RtsimTest, PathFollowsTheTargetUntilItFinishes) {
    const auto result = rtsim({"path", "--scenario-file", path("one.json"), "--target", "1", "--step", "0.25"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 1u + 1u + 4u);
    EXPECT_EQ(lines[0],
              "t_s,x_ft,y_ft,z_ft,range_nm,azimuth_deg,altitude_ft,heading_deg,pitch_deg,speed_fps,vertical_speed_fps,"
              "active");
    // The first row is the state before any step. The target already stands at the point of its
    // first manoeuvre, with the speed and heading of the one that follows.
    EXPECT_EQ(lines[1], "0.0,0.0,0.0,1000.0,0.0,0.0,1000.0,90.0,0.0,500.0,0.0,1");
    const auto second = split(lines[2]);
    EXPECT_EQ(second[0], "0.25");
    // Heading 90 moves the target along y: 500 ft/s for 0.25 s is 125 ft.
    EXPECT_DOUBLE_EQ(std::stod(second[2]), 125.0);
    EXPECT_EQ(second[11], "1");
    const auto last = split(lines.back());
    // The moment of finishing gets a row of its own, with the final position and "active" at 0,
    // and nothing is printed after it.
    EXPECT_EQ(last[0], "1.0");
    EXPECT_DOUBLE_EQ(std::stod(last[2]), 500.0);
    EXPECT_EQ(last[11], "0");
}

TEST_F(RtsimTest, PathStopsOnceTimePassesTheLimit) {
    const auto result =
        rtsim({"path", "--scenario-file", path("one.json"), "--target", "1", "--step", "0.1", "--max-time", "0.25"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = lines_of(result.out);
    // Rows at 0, 0.1, 0.2, 0.3: the row that passes the limit is the last.
    ASSERT_EQ(lines.size(), 5u);
    // The time is compared by its first three characters because 0.1 has no exact double: three
    // steps add up to 0.30000000000000004.
    EXPECT_EQ(split(lines.back())[0].substr(0, 3), "0.3");
    // The target is still active in the last row, so it was the limit that ended the path.
    EXPECT_EQ(split(lines.back())[11], "1");
}

// Without a starting point the target neither moves nor finishes. The path must stop after its
// first row instead of repeating it up to the time limit.
TEST_F(RtsimTest, PathOfATargetThatNeverMovesIsOneRow) {
    const auto result = rtsim({"path", "--scenario-file", path("one.json"), "--target", "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out).size(), 2u);
    EXPECT_EQ(split(lines_of(result.out)[1])[11], "1");
}

TEST_F(RtsimTest, VerticesOfThePath) {
    // The scenario has to be named here, since without a name the first one in the file is taken
    // and that one has no targets.
    const auto result = rtsim(
        {"path", "--scenario-file", path("scenarios.json"), "--scenario", "Bench", "--target", "1", "--vertices"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = lines_of(result.out);
    // A straight leg needs two vertices, its start at 0 s and its end at 1 s, whatever the time
    // step.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "t_s,x_ft,y_ft,z_ft");
    EXPECT_EQ(lines[1], "0.0,0.0,0.0,1000.0");
    EXPECT_EQ(split(lines[2])[0], "1.0");
}

TEST_F(RtsimTest, LegacyScenarioSend) {
    const auto result = rtsim({"commands", "--scenario-file", path("one.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The numbers after the id are range, azimuth, speed, heading and altitude. Target 1 takes 500
    // and 90 from the manoeuvre after its starting point, while target 2 has none and gets zeros,
    // although its Fly to Point carries a speed and a heading. Leaving out "active" and
    // "traceable" counts as true, hence /s and /t; "traceable": false gives /-t.
    EXPECT_EQ(result.out,
              "pause\naclatch\n"
              "tgtinit 1 0.00 0.00 500.00 90.00 1000.00 /s /t\n"
              "tgtinit 2 10.00 -30.00 0.00 0.00 5000.00 /s /-t\n"
              "tgtinit 5 0.00 0.00 0.00 0.00 0.00 /s /t\n"
              "acunlatch\ncontinue\n");
}

TEST_F(RtsimTest, JsonAndResetPayloads) {
    const auto json = rtsim({"commands", "--scenario-file", path("one.json"), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(json.out.back(), '\n');
    const auto document = Json::parse(json.out);
    ASSERT_EQ(document["TGTS"].size(), 3u);
    // Target 2 goes out with the UID 102, not with its own id.
    EXPECT_EQ(document["TGTS"][1]["UID"], 102);
    // The comparison is on the text itself because parsing would hide the indentation of four
    // spaces.
    EXPECT_EQ(json.out.substr(0, 20), "{\n    \"TGTS\": [\n    ");

    const auto resets = rtsim({"commands", "--scenario-file", path("one.json"), "--reset-ids"});
    ASSERT_EQ(resets.status, 0) << resets.err;
    EXPECT_EQ(lines_of(resets.out).size(), 4u);
    // The total includes the line ends: 3778 bytes over four lines. A change in the wording or the
    // grouping of the payloads shows up here.
    EXPECT_EQ(resets.out.size(), 939u + 945u + 947u + 947u);

    // One entry takes 126 bytes, so 130 leaves no room for a second and the ids 0 and 1 get a line
    // each. The limit is given here as --max-bytes=130, a form that has to work like two separate
    // words.
    const auto small =
        rtsim({"commands", "--scenario-file", path("one.json"), "--reset-ids", "--max-id", "1", "--max-bytes=130"});
    ASSERT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(lines_of(small.out).size(), 2u);
}

// The first scenario is "Empty", so the commands that pause and latch remain with no target
// between them.
TEST_F(RtsimTest, ScenariosFileTakesTheFirstWithoutAName) {
    const auto result = rtsim({"commands", "--scenario-file", path("scenarios.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "pause\naclatch\nacunlatch\ncontinue\n");
}

// Target 40 is dropped and target 3 is still sent, so the command succeeds with status 0. The
// warning must stay out of standard output, where it would be read as one more command.
TEST_F(RtsimTest, SkippedTargetsAreReportedOnStandardErrorNotInTheOutput) {
    testing::write_file(dir / "bad.json", R"({"targets": [{"target_id": 40}, {"target_id": 3}]})");
    const auto result = rtsim({"commands", "--scenario-file", path("bad.json")});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err.rfind("Skipping invalid target data: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out.find("Skipping"), std::string::npos);
    EXPECT_NE(result.out.find("tgtinit 3 "), std::string::npos);
}

TEST_F(RtsimTest, BadInputIsOneLineAndStatusTwo) {
    testing::write_file(dir / "broken.json", "{\"targets\": [");
    testing::write_file(dir / "list.json", "[1, 2]");
    testing::write_file(dir / "deep.json", deep_waypoint_file());
    // Larger than a scenario file may be, without taking the room on disk.
    testing::write_file(dir / "huge.json", "{");
    // At 100 MiB the file is over the 64 MiB limit. Growing it with resize_file writes no data.
    std::filesystem::resize_file(dir / "huge.json", std::uintmax_t{100} << 20);
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // The cases cover files, options and combinations. An id too large for 32 bits must not wrap
    // round to an existing one, "1e3" is not accepted as a byte count, --json and --reset-ids
    // exclude each other, and --max-id needs --reset-ids. An unknown command is refused even when
    // --help follows it.
    const Case cases[] = {
        {{"path", "--scenario-file", path("missing.json"), "--target", "1"}, "missing.json"},
        {{"path", "--scenario-file", path("broken.json"), "--target", "1"}, "not valid JSON"},
        {{"path", "--scenario-file", path("list.json"), "--target", "1"}, "JSON object"},
        {{"path", "--scenario-file", path("one.json"), "--target", "9"}, "no target 9"},
        {{"path", "--scenario-file", path("one.json"), "--target", "99999999999"}, "no target"},
        {{"path", "--scenario-file", path("one.json"), "--target", "one"}, "--target"},
        {{"path", "--scenario-file", path("one.json")}, "--target"},
        {{"path", "--scenario-file", path("one.json"), "--target", "1", "--step", "0"}, "--step"},
        {{"path", "--scenario-file", path("one.json"), "--target", "1", "--step", "nan"}, "--step"},
        {{"path", "--scenario-file", path("one.json"), "--target", "1", "--max-time", "-1"}, "--max-time"},
        {{"path", "--scenario-file", path("scenarios.json"), "--scenario", "Nope", "--target", "1"}, "Nope"},
        {{"path", "--target", "1"}, "--scenario-file"},
        {{"path", "--scenario-file", path("one.json"), "--target", "1", "--bogus"}, "--bogus"},
        {{"commands", "--scenario-file", path("one.json"), "--json", "--reset-ids"}, "exclude"},
        {{"commands", "--scenario-file", path("one.json"), "--max-id", "4"}, "--reset-ids"},
        {{"commands", "--scenario-file", path("one.json"), "--reset-ids", "--max-id", "40"}, "between 0 and 32"},
        {{"commands", "--scenario-file", path("one.json"), "--reset-ids", "--max-bytes", "1e3"}, "--max-bytes"},
        // Below one entry the builder would put every id into one payload, far over the limit.
        {{"commands", "--scenario-file", path("one.json"), "--reset-ids", "--max-bytes", "125"},
         "--max-bytes must be at least 126, the size of one entry's payload"},
        {{"commands", "--scenario-file", path("one.json"), "--reset-ids", "--max-bytes", "-1020"},
         "--max-bytes must be at least 126"},
        {{"commands", "--scenario-file", path("one.json"), "--reset-ids", "--max-id", "-1"},
         "--max-id must be between 0 and 32"},
        {{"commands", "--scenario-file", path("deep.json")}, "is not valid JSON: nested deeper than 256 levels"},
        {{"path", "--scenario-file", path("huge.json"), "--target", "1"}, "more than the 64.0 MiB"},
        {{"fly"}, "unknown command"},
        {{"fly", "--help"}, "unknown command"},
    };
    for (const auto& c : cases) {
        const auto result = rtsim(c.args);
        EXPECT_EQ(result.status, 2) << c.mentions;
        EXPECT_TRUE(result.out.empty()) << c.mentions;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        // Counting the line ends keeps a usage text or a second message from slipping in after the
        // first.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(RtsimTest, RunRefusesSettingsWithoutAUsableTargetLinkBeforeConnecting) {
    // The helper wraps the block under general -> connection -> target, where the command looks
    // for it. The JSON library turns a brace list into an object when its elements are pairs that
    // start with a string, which is why the cases below can be written as plain lists.
    const auto settings_with = [](const Json& target) {
        return Json{{"general", {{"connection", {{"target", target}}}}}}.dump();
    };
    const Json sfp{{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 60002}};
    struct Case {
        std::string settings;
        std::string says;
    };
    // The cases go from the outside in: text that does not parse or is no object, no target block,
    // no type or an unknown one, no settings for the type, and finally settings that lack one key.
    // The first text fails on its trailing comma. In the fourth to last case an sfp block without
    // "local_port" shows that a partly filled block is refused as well.
    const Case cases[] = {
        {R"({"general": {"connection": {"target": {"type": "sfp"}},}})", "cannot be read: [json.exception.parse_error"},
        {R"([{"general": {}}])", "cannot be read: it holds a JSON array, not an object"},
        {"{\"general\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         "cannot be read: nested deeper than 256 levels"},
        {R"({"general": {"scan_limit": 60}})",
         R"(has no usable target link: there is no "target" block under general -> connection)"},
        {settings_with({{"sfp", sfp}}), R"(has no usable target link: the target block has no "type")"},
        {settings_with({{"type", "udp"}, {"sfp", sfp}}), R"(the target type "udp" is not sfp, tftp or serial)"},
        {settings_with({{"type", 5}}), "the target type 5 is not sfp, tftp or serial"},
        {settings_with({{"type", "sfp"}}), R"(the target block has no "sfp" settings)"},
        {settings_with({{"type", "sfp"}, {"sfp", {{"ip", "127.0.0.1"}, {"port", 60003}}}}),
         R"(the "sfp" settings lack "local_port")"},
        {settings_with({{"type", "tftp"}, {"tftp", {{"port", 69}}}}), R"(the "tftp" settings lack "ip")"},
        {settings_with({{"type", "serial"}, {"serial", {{"baudrate", 9600}}}}), R"(the "serial" settings lack "port")"},
    };
    for (const auto& c : cases) {
        // The same file is overwritten for each case, so the comparison further down is with the
        // text of the current case.
        testing::write_file(dir / "settings.json", c.settings);
        const auto result =
            rtsim({"run", "--scenario-file", path("one.json"), "--settings", path("settings.json"), "--timeout", "1"});
        EXPECT_EQ(result.status, 2) << c.says;
        EXPECT_TRUE(result.out.empty());
        // The message has to begin with the command and the path of the settings file, followed by
        // the reason.
        EXPECT_EQ(result.err.rfind("rtsim run: settings file " + path("settings.json") + " ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(testing::read_file(dir / "settings.json"), c.settings) << "a run only reads the settings";
    }
    // No file with "unreadable" in its name may turn up beside the settings, which would mean that
    // a run had put a copy of them aside.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
    }
}

TEST_F(RtsimTest, EveryCommandPrintsItsOwnUsageOnHelp) {
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"path", "--target ID"},     {"commands", "--reset-ids"}, {"run", "--update-interval S"},
        {"analyze", "ARCHIVE.json"}, {"perf", "FILE.perf.csv"},
    };
    // The third list names a file that does not exist and an option that does not either, so help
    // has to be answered before the options are judged and before a file is opened.
    for (const auto& [command, mentions] : commands) {
        // Alone, as -h, and among other options (even ones that would be refused).
        for (const std::vector<std::string>& rest :
             {std::vector<std::string>{"--help"}, {"-h"}, {"--scenario-file", "nothing.json", "--bogus", "--help"}}) {
            std::vector<std::string> args{command};
            args.insert(args.end(), rest.begin(), rest.end());
            const auto result = rtsim(args);
            EXPECT_EQ(result.status, 0) << command;
            EXPECT_TRUE(result.err.empty()) << result.err;
            // The usage must start the output and name its own command, followed by a space.
            EXPECT_EQ(result.out.rfind("Usage: rtsim " + command + " ", 0), 0u) << result.out;
            EXPECT_NE(result.out.find(mentions), std::string::npos) << result.out;
        }
    }
    // Each its own: the usage of one command does not describe another.
    EXPECT_EQ(rtsim({"perf", "--help"}).out.find("--scenario-file"), std::string::npos);
    EXPECT_EQ(rtsim({"path", "-h"}).out.find("--reset-ids"), std::string::npos);
}

TEST_F(RtsimTest, VersionIsTheBuildsVersion) {
    const auto result = rtsim({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.err.empty());
    const BuildInfo info = build_info();
    ASSERT_FALSE(info.version.empty());
    // With build information available the full version string is expected, otherwise the bare
    // version, so the test holds for both kinds of build.
    const std::string expected = info.available ? wrapper_app_version_string(info) : std::string(info.version);
    EXPECT_EQ(result.out, "rtsim " + expected + "\n");
}

// Text from a file or an argument could hold control characters that clear the screen or change
// its title. The messages have to show them as visible codes such as \x1b.
TEST_F(RtsimTest, NamesFromFilesAndTheCommandLineReachTheTerminalEscaped) {
    const std::string esc = "\x1b[2J";
    Json file = Json::object();
    // The control character is in the key, because the message about an unknown scenario lists the
    // names the file holds. In the C++ literal \x07 ends with the string, so no later letter is
    // taken as a hex digit.
    file["Bell\x07"] = Json{{"name", "Bell"}, {"targets", Json::array()}};
    testing::write_file(dir / "named.json", file.dump());
    testing::write_file(dir / "odd.json", R"({"targets": [{"target_id": 1, "trajectory": [
        {"maneuver_type": "Fly\u001b]0;owned\u0007"}]}, {"target_id": 2, "trajectory": [
        {"maneuver_type": "Dynamic Maneuver", "turn_direction": "\u009b31m"}]}]})");
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
        int status;
    };
    // The refused arguments end in status 2, but a bad manoeuvre is reported as a warning and the
    // command still ends with 0. U+009B is one control character made of two bytes in UTF-8, and
    // each byte is escaped: \xc2\x9b.
    const Case cases[] = {
        {{"fly" + esc}, "unknown command 'fly\\x1b[2J'", 2},
        {{"path", "--scenario-file", path("named.json"), "--scenario", "Nope" + esc, "--target", "1"},
         "no scenario 'Nope\\x1b[2J' in ",
         2},
        {{"path", "--scenario-file", path("named.json"), "--scenario", "Nope", "--target", "1"},
         "(it holds: Bell\\x07)",
         2},
        {{"path", "--scenario-file", (dir / ("missing" + esc + ".json")).string(), "--target", "1"}, "missing\\x1b[2J.json", 2},
        {{"path", "--scenario-file", path("one.json"), "--target", "1", "--bogus" + esc}, "--bogus\\x1b[2J", 2},
        {{"commands", "--scenario-file", path("odd.json")}, "'Fly\\x1b]0;owned\\x07' is not a valid ManeuverType", 0},
        {{"commands", "--scenario-file", path("odd.json")}, "'\\xc2\\x9b31m' is not a valid TurnDirection", 0},
    };
    for (const auto& c : cases) {
        const auto result = rtsim(c.args);
        EXPECT_EQ(result.status, c.status) << c.mentions;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
        // Beyond the expected text, no raw control byte may be left anywhere in the message. The
        // value 0xc2 is ruled out too, as it is the first byte of the UTF-8 form of U+0080 to
        // U+009F, the second range of control characters. The cast is needed because char may be
        // signed, and 0xc2 would then be negative.
        for (const char byte : result.err) {
            const auto code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(byte == '\n' || (code >= 0x20 && code != 0x7f && code != 0xc2)) << result.err;
        }
    }
}

TEST_F(RtsimTest, TheInstalledBinarySpeaksThroughItsExitStatus) {
    const auto out = dir / "out.txt";
    const auto err = dir / "err.txt";
    // Both output files are rewritten on each call, so they have to be read before the next one.
    const auto run = [&](const std::string& args) {
        const std::string command =
            std::string(RTSIM_BINARY) + " " + args + " > " + out.string() + " 2> " + err.string();
        return WEXITSTATUS(std::system(command.c_str()));
    };
    ASSERT_EQ(run("commands --scenario-file " + path("one.json")), 0);
    // The 14 characters are the first two commands with their line ends.
    EXPECT_EQ(testing::read_file(out).substr(0, 14), "pause\naclatch\n");
    EXPECT_EQ(run("path --scenario-file " + path("nothing.json") + " --target 1"), 2);
    EXPECT_NE(testing::read_file(err).find("nothing.json"), std::string::npos);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(testing::read_file(out).find("Usage: rtsim"), std::string::npos);
    EXPECT_EQ(run("commands -h"), 0);
    // Help belongs on standard output, and the usage of the command has to be the first thing in
    // it.
    EXPECT_EQ(testing::read_file(out).rfind("Usage: rtsim commands ", 0), 0u);
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(testing::read_file(out).rfind("rtsim ", 0), 0u);

    // What once overflowed the stack: one clear line and status 2.
    testing::write_file(dir / "deep.json", deep_waypoint_file());
    // Both commands load the scenario file and need the same refusal. Running them in a process of
    // their own means that a crash there shows as a wrong status and does not end the test
    // program.
    for (const char* command : {"commands --scenario-file ", "path --target 1 --scenario-file "}) {
        EXPECT_EQ(run(std::string(command) + path("deep.json")), 2) << command;
        const std::string message = testing::read_file(err);
        EXPECT_NE(message.find("nested deeper than 256 levels"), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_TRUE(testing::read_file(out).empty());
    }
}

}  // namespace
}  // namespace rts
