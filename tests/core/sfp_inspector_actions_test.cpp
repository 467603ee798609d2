// What the packet inspector sends by hand and what it says about it, over an SFP link whose sends
// are scripted: the refusals without a link, the single commands, the test target in both
// dialects, the reset sequences, the per-ID resets, the script, Connect and the probe.

#include "core/sfp/sfp_inspector_actions.hpp"

#include "core/commands/command_builder.hpp"
#include "core/sfp/sfp_communicator.hpp"
#include "support/udp_peer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// An SFP link that records what it is asked to send, and fails the sends it is told to.
class ScriptedSfpLink : public SFPCommunicator {
public:
    // Notes the config before the outcome is decided, so a failed attempt is recorded as well. No
    // socket is opened: open simply takes the value of connect_succeeds.
    bool connect(const nlohmann::ordered_json& config) override {
        connects.push_back(config);
        open = connect_succeeds;
        return open;
    }
    // Counts each call, even on a link that is already closed.
    void disconnect() override {
        ++disconnects;
        open = false;
    }
    bool is_open() const override { return open; }
    // The text is stored first, so sent.size() is the 1-based number of this send. With
    // failing_sends = {3} the first two calls succeed and the third returns false. A failed text
    // stays in sent, and the numbering runs on through the whole test.
    bool _send_single_command(const std::string& command) override {
        sent.push_back(command);
        return !failing_sends.contains(sent.size());
    }

    // Starts open so that a test can send at once; tests about connecting close it first.
    bool open = true;
    // Decides the outcome of later connect calls.
    bool connect_succeeds = true;
    // 1-based numbers of the sends that fail.
    std::set<std::size_t> failing_sends;
    // Texts exactly as handed to the link, failed ones included.
    std::vector<std::string> sent;
    std::vector<Json> connects;
    int disconnects = 0;
};

// One line given to the log callback. The defaulted comparison lets a test compare a whole log at
// once, which also catches lines that should not be there.
struct LogLine {
    std::string level;
    std::string message;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// GoogleTest finds this operator through the namespace of LogLine and uses it when a comparison
// fails; without it the report would show raw bytes.
std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << "[" << line.level << "] " << line.message;
}

// One message box as title and text, recorded instead of shown, so the tests run without a window.
struct Dialog {
    std::string title;
    std::string text;
    friend bool operator==(const Dialog&, const Dialog&) = default;
};

std::ostream& operator<<(std::ostream& out, const Dialog& dialog) {
    return out << dialog.title << " / " << dialog.text;
}

class SfpInspectorActionsTest : public ::testing::Test {
protected:
    // The link is looked up through the fixture when an action asks for it, not copied here. A
    // test can therefore replace link or set it to null after building the actions. The callbacks
    // capture the fixture, so the returned object must not outlive it.
    SfpInspectorActions actions() {
        return SfpInspectorActions([this]() -> std::shared_ptr<CommunicatorInterface> { return link; },
                                   [this](std::string_view level, const std::string& message) {
                                       // The level arrives as a view, so it is copied into a
                                       // string that stays valid after the callback returns.
                                       log.push_back({std::string(level), message});
                                   },
                                   [this](const std::string& title, const std::string& text) {
                                       dialogs.push_back({title, text});
                                   });
    }

    std::shared_ptr<ScriptedSfpLink> link = std::make_shared<ScriptedSfpLink>();
    std::vector<LogLine> log;
    std::vector<Dialog> dialogs;
};

// The one dialog shared by the refusals below, apart from the script's, which shows none.
const Dialog NOT_CONNECTED{"Connection Error", "Communicator is not connected."};

// Runs nine actions against a link that exists but is closed and against no link at all, 18 rounds
// in total. Each must log exactly one error and send nothing.
TEST_F(SfpInspectorActionsTest, EverySendIsRefusedWithoutAnOpenLink) {
    // The flag dialog is false for the script alone: its refusal goes to the log without a message
    // box.
    struct Case {
        const char* name;
        std::function<void(SfpInspectorActions&)> press;
        const char* logged;
        bool dialog;
    };
    const std::vector<Case> cases = {
        {"tgtreset", [](auto& a) { a.send_tgtreset(); }, "ERROR: Cannot send command, not connected.", true},
        {"pause", [](auto& a) { a.send_pause(); }, "ERROR: Cannot send command, not connected.", true},
        {"continue", [](auto& a) { a.send_continue(); }, "ERROR: Cannot send command, not connected.", true},
        {"Send Target", [](auto& a) { a.send_target([] { return InspectorTestTarget{}; }, false); },
         "ERROR: Cannot send target, not connected.", true},
        {"Send Target (JSON)", [](auto& a) { a.send_target([] { return InspectorTestTarget{}; }, true); },
         "ERROR: Cannot send target, not connected.", true},
        {"reset (legacy)", [](auto& a) { a.send_legacy_reset(); }, "ERROR: Cannot send reset, not connected.", true},
        {"Reset (JSON)", [](auto& a) { a.send_json_reset(); }, "ERROR: Cannot send reset, not connected.", true},
        {"Reset IDs", [](auto& a) { a.send_reset_ids(); }, "ERROR: Cannot send reset IDs, not connected.", true},
        {"script", [](auto& a) { a.send_script("pause"); }, "ERROR: Cannot send script, not connected.", false},
    };
    for (const bool link_exists : {true, false}) {
        for (const auto& c : cases) {
            // A new link per round starts with an empty sent list, so a text from an earlier case
            // cannot be mistaken for one from this case.
            link = link_exists ? std::make_shared<ScriptedSfpLink>() : nullptr;
            if (link) link->open = false;
            log.clear();
            dialogs.clear();
            auto a = actions();
            c.press(a);
            EXPECT_EQ(log, (std::vector<LogLine>{{"ERROR", c.logged}})) << c.name;
            EXPECT_EQ(dialogs, c.dialog ? std::vector<Dialog>{NOT_CONNECTED} : std::vector<Dialog>{}) << c.name;
            // Without a link there is no record of sends to look at.
            if (link) {
                EXPECT_TRUE(link->sent.empty()) << c.name;
            }
        }
    }
}

// Surrounding blanks and line ends are replaced by a single line feed before the send, so "
// tgtset /-s \r\n" goes out as "tgtset /-s\n". The same normalised text appears in the log.
TEST_F(SfpInspectorActionsTest, SimpleCommandsGoOutNormalisedAndSayWhetherTheyWent) {
    auto a = actions();
    EXPECT_TRUE(a.send_tgtreset());
    EXPECT_TRUE(a.send_pause());
    // The third send is the continue. It fails but still appears in sent, and the command after it
    // goes out normally.
    link->failing_sends = {3};
    EXPECT_FALSE(a.send_continue());
    EXPECT_TRUE(a.send_simple_command("  tgtset /-s \r\n"));
    EXPECT_EQ(link->sent, (std::vector<std::string>{"tgtreset -1\n", "pause\n", "continue\n", "tgtset /-s\n"}));
    EXPECT_EQ(log, (std::vector<LogLine>{{"INFO", "Successfully sent command: tgtreset -1\n"},
                                         {"INFO", "Successfully sent command: pause\n"},
                                         {"ERROR", "Failed to send command: continue\n"},
                                         {"INFO", "Successfully sent command: tgtset /-s\n"}}));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SfpInspectorActionsTest, LegacyTargetIsOneTgtsetWithItsFlags) {
    auto a = actions();
    a.send_target([] { return InspectorTestTarget{}; }, false);
    InspectorTestTarget fields;
    fields.target_id = 7;
    fields.range_nm = 12.5;
    fields.azimuth_deg = -45.0;
    fields.velocity_kn = 100.0;
    fields.heading_deg = 270.0;
    fields.altitude_ft = 500.0;
    fields.active = false;
    fields.traceable = false;
    fields.restart = true;
    // Fails the second target's send. Its "Built command" line is logged all the same, because
    // building comes before sending.
    link->failing_sends = {2};
    a.send_target([&] { return fields; }, false);

    EXPECT_EQ(link->sent, (std::vector<std::string>{"tgtset 1 30.00 10.00 506.34 0.00 10000.00 /s /t\n",
                                                    "tgtset 7 12.50 -45.00 168.78 270.00 500.00 /-s /-t /r\n"}));
    // In the built line the line feed is shown as a backslash and an n, which keeps the log entry
    // on one line.
    EXPECT_EQ(log, (std::vector<LogLine>{
                       {"INFO", "Built command: 'tgtset 1 30.00 10.00 506.34 0.00 10000.00 /s /t\\n'"},
                       {"INFO", "Successfully sent command for target 1."},
                       {"INFO", "Built command: 'tgtset 7 12.50 -45.00 168.78 270.00 500.00 /-s /-t /r\\n'"},
                       {"ERROR", "Failed to send command for target 7."},
                   }));
}

// The JSON dialect converts to metric units and also carries RCS and amplitude, which the legacy
// tgtset has no place for.
TEST_F(SfpInspectorActionsTest, JsonTargetIsOneUpdateDocumentEndingInALineFeed) {
    auto a = actions();
    InspectorTestTarget fields;
    fields.rcs = 2.5;
    fields.amplitude = 42.0;
    a.send_target([&] { return fields; }, true);

    ASSERT_EQ(link->sent.size(), 1U);
    const std::string& text = link->sent.front();
    // The text must equal what the shared builder makes from the same record, so the inspector has
    // no JSON format of its own. The checks below then look at single values.
    EXPECT_EQ(text, build_json_update({make_test_target_record(fields)}) + "\n");
    const Json document = Json::parse(text);
    ASSERT_EQ(document["TGTS"].size(), 1U);
    const Json& entry = document["TGTS"][0];
    EXPECT_EQ(entry["ID"], 1);
    EXPECT_EQ(entry["a"], 1);
    EXPECT_EQ(entry["t"], 1);
    // 30 nautical miles x 1852 = 55560 metres; the tolerance leaves room for rounding in the
    // document.
    EXPECT_NEAR(entry["R"].get<double>(), 30.0 * 1852.0, 1.0);
    EXPECT_DOUBLE_EQ(entry["NAZ"].get<double>(), 10.0);
    // 300 knots x 0.514444 = 154.33 metres per second, though the record holds the speed in feet
    // per second in between.
    EXPECT_NEAR(entry["GV"].get<double>(), 300.0 * 0.514444, 0.01);
    EXPECT_DOUBLE_EQ(entry["RCS"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(entry["AMP"].get<double>(), 42.0);
    EXPECT_EQ(log, (std::vector<LogLine>{{"INFO", "Built JSON payload for target 1."},
                                         {"INFO", "Successfully sent JSON payload for target 1."}}));

    // The numbering continues from the first send above, so this one is number 2.
    link->failing_sends = {2};
    a.send_target([&] { return fields; }, true);
    EXPECT_EQ(log.back(), (LogLine{"ERROR", "Failed to send JSON payload for target 1."}));
}

// The fields are read through a callback that may throw. An invalid_argument, from the reader or
// from the id check, is the user's mistake: level ERROR and an "Input Error" dialog. Any other
// standard exception here gives CRITICAL and "Unexpected Error". In neither case does the
// exception leave send_target or a text reach the link.
TEST_F(SfpInspectorActionsTest, FieldsWithoutNumbersAndBadIdsAreInputErrors) {
    auto a = actions();
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    a.send_target([]() -> InspectorTestTarget { throw std::invalid_argument("Range (NM) holds no number"); }, false);
    InspectorTestTarget fields;
    // Above the highest accepted id, 32, so it is refused while the record is built.
    fields.target_id = 40;
    a.send_target([&] { return fields; }, true);
    a.send_target([]() -> InspectorTestTarget { throw std::runtime_error("field gone"); }, false);

    EXPECT_TRUE(link->sent.empty());
    EXPECT_EQ(log, (std::vector<LogLine>{
                       {"ERROR", "ERROR: Invalid input value: Range (NM) holds no number"},
                       {"ERROR", "ERROR: Invalid input value: Target ID must be between 0 and 32."},
                       {"CRITICAL", "ERROR: field gone"},
                   }));
    EXPECT_EQ(dialogs, (std::vector<Dialog>{{"Input Error", "Invalid input value: Range (NM) holds no number"},
                                            {"Input Error", "Invalid input value: Target ID must be between 0 and 32."},
                                            {"Unexpected Error", "field gone"}}));
}

// The reset is two commands, and the second is sent even if the first fails; the result is true
// just when both went out.
TEST_F(SfpInspectorActionsTest, LegacyResetSendsBothCommandsAfterAJsonTargetAndWhenTheFirstFails) {
    auto a = actions();
    // A JSON target goes first to show that the legacy reset does not follow the dialect of the
    // previous send.
    a.send_target([] { return InspectorTestTarget{}; }, true);
    EXPECT_TRUE(a.send_legacy_reset());
    // Send 1 was the target and sends 2 and 3 the first reset, so number 4 is the first command of
    // the second reset.
    link->failing_sends = {4};
    EXPECT_FALSE(a.send_legacy_reset());
    ASSERT_EQ(link->sent.size(), 5U);
    EXPECT_EQ(std::vector<std::string>(link->sent.begin() + 1, link->sent.end()),
              (std::vector<std::string>{"mex.t_rows=80\n", "tgtset /-s\n", "mex.t_rows=80\n", "tgtset /-s\n"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), LogLine{"INFO", "Sending legacy reset sequence..."}), 2);
    // The last line reports the second command's success although the sequence returned false, so
    // the result has to be taken from the return value.
    EXPECT_EQ(log.back(), (LogLine{"INFO", "Successfully sent command: tgtset /-s\n"}));
}

// The whole reset is one small document that names no target.
TEST_F(SfpInspectorActionsTest, JsonResetIsTheGlobalResetObject) {
    auto a = actions();
    EXPECT_TRUE(a.send_json_reset());
    EXPECT_EQ(link->sent, (std::vector<std::string>{"{\"CMD\":\"reset\"}\n"}));
    EXPECT_EQ(log, (std::vector<LogLine>{{"INFO", "Sending JSON reset payload..."},
                                         {"INFO", "Successfully sent command: {\"CMD\":\"reset\"}\n"}}));
}

// A failed part does not stop the remaining ones, but it makes the overall result false.
TEST_F(SfpInspectorActionsTest, ResetIdsSendsEveryPartUnchangedAndGoesOnAfterAFailure) {
    // The same arguments must be in use inside send_reset_ids, or the comparison with the sent
    // texts fails. At least three parts are needed so that one still follows the failing second
    // part.
    const std::vector<std::string> payloads = build_json_reset_ids(31, 1020);
    ASSERT_GE(payloads.size(), 3U) << "the test wants a failure in the middle";
    auto a = actions();
    link->failing_sends = {2};
    EXPECT_FALSE(a.send_reset_ids());
    EXPECT_EQ(link->sent, payloads);

    std::vector<LogLine> expected;
    // A part that succeeds logs just its "Sending" line; the failed one adds an error right after
    // it. Index 1 is part 2, since the messages count from 1.
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        expected.push_back({"INFO", "Sending Reset IDs JSON payload part " + std::to_string(i + 1) + "/" +
                                        std::to_string(payloads.size()) + "..."});
        if (i == 1) expected.push_back({"ERROR", "Failed to send Reset IDs payload part 2."});
    }
    expected.push_back({"ERROR", "One or more Reset IDs JSON payloads failed."});
    EXPECT_EQ(log, expected);

    // The second run shows that the earlier failure leaves nothing behind: with all parts sent,
    // the closing line is the success message.
    log.clear();
    link->failing_sends.clear();
    EXPECT_TRUE(a.send_reset_ids());
    EXPECT_EQ(log.back(), (LogLine{"INFO", "Successfully sent all Reset IDs JSON payloads."}));
}

// A script of blanks alone is trimmed to an empty text and still handed to the link. Unlike the
// other commands, a successful script send leaves no log line.
TEST_F(SfpInspectorActionsTest, ScriptTextIsSentNormalisedAndNothingIsLogged) {
    auto a = actions();
    a.send_script("   ");
    a.send_script("  print('hello from client')  ");
    EXPECT_EQ(link->sent, (std::vector<std::string>{"", "print('hello from client')\n"}));
    EXPECT_TRUE(log.empty());
}

// Tabs, carriage returns, blanks and line feeds go from both ends, then one line feed is added.
// Line feeds inside the text stay, so a two-line text keeps both lines. Text with nothing left
// stays empty and gets no line feed.
TEST(EnsureLegacyPrefixed, TrimsAndEndsInOneLineFeed) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"pause", "pause\n"}, {" pause \n\n", "pause\n"}, {"\t a\nb \r\n", "a\nb\n"}, {"", ""}, {" \n\t", ""}};
    for (const auto& c : cases) EXPECT_EQ(ensure_legacy_prefixed(c.in), c.out) << c.in;
}

// Accepts 0 to 65535, the range of a 16-bit port, with blanks around it. The whole text must be
// the number, so "60a" and "600.5" are refused instead of being read as 60 and 600.
TEST(ParsePortNumber, WholeNumbersOfAPortOnly) {
    EXPECT_EQ(parse_port_number("60003"), 60003);
    EXPECT_EQ(parse_port_number(" 0 "), 0);
    EXPECT_EQ(parse_port_number("65535"), 65535);
    for (const char* bad : {"", "65536", "-1", "60a", "600.5", "port"}) EXPECT_FALSE(parse_port_number(bad)) << bad;
}

// The arguments are address, local port, then server port. The saved config supplies just the
// dialect; its address and ports are replaced by the typed ones.
TEST_F(SfpInspectorActionsTest, ConnectKeepsTheSavedDialectAndDisconnectCloses) {
    auto a = actions();
    link->open = false;
    const Json saved = {{"ip", "10.0.0.1"}, {"port", 1}, {"local_port", 2}, {"use_json_protocol", true}};
    a.toggle_connection("127.0.0.1", " 60002", "60003 ", saved);
    ASSERT_EQ(link->connects.size(), 1U);
    EXPECT_EQ(link->connects[0],
              (Json{{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 60002}, {"use_json_protocol", true}}));
    EXPECT_TRUE(link->is_open());

    // The same call on an open link closes it and makes no new connection.
    a.toggle_connection("127.0.0.1", "60002", "60003", saved);
    EXPECT_EQ(link->disconnects, 1);
    EXPECT_EQ(link->connects.size(), 1U);
    EXPECT_TRUE(log.empty());

    link->connect_succeeds = false;
    // The disconnect above left the link closed, so this call connects again. With no saved config
    // the dialect key is left out instead of being given a default.
    a.toggle_connection("127.0.0.1", "60002", "60003", Json());
    EXPECT_EQ(link->connects.back(), (Json{{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 60002}}));
    EXPECT_EQ(log,
              (std::vector<LogLine>{{"ERROR", "ERROR: Could not connect to 127.0.0.1:60003 from local port 60002."}}));
}

// Both ports are parsed before the link is asked to connect, so a bad one leaves connects empty.
// The message quotes the text as typed, which makes an empty field show up as ''.
TEST_F(SfpInspectorActionsTest, ConnectRefusesPortsThatAreNoNumbersAndAMissingLink) {
    auto a = actions();
    link->open = false;
    a.toggle_connection("127.0.0.1", "60002", "6000x", Json());
    a.toggle_connection("127.0.0.1", "", "60003", Json());
    EXPECT_TRUE(link->connects.empty());
    // The actions object already exists, so this also shows that the link is fetched again for
    // each attempt.
    link = nullptr;
    a.toggle_connection("127.0.0.1", "60002", "60003", Json());
    EXPECT_EQ(log, (std::vector<LogLine>{
                       {"ERROR", "ERROR: Invalid connection settings: '6000x' is not a port number"},
                       {"ERROR", "ERROR: Invalid connection settings: '' is not a port number"},
                       {"ERROR", "ERROR: No shared communicator available."},
                   }));
    EXPECT_EQ(dialogs,
              (std::vector<Dialog>{{"Input Error", "Invalid connection settings: '6000x' is not a port number"},
                                   {"Input Error", "Invalid connection settings: '' is not a port number"},
                                   {"Error", "No shared communicator available."}}));
}

// The probe uses a socket of its own and works with no communicator at all. Its payload is bare
// text, without the SFP header that the radar commands carry.
TEST_F(SfpInspectorActionsTest, ProbeIsOneDatagramToTheServerPortWithoutTheLink) {
    testing::UdpPeer radar;
    link = nullptr;
    auto a = actions();
    const std::string port = std::to_string(radar.endpoint().port);
    a.send_probe("127.0.0.1", port);
    const auto received = radar.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(received->begin(), received->end()), "SFP_PROBE\n");
    EXPECT_EQ(log, (std::vector<LogLine>{{"INFO", "Sent probe to 127.0.0.1:" + port}}));

    log.clear();
    a.send_probe("127.0.0.1", "sixty");
    EXPECT_EQ(log, (std::vector<LogLine>{{"ERROR", "ERROR: Invalid port number for probe."}}));
    log.clear();
    // An empty address resolves to nothing, without asking a name server.
    a.send_probe("", port);
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].level, "ERROR");
    // The text after the prefix is the system's own reason and differs between platforms, so just
    // the beginning is compared. Nothing stands before the colon because the address is empty.
    EXPECT_TRUE(log[0].message.starts_with("Failed to send probe to :" + port + ": ")) << log[0].message;
}

// Untouched fields take the test defaults, and the speed is converted on the way: 200 knots x
// 1.68781 = 337.562 feet per second.
TEST(TestTargetRecord, FieldsBecomeTheCurrentState) {
    InspectorTestTarget fields;
    fields.target_id = 32;
    fields.velocity_kn = 200.0;
    const TargetRecord record = make_test_target_record(fields);
    EXPECT_EQ(record.target_id, 32);
    EXPECT_DOUBLE_EQ(record.current_range_nm, DEF_TEST_RANGE);
    EXPECT_DOUBLE_EQ(record.current_azimuth_deg, DEF_TEST_AZIMUTH);
    EXPECT_DOUBLE_EQ(record.current_velocity_fps, 200.0 * 1.68781);
    EXPECT_DOUBLE_EQ(record.current_altitude_ft, DEF_TEST_ALTITUDE);
    EXPECT_DOUBLE_EQ(record.rcs, DEF_TEST_RCS);
    EXPECT_DOUBLE_EQ(record.amplitude, DEF_TEST_AMPLITUDE);
    EXPECT_TRUE(record.active);
    EXPECT_TRUE(record.traceable);
    EXPECT_FALSE(record.restart);
    // One above the highest id, so 32 passes and 33 throws. send_target turns this exception into
    // its input error.
    fields.target_id = 33;
    EXPECT_THROW(make_test_target_record(fields), std::invalid_argument);
}

}  // namespace
}  // namespace rts
