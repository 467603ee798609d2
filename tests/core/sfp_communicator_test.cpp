/*
 * Drives a real SFPCommunicator over loopback UDP against a socket that plays the radar, and
 * checks what arrives, what is logged and what the calls return. The fixture can open the link and
 * replace the waits between commands with a recording, so a scenario send finishes quickly while
 * its pauses can still be counted. Tests then read the received datagrams back as command text,
 * and one sends a status report the other way to see it reach the state hub through the router.
 * Debug options are reached through static calls and outlive a test, so the fixture resets them
 * before and after.
 */
#include "core/sfp/sfp_communicator.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/model/scenario.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/sfp_header.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/udp_peer.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <regex>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::fly_to;
using testing::LogCapture;
using testing::UdpPeer;

// Where the command text starts in a command datagram: header, control tag and block, script tag.
constexpr std::size_t SCRIPT_TEXT_OFFSET = 32 + 144;

// Cuts the first 32 + 144 = 176 bytes off a datagram. One of 182 bytes yields its last 6, for
// example "pause\n". A shorter datagram gives an empty string, because the start iterator would
// otherwise lie past the end.
std::string script_text(const std::vector<std::uint8_t>& datagram) {
    if (datagram.size() < SCRIPT_TEXT_OFFSET) return {};
    // The braces select the iterator-range constructor, as iterators cannot be read as a list of
    // characters.
    return {datagram.begin() + SCRIPT_TEXT_OFFSET, datagram.end()};
}

// The radar's socket is the remote end and local_port is where the communicator listens. A test
// that wants to send to the communicator therefore has to keep the local port it passed in.
Json sfp_config(const UdpPeer& radar, std::uint16_t local_port, bool json = false) {
    return Json{
        {"ip", "127.0.0.1"}, {"port", radar.endpoint().port}, {"local_port", local_port}, {"use_json_protocol", json}};
}

// Builds targets with ids 0 to targets - 1, each with one waypoint of its own values so that no
// two targets give the same command. Target 2, for example, gets 12.0, 10.0 and 10200.0. Equal
// counts give equal scenarios, which lets a test build its expected texts from a second copy.
Scenario scenario_of(int targets) {
    Scenario scenario("Loopback");
    for (int id = 0; id < targets; ++id) {
        scenario.add_target(Target(id, {fly_to(10.0 + id, 5.0 * id, 10000.0 + 100.0 * id)}));
    }
    return scenario;
}

class SfpCommunicatorTest : public ::testing::Test {
protected:
    // One test switches payload saving on. Resetting on both sides keeps that from its neighbours,
    // even if an ASSERT ends the test early, since TearDown still runs.
    void SetUp() override { DebugConfig::reset(); }
    void TearDown() override { DebugConfig::reset(); }

    // Connected to the test's radar socket, pauses recorded instead of slept.
    std::unique_ptr<SFPCommunicator> connected(bool json = false) {
        auto communicator = std::make_unique<SFPCommunicator>();
        // The hook captures the fixture, so the communicator must not outlive it. Tests hold the
        // returned pointer in a local variable, which is destroyed before the fixture.
        communicator->set_pause_for_testing([this](std::chrono::milliseconds pause) { pauses_.push_back(pause); });
        if (!communicator->connect(sfp_config(radar_, testing::free_udp_port(), json))) {
            // ASSERT macros need a function returning void, so a failed connect is thrown instead.
            // GoogleTest reports the exception as a failure of the test.
            throw std::runtime_error("communicator did not connect");
        }
        return communicator;
    }

    // Every command text the radar received until nothing came for a while.
    std::vector<std::string> received_texts(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        // The loop stops at the first gap as long as quiet, so even a call that receives nothing
        // waits that long. It also drains the socket: a later call returns just what was sent
        // after this one. A datagram too short for a text adds an empty string and so still shows
        // in the count.
        std::vector<std::string> texts;
        while (auto datagram = radar_.receive(quiet)) texts.push_back(script_text(*datagram));
        return texts;
    }

    std::shared_ptr<SimulationStateHub> hub_ = std::make_shared<SimulationStateHub>();
    UdpPeer radar_;
    // Pauses in the order they were asked for, filled when the link was opened through
    // connected().
    std::vector<std::chrono::milliseconds> pauses_;
};

// Covers a local port that is absent, a local port of zero, an empty address and an empty
// document. All are refused before a connection is tried, so the callback hears nothing, unlike
// the failures in the next test.
TEST_F(SfpCommunicatorTest, MissingSettingsFailWithoutTellingTheCallbacks) {
    SFPCommunicator communicator;
    std::vector<bool> told;
    communicator.add_connection_state_callback([&](bool open) { told.push_back(open); });
    const Json cases[] = {
        Json{{"ip", "127.0.0.1"}, {"port", 60003}},
        Json{{"ip", "127.0.0.1"}, {"port", 60003}, {"local_port", 0}},
        Json{{"ip", ""}, {"port", 60003}, {"local_port", 60002}},
        Json::object(),
    };
    for (const auto& config : cases) {
        // A fresh capture per case keeps the message of an earlier case from satisfying the check
        // for this one.
        LogCapture logs;
        EXPECT_FALSE(communicator.connect(config)) << config.dump();
        EXPECT_TRUE(logs.contains(logging::Level::ERROR,
                                  "SFP connection failed: Missing 'ip', 'port' (remote), or 'local_port' in config."));
    }
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(communicator.is_open());
}

// Once the settings are present, a failed attempt tells the callbacks false. Two attempts fail
// here, one at the bind and one while reading the settings, hence two entries in told.
TEST_F(SfpCommunicatorTest, BindFailureAndBadPortTellTheCallbacksClosed) {
    SFPCommunicator communicator;
    std::vector<bool> told;
    communicator.add_connection_state_callback([&](bool open) { told.push_back(open); });
    // Holds its port on every local IPv4 address, so the communicator cannot bind the same port
    // number.
    UdpPeer holder("0.0.0.0");
    {
        LogCapture logs;
        EXPECT_FALSE(communicator.connect(sfp_config(radar_, holder.endpoint().port)));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to start SFP Transport."));
    }
    {
        LogCapture logs;
        Json config = sfp_config(radar_, 1);
        // Text where a number belongs makes the conversion throw. connect catches that, logs it
        // and returns false, so the caller sees no exception.
        config["local_port"] = "sixty";
        EXPECT_FALSE(communicator.connect(config));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Exception during SFP connect:"));
    }
    EXPECT_EQ(told, (std::vector<bool>{false, false}));
    // The probe needs no remote address: a free local port alone is enough, a held one fails, and
    // so does a config without local_port.
    EXPECT_FALSE(SFPCommunicator::test_connection(Json{{"local_port", holder.endpoint().port}}));
    EXPECT_TRUE(SFPCommunicator::test_connection(Json{{"local_port", testing::free_udp_port()}}));
    EXPECT_FALSE(SFPCommunicator::test_connection(Json{{"ip", "127.0.0.1"}}));
    EXPECT_TRUE(SFPCommunicator::list_available_ports().empty());
}

// The sink is set once, before the first connect, and has to survive a disconnect. The disconnect
// stops the router's worker and the next connect starts it again on the same router object.
TEST_F(SfpCommunicatorTest, ConnectDisconnectAndReconnectKeepTheDatagramSink) {
    auto communicator = std::make_unique<SFPCommunicator>();
    const auto router = std::make_shared<DebugPayloadRouter>(hub_);
    communicator->set_datagram_sink(router);
    std::vector<bool> told;
    // Registered before the recording callback, so the entries in told show that one throwing
    // callback does not keep later ones from being called.
    communicator->add_connection_state_callback([](bool) { throw std::runtime_error("first callback fails"); });
    const auto id = communicator->add_connection_state_callback([&](bool open) { told.push_back(open); });
    // Both connections use this port, so the second one also shows that disconnect gave it back.
    const std::uint16_t port = testing::free_udp_port();
    {
        LogCapture logs;
        ASSERT_TRUE(communicator->connect(sfp_config(radar_, port)));
        EXPECT_TRUE(logs.contains(logging::Level::INFO, "SFP JSON protocol enabled: False"));
        EXPECT_TRUE(logs.contains(logging::Level::INFO, fmt::format("Initializing SFP Transport: Bind {} -> Remote "
                                                                    "('127.0.0.1', {})",
                                                                    port, radar_.endpoint().port)));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Error in connection state callback"));
        // This capture starts after the first connect. The repeated connect returns true on the
        // open link without calling the callbacks again, which is why told holds a single true
        // before the disconnect.
        LogCapture again;
        EXPECT_TRUE(communicator->connect(sfp_config(radar_, port)));
        EXPECT_TRUE(again.contains(logging::Level::WARNING, "Already connected. Returning True."));
    }
    communicator->disconnect();
    EXPECT_FALSE(communicator->is_open());
    EXPECT_FALSE(router->is_worker_running());
    EXPECT_FALSE(communicator->send_commands({"pause"}));
    EXPECT_FALSE(communicator->send_sync_request(1));

    // The same object now connects with the JSON setting on, so the dialect follows the config of
    // each new connection.
    ASSERT_TRUE(communicator->connect(sfp_config(radar_, port, true)));
    EXPECT_EQ(communicator->datagram_sink(), router);
    EXPECT_TRUE(router->is_worker_running());
    EXPECT_TRUE(communicator->_use_json_protocol());

    // What the radar sends reaches the hub through the restarted router.
    SfpRisStatusPayload status;
    // One filled slot is enough for the hub to report an active real target; the other slots keep
    // their defaults.
    status.tgt[5] = RisTarget{1, 0.0F, 1000.0F, 0.0F, 100.0F, {}};
    // The header states the payload size and comes first, with the payload bytes appended directly
    // after it.
    auto datagram = make_single_fragment_header(SFP_FLOW_RIS, 0, SfpRisStatusPayload::size()).to_bytes();
    const auto payload = status.to_bytes();
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    ASSERT_TRUE(radar_.send(datagram, {"127.0.0.1", port}));
    // The report is handled on the router's worker, not in this thread, so the test polls the hub
    // for up to five seconds. A steady clock keeps a change of the system time from stretching or
    // cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hub_->has_active_real_targets() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(hub_->has_active_real_targets());

    // Removed before the last disconnect, so that one adds no entry: told stays at true, false,
    // true for connect, disconnect and reconnect.
    communicator->remove_connection_state_callback(id);
    communicator->disconnect();
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

// Adding the same callback again returns the id it already has and creates no second entry, so
// connect and disconnect give two calls instead of four. A different lambda gets its own id and is
// called twice as well, making others 2.
TEST_F(SfpCommunicatorTest, TheSameStateCallbackAddedTwiceIsToldOnce) {
    auto communicator = std::make_unique<SFPCommunicator>();
    std::vector<bool> told;
    const auto callback = [&told](bool open) { told.push_back(open); };
    const auto id = communicator->add_connection_state_callback(callback);
    EXPECT_EQ(communicator->add_connection_state_callback(callback), id);
    int others = 0;
    EXPECT_NE(communicator->add_connection_state_callback([&others](bool) { ++others; }), id);

    ASSERT_TRUE(communicator->connect(sfp_config(radar_, testing::free_udp_port())));
    communicator->disconnect();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(others, 2);
}

// Two targets make 2 + 2 + 2 = 6 commands: pause and aclatch, one tgtinit per target, then
// acunlatch and continue. A pause is asked for after the last command too, so there are six and
// not five.
TEST_F(SfpCommunicatorTest, LegacyScenarioIsSentAsSixCommandsWithPauses) {
    const auto communicator = connected();
    LogCapture logs;
    ASSERT_TRUE(communicator->send_scenario(scenario_of(2)));
    const auto texts = received_texts();
    // The expected texts come from a second, equal scenario instead of the one that was handed to
    // the communicator.
    const auto targets = scenario_of(2).get_all_targets();
    const std::vector<std::string> expected = {
        "pause\n",     "aclatch\n", build_tgtinit(*targets[0]) + "\n", build_tgtinit(*targets[1]) + "\n",
        "acunlatch\n", "continue\n"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(6, SCENARIO_COMMAND_PAUSE));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Sending scenario 'Loopback' via SFP..."));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Finished sending scenario via SFP."));
}

// Fails every "tgtinit" as a link would that drops out mid-scenario.
class TgtinitRefusingCommunicator : public SFPCommunicator {
public:
    using SFPCommunicator::SFPCommunicator;
    // Commands as the override receives them, including the refused ones. They carry no line feed
    // yet; the base class adds it, so the radar sees "acunlatch\n" where this holds "acunlatch".
    std::vector<std::string> attempted;
    // send_scenario sends through this virtual call, so refusing here breaks a scenario at a
    // chosen command while the link stays open. A refused command is noted but does not reach the
    // socket.
    bool _send_single_command(const std::string& command) override {
        attempted.push_back(command);
        if (command.starts_with("tgtinit")) return false;
        return SFPCommunicator::_send_single_command(command);
    }
};

// The first tgtinit fails and the second target is not tried, but acunlatch and continue still
// follow. That makes five attempts: pause, aclatch, tgtinit, acunlatch, continue. Without the last
// two the radar would stay paused and latched.
TEST_F(SfpCommunicatorTest, AFailedScenarioSendStillReleasesTheRadar) {
    TgtinitRefusingCommunicator communicator;
    // connected() builds the base class, so this test sets up its own link and drops the pauses.
    communicator.set_pause_for_testing([](std::chrono::milliseconds) {});
    ASSERT_TRUE(communicator.connect(sfp_config(radar_, testing::free_udp_port())));
    LogCapture logs;
    EXPECT_FALSE(communicator.send_scenario(scenario_of(2)));
    ASSERT_EQ(communicator.attempted.size(), 5U);
    EXPECT_EQ(communicator.attempted[3], "acunlatch");
    EXPECT_EQ(communicator.attempted[4], "continue");
    EXPECT_EQ(received_texts(), (std::vector<std::string>{"pause\n", "aclatch\n", "acunlatch\n", "continue\n"}));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Aborting scenario send."));
}

// The whole scenario is checked before the first command goes out, in both dialects.
TEST_F(SfpCommunicatorTest, AScenarioWithAStateThatIsNotANumberIsNotSentAtAll) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "legacy");
        const auto communicator = connected(json);
        Scenario scenario = scenario_of(3);
        // The bad target sits between two good ones. A check made while sending would already have
        // let the pause and target 0 through.
        scenario.get_target(1)->current_range_nm = std::numeric_limits<double>::quiet_NaN();
        LogCapture logs;
        EXPECT_FALSE(communicator->send_scenario(scenario));
        // Not even the pause: a radar left paused and latched would be worse than one not told.
        EXPECT_TRUE(received_texts().empty());
        EXPECT_TRUE(logs.contains(logging::Level::ERROR,
                                  "Cannot send scenario: Target 1: current_range_nm is not a finite number"));
    }
}

// Eight targets do not fit one datagram, so the scenario is split into several complete JSON
// documents, each within the size limit. Joined in order of arrival their ids must run from 0 to
// 7, with none lost, repeated or moved. This dialect asks for no pauses.
TEST_F(SfpCommunicatorTest, JsonScenarioOfEightTargetsTravelsInDocumentsThatFit) {
    const auto communicator = connected(true);
    const Scenario scenario = scenario_of(8);
    ASSERT_TRUE(communicator->send_scenario(scenario));
    const auto texts = received_texts();
    ASSERT_GT(texts.size(), 1U);
    std::vector<int> ids;
    for (const auto& text : texts) {
        EXPECT_LE(text.size(), MAX_SCRIPT_PAYLOAD_SIZE);
        ASSERT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find(' '), std::string::npos) << "compact form expected";
        const Json document = Json::parse(text);
        for (const auto& entry : document["TGTS"]) ids.push_back(entry["ID"].get<int>());
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(pauses_.empty());
}

// In the JSON dialect a live update sends the first text and drops the rest, yet returns true; an
// empty list is also a success and sends nothing. A caller with several targets has to put them
// into one document.
TEST_F(SfpCommunicatorTest, JsonLiveUpdateSendsOnlyTheFirstTextCompacted) {
    const auto communicator = connected(true);
    const std::string indented = "{\n    \"TGTS\": [\n        {\"ID\": 1}\n    ]\n}";
    EXPECT_TRUE(communicator->send_commands({indented, "{\"ID\": 2}"}));
    EXPECT_TRUE(communicator->send_commands({}));
    EXPECT_EQ(received_texts(), (std::vector<std::string>{"{\"TGTS\":[{\"ID\":1}]}\n"}));
}

// In this dialect each text becomes its own datagram, trimmed and ended with a line feed. The
// result covers the whole list: one failed text makes it false even though the others were sent.
TEST_F(SfpCommunicatorTest, LegacyLiveUpdatesSendEveryText) {
    const auto communicator = connected();
    EXPECT_TRUE(communicator->send_commands({"tgtset 1 * * * * *", "  pause  "}));
    EXPECT_EQ(received_texts(), (std::vector<std::string>{"tgtset 1 * * * * *\n", "pause\n"}));
    // A text too long for one datagram fails, the others still go.
    EXPECT_FALSE(communicator->send_commands({std::string(2000, 'x'), "continue"}));
    EXPECT_EQ(received_texts(), (std::vector<std::string>{"continue\n"}));
}

// The largest 32-bit cookie shows that no bits are lost on the way. Its low byte is 255, and that
// is what byte 7 of the header has to hold.
TEST_F(SfpCommunicatorTest, SyncRequestCarriesTheCookieAndItsLowByteAsTransactionId) {
    const auto communicator = connected();
    ASSERT_TRUE(communicator->send_sync_request(4294967295U));
    const auto datagram = radar_.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, build_sync_request(4294967295U));
    EXPECT_EQ((*datagram)[7], 255);
}

// Text that parses as a JSON object or array is rewritten without blanks and gains a line feed.
// Anything else comes back unchanged, including blank text and broken JSON. Keys keep their order,
// so "b" stays ahead of "a".
TEST(CompactJson, OnlyJsonDocumentsAreRewritten) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"pause", "pause"},
        {"", ""},
        {"   ", "   "},
        {"{\n    \"b\": 1,\n    \"a\": [1, 2.5]\n}", "{\"b\":1,\"a\":[1,2.5]}\n"},
        {"  [1, 2]  ", "[1,2]\n"},
        {"{not json", "{not json"},
    };
    for (const auto& c : cases) EXPECT_EQ(SFPCommunicator::_compact_json_if_needed(c.input), c.expected) << c.input;
}

TEST_F(SfpCommunicatorTest, JsonPayloadsAreSavedOnlyWhenAsked) {
    testing::TempDir temp;
    const auto saved_cwd = fs::current_path();
    // The payload folder is created relative to the working directory, so the test moves the whole
    // process into a temporary one.
    fs::current_path(temp.path());
    SFPCommunicator communicator;
    communicator._save_json_payload_to_temp("{}\n", "sfp_live_update");
    // With the option off, not even the folder is made.
    EXPECT_FALSE(fs::exists(temp.path() / "Temp"));

    DebugConfig::apply_overrides(Json{{"save_sfp_json_payloads", true}});
    communicator._save_json_payload_to_temp("{\"a\":1}\n", "sfp_live_update");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp.path() / "Temp")) files.push_back(entry.path());
    // Restored before the ASSERT below, which would leave the test at once and strand later tests
    // in the temporary directory.
    fs::current_path(saved_cwd);
    ASSERT_EQ(files.size(), 1U);
    // The digits differ from run to run, so the name is matched by its shape.
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex(R"(sfp_live_update_\d{8}_\d{6}_\d{3}\.json)")));
    EXPECT_EQ(testing::read_file(files[0]), "{\"a\":1}\n");
}

// Both calls work on an unconnected communicator and answer with a warning that names the router
// as the owner of the handlers.
TEST_F(SfpCommunicatorTest, DeprecatedHandlerOperationsOnlyWarn) {
    SFPCommunicator communicator;
    LogCapture logs;
    communicator.add_payload_handlers({});
    communicator.remove_payload_handlers({});
    EXPECT_TRUE(logs.contains(logging::Level::WARNING,
                              "add_payload_handlers is deprecated. Handlers are managed by the unified router."));
    EXPECT_TRUE(logs.contains(logging::Level::WARNING,
                              "remove_payload_handlers is deprecated. Handlers are managed by the unified router."));
}

// Each way of sending returns false on a communicator that was not connected, instead of throwing.
TEST_F(SfpCommunicatorTest, SendsWithoutALinkFail) {
    SFPCommunicator communicator;
    LogCapture logs;
    EXPECT_FALSE(communicator.send_scenario(scenario_of(1)));
    EXPECT_FALSE(communicator.send_sync_request(3));
    EXPECT_FALSE(communicator._send_single_command("pause"));
    EXPECT_FALSE(communicator.send_commands({"pause"}));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Cannot send scenario: SFP not connected."));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Cannot send SYNC request: SFP not connected."));
}

}  // namespace
}  // namespace rts
