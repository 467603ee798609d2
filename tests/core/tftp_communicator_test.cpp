/*
 * Drives the TFTP communicator over real UDP on the local machine and checks what reaches the
 * server, what is logged and what the caller gets back. Settings are given first with `connect`;
 * sends work from them until `disconnect` clears them. Tests of the uploaded content run against a
 * file-serving TFTP server and read the script back from its root folder. Tests of refusals,
 * silence and timing use a scripted server whose lambda plays the other side packet by packet on
 * its own thread, so its results are read after `join`. Debug settings are shared by the whole
 * process and are reset around each test.
 */
#include "core/links/tftp_communicator.hpp"

#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/model/scenario.hpp"
#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/tftp_server.hpp"
#include "support/waypoints.hpp"
#include "utils/tftp_packets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::LogCapture;
using testing::ScriptedTftpServer;
using testing::ScriptSocket;
using testing::tftp_ack;
using testing::tftp_error;
using testing::tftp_u16;

// The time a scripted server listens without answering. It has to be longer than the 0.2 s client
// timeout used against the silent server, so that the client gives up first.
constexpr auto QUIET = std::chrono::milliseconds(300);

// Gives each target its own position, so a missing, repeated or swapped target changes the script.
// Target 2, for example, starts at 12 NM, azimuth -10 degrees and 8500 ft.
Scenario scenario_of(int targets) {
    Scenario scenario("Upload");
    for (int id = 0; id < targets; ++id) {
        scenario.add_target(Target(id, {testing::fly_to(10.0 + id, -5.0 * id, 8000.0 + 250.0 * id)}));
    }
    return scenario;
}

// The target lines come from `build_tgtinit` itself, so a comparison with this text checks the
// framing, the order and the line ends, not the format of a single `tgtinit` line.
std::string expected_scenario_script(const Scenario& scenario) {
    std::string script = "pause\naclatch\n";
    for (const auto& target : scenario.get_all_targets()) script += build_tgtinit(*target) + "\n";
    return script + "acunlatch\ncontinue\n";
}

// A missing folder counts as empty. The directory iterator promises no order, so the paths are
// sorted to let tests address them by index.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The reset before a test shields it from overrides left by earlier ones; the reset after it keeps
// its own overrides from leaking, also when an assertion ends the test early.
class TftpCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override { DebugConfig::reset(); }
    void TearDown() override { DebugConfig::reset(); }

    // Returns a communicator that already holds the server's address, with both timeouts set to 2
    // seconds. It throws when `connect` refuses, because GoogleTest's fatal assertions work only
    // in functions that return void; the exception fails the test instead.
    std::unique_ptr<TFTPCommunicator> configured_for(const UdpEndpoint& server) {
        auto communicator = std::make_unique<TFTPCommunicator>(work_.path());
        communicator->set_timeouts_for_testing(2.0, 2.0);
        if (!communicator->connect(Json{{"ip", server.host}, {"port", server.port}})) {
            throw std::runtime_error("communicator refused its settings");
        }
        return communicator;
    }

    testing::TempDir work_;
};

struct ConnectCase {
    const char* name;
    Json config;
    bool accepted;
    std::string message;
};

TEST_F(TftpCommunicatorTest, ConnectNeedsAnAddressAndANumericPort) {
    // An empty address is treated like a missing one. Port 70000 is numeric but lies above 65535,
    // the largest UDP port, and gets the same message as text. The digits "69" are accepted as a
    // string, and the unknown key "extra" does not lead to a refusal.
    const ConnectCase cases[] = {
        {"nothing", Json::object(), false, "Connection config failed: IP and Port are required."},
        {"no port", Json{{"ip", "10.0.0.5"}}, false, "Connection config failed: IP and Port are required."},
        {"no ip", Json{{"port", 69}}, false, "Connection config failed: IP and Port are required."},
        {"empty ip", Json{{"ip", ""}, {"port", 69}}, false, "Connection config failed: IP and Port are required."},
        {"port text", Json{{"ip", "10.0.0.5"}, {"port", "abc"}}, false,
         "Invalid port specified: abc. Must be a number."},
        {"port beyond UDP", Json{{"ip", "10.0.0.5"}, {"port", 70000}}, false,
         "Invalid port specified: 70000. Must be a number."},
        {"port as digits", Json{{"ip", "10.0.0.5"}, {"port", "69"}}, true,
         "TFTP communicator configured for server 10.0.0.5:69."},
        {"port as number", Json{{"ip", "radar"}, {"port", 6969}, {"extra", true}}, true,
         "TFTP communicator configured for server radar:6969."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TFTPCommunicator communicator(work_.path());
        LogCapture logs;
        EXPECT_EQ(communicator.connect(test.config), test.accepted);
        EXPECT_EQ(communicator.is_open(), test.accepted);
        EXPECT_TRUE(logs.contains(test.accepted ? logging::Level::INFO : logging::Level::ERROR, test.message));
        if (test.accepted) {
            const auto stored = communicator.config();
            ASSERT_TRUE(stored);
            EXPECT_TRUE((*stored)["port"].is_number_integer());
            Json expected = test.config;
            // The port is copied from the stored settings, so the comparison below is about the
            // other keys: they must be kept unchanged, including "extra". That "69" really becomes
            // the number 69 is checked after the loop.
            expected["port"] = (*stored)["port"].get<int>();
            EXPECT_EQ(*stored, expected);
        } else {
            // A refused `connect` must leave no settings behind, not even the valid half of them.
            EXPECT_FALSE(communicator.config());
        }
    }
    TFTPCommunicator communicator(work_.path());
    ASSERT_TRUE(communicator.connect(Json{{"ip", "10.0.0.5"}, {"port", "69"}}));
    EXPECT_EQ((*communicator.config())["port"], 69);
    EXPECT_TRUE(TFTPCommunicator::list_available_ports().empty());
}

TEST_F(TftpCommunicatorTest, DisconnectForgetsTheSettingsAndSendsThenFail) {
    TFTPCommunicator communicator(work_.path());
    ASSERT_TRUE(communicator.connect(Json{{"ip", "127.0.0.1"}, {"port", 69}}));
    {
        LogCapture logs;
        communicator.disconnect();
        // The second call finds nothing to clear and must stay silent, which is why exactly one
        // record is expected.
        communicator.disconnect();
        const auto records = logs.records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const auto& record) {
                                    return record.message == "TFTP communicator disconnected (config cleared).";
                                }),
                  1);
    }
    EXPECT_FALSE(communicator.is_open());
    LogCapture logs;
    EXPECT_FALSE(communicator.send_commands({"tgtset 1 * * * 90 *"}));
    // Without settings even an empty list fails. With settings an empty list succeeds without
    // sending anything, so the check for settings has to come before the check for an empty list.
    EXPECT_FALSE(communicator.send_commands({}));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Batch command send failed: Communicator not configured."));
    EXPECT_FALSE(communicator.send_scenario(scenario_of(1)));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Cannot send scenario: TFTP communicator not configured."));
}

// Adds a running TFTP server to the fixture. If the server cannot be started, the fatal failure in
// `SetUp` makes GoogleTest skip the test body, so `server_` is not used while null.
class TftpCommunicatorAgainstTftpd : public TftpCommunicatorTest {
protected:
    void SetUp() override {
        TftpCommunicatorTest::SetUp();
        try {
            server_ = std::make_unique<testing::TftpdServer>(root_.path());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    // Reads the one remote file that uploads go to. Each upload overwrites it, so this shows the
    // latest script only.
    std::string uploaded() const { return testing::read_file(root_ / REMOTE_FILENAME); }

    // Declared before `server_` because members are destroyed in reverse order: the server goes
    // first, while the folder it serves still exists.
    testing::TempDir root_;
    std::unique_ptr<testing::TftpdServer> server_;
};

TEST_F(TftpCommunicatorAgainstTftpd, EachSendReplacesTheScriptOnTheServer) {
    auto communicator = configured_for(server_->endpoint());
    // Twelve targets make a script of more than one block.
    const Scenario scenario = scenario_of(12);
    const std::string scenario_script = expected_scenario_script(scenario);
    // Guards the purpose of the test: should the script ever fit into one block, the transfer of
    // several blocks would no longer be covered.
    ASSERT_GT(scenario_script.size(), TFTP_BLOCK_SIZE);
    {
        LogCapture logs;
        EXPECT_TRUE(communicator->send_scenario(scenario));
        EXPECT_TRUE(logs.contains(logging::Level::INFO, "Atomically sending scenario 'Upload' via TFTP..."));
    }
    EXPECT_EQ(uploaded(), scenario_script);

    EXPECT_TRUE(communicator->send_commands({"tgtset 1 10.00 5.00 200.00 90.00 9000.00", LEGACY_RESET_ALL_COMMAND}));
    // Commands are joined in the order given, one per line. The text ends in two line breaks, so
    // the script closes with an empty line after the reset command.
    EXPECT_EQ(uploaded(), "tgtset 1 10.00 5.00 200.00 90.00 9000.00\ntgtset /-s\n\n");

    {
        LogCapture logs;
        EXPECT_TRUE(communicator->send_commands({}));
        EXPECT_TRUE(logs.contains(logging::Level::DEBUG, "send_commands called with an empty list. Nothing to send."));
    }
    // The earlier script is still there: an empty list returns true but does not upload an empty
    // file over it.
    EXPECT_EQ(uploaded(), "tgtset 1 10.00 5.00 200.00 90.00 9000.00\ntgtset /-s\n\n");

    EXPECT_TRUE(communicator->send_single_command("tgtreset -1"));
    EXPECT_EQ(uploaded(), "tgtreset -1\n");
    // `files_in` gives an empty list for a missing folder too, so this holds whether or not "Temp"
    // was created.
    EXPECT_TRUE(files_in(work_ / "Temp").empty()) << "scripts saved although saving is off";
}

TEST_F(TftpCommunicatorAgainstTftpd, SavedScriptsStayBelowTheWorkingFolder) {
    // The overrides are set before the communicator is built and before anything is sent.
    // `TearDown` removes them again.
    DebugConfig::apply_overrides(Json{{"save_tftp_scripts", true}, {"temp_folder_name", "../escape"}});
    auto communicator = configured_for(server_->endpoint());
    // A folder name that climbs out is not followed: the copies go to the default folder.
    EXPECT_EQ(communicator->temp_folder(), work_ / "Temp");
    const Scenario scenario = scenario_of(2);
    {
        LogCapture logs;
        ASSERT_TRUE(communicator->send_scenario(scenario));
        ASSERT_TRUE(communicator->send_commands({"tgtset 0 * * * 45 *"}));
        const auto records = logs.records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const auto& record) {
                                    return record.level == logging::Level::DEBUG &&
                                           record.message.starts_with("Saved debug script to '");
                                }),
                  2);
    }
    const auto files = files_in(work_ / "Temp");
    ASSERT_EQ(files.size(), 2U);
    // Live commands and whole scenarios get different prefixes, followed by date, time and
    // milliseconds. The sorted list puts "live_update_batch" before "scenario_init", so index 0 is
    // the file that was sent second.
    const std::regex live(R"(live_update_batch_\d{8}_\d{6}_\d{3}\.txt)");
    const std::regex initial(R"(scenario_init_\d{8}_\d{6}_\d{3}\.txt)");
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), live)) << files[0];
    EXPECT_TRUE(std::regex_match(files[1].filename().string(), initial)) << files[1];
    EXPECT_EQ(testing::read_file(files[0]), "tgtset 0 * * * 45 *\n");
    EXPECT_EQ(testing::read_file(files[1]), expected_scenario_script(scenario));
    // "../escape" would have led to a folder beside the working folder, so that is the place to
    // look for it.
    EXPECT_FALSE(fs::exists(work_.path().parent_path() / "escape"));
}

TEST_F(TftpCommunicatorAgainstTftpd, FailedSaveStillUploads) {
    DebugConfig::apply_overrides(Json{{"save_tftp_scripts", true}, {"temp_folder_name", "Scripts"}});
    // An ordinary file already has the folder's name, so the folder cannot be created and saving
    // fails. The copy is only a debugging aid, so the upload must still go through and return
    // true.
    testing::write_file(work_ / "Scripts", "a file where the folder should be");
    auto communicator = configured_for(server_->endpoint());
    LogCapture logs;
    EXPECT_TRUE(communicator->send_commands({"pause"}));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to save debug script: "));
    EXPECT_EQ(uploaded(), "pause\n");
}

TEST_F(TftpCommunicatorAgainstTftpd, ConnectionTestCountsAnErrorAnswerAsReachable) {
    // Captures the named logger that the connection test writes to. The file asked for does not
    // exist on the server, so the answer is an ERROR packet (opcode 5, code 1). That still proves
    // that a TFTP server is listening, and the result is true.
    LogCapture logs(logging::get_logger("TFTPCommunicator.test_connection"));
    EXPECT_TRUE(TFTPCommunicator::test_connection(Json{{"ip", "127.0.0.1"}, {"port", server_->endpoint().port}}));
    bool request_logged = false;
    const std::regex request(
        fmt::format(R"(Sending TFTP RRQ to 127\.0\.0\.1:{} for file '[a-z]{{12}}\.tmp')", server_->endpoint().port));
    for (const auto& record : logs.records()) request_logged |= std::regex_match(record.message, request);
    EXPECT_TRUE(request_logged);
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "TFTP response opcode: 5"));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "TFTP Error 1: File not found"));
    // The text stops at the colon because a TFTP server answers from a newly chosen port, which
    // the test cannot know beforehand.
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Received response from 127.0.0.1:"));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, " (first 32 bytes)"));
}

TEST_F(TftpCommunicatorTest, ConnectionTestSendsARandomReadRequestAndWaitsForAnyAnswer) {
    std::vector<std::string> names;
    std::vector<std::string> modes;
    // Serves two requests in turn, one for each call below. It replies from the transfer socket,
    // not from the one that took the request, so the client must accept an answer from another
    // port.
    ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
        for (int i = 0; i < 2; ++i) {
            auto request = requests.receive();
            if (!request) throw std::runtime_error("no RRQ came");
            EXPECT_EQ(tftp_u16(request->bytes, 0), 1);
            const auto [name, mode] = testing::tftp_request_fields(request->bytes);
            names.push_back(name);
            modes.push_back(mode);
            // A DATA packet (opcode 3) for block 1 with the two bytes "hi". In hexadecimal this is
            // 0003 0001 6869, the dump expected in the log below.
            transfer.send({0, 3, 0, 1, 'h', 'i'}, request->sender);
        }
    });
    LogCapture logs;
    const Json config{{"ip", "127.0.0.1"}, {"port", server.endpoint().port}};
    EXPECT_TRUE(TFTPCommunicator::test_connection_within(config, 2.0));
    EXPECT_TRUE(TFTPCommunicator::test_connection_within(config, 2.0));
    // The lambda fills `names` and `modes` on the server's thread, so they may be read only after
    // the join.
    server.join();
    ASSERT_EQ(names.size(), 2U);
    for (const auto& name : names) EXPECT_TRUE(std::regex_match(name, std::regex("[a-z]{12}\\.tmp"))) << name;
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(modes, (std::vector<std::string>{"octet", "octet"}));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, ": 000300016869 (first 32 bytes)"));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "TFTP response opcode: 3"));
}

TEST_F(TftpCommunicatorTest, ConnectionTestFailures) {
    // Takes the request so that the port is open, but never answers. The client stops waiting
    // after 0.2 s, before the 300 ms here are over.
    ScriptedTftpServer silent([](ScriptSocket& requests, ScriptSocket&) { requests.receive(QUIET); });
    {
        LogCapture logs;
        EXPECT_FALSE(
            TFTPCommunicator::test_connection_within(Json{{"ip", "127.0.0.1"}, {"port", silent.endpoint().port}}, 0.2));
        EXPECT_TRUE(logs.contains(logging::Level::WARNING, "No response from TFTP server (timeout)"));
    }
    {
        LogCapture logs;
        EXPECT_FALSE(TFTPCommunicator::test_connection(Json{{"port", 69}}));
        EXPECT_FALSE(TFTPCommunicator::test_connection(Json::object()));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Missing IP or port for TFTP test connection."));
    }
    {
        LogCapture logs;
        // The top-level domain "invalid" is reserved and never resolves, so this reaches the
        // failure of the name lookup. It is logged and reported as false, not thrown.
        EXPECT_FALSE(TFTPCommunicator::test_connection(Json{{"ip", "no.such.host.invalid"}, {"port", 69}}));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Exception during TFTP test connection: "));
    }
    // Unlike missing settings, a port that is not a number is reported to the caller as an
    // exception.
    EXPECT_THROW(TFTPCommunicator::test_connection(Json{{"ip", "127.0.0.1"}, {"port", "abc"}}), std::invalid_argument);
}

TEST_F(TftpCommunicatorTest, UploadFailuresAreLoggedAndReportedFalse) {
    // The server refuses the write.
    {
        ScriptedTftpServer server([](ScriptSocket& requests, ScriptSocket& transfer) {
            // Answers the write request with an ERROR packet in place of the acknowledgement, so
            // no data is ever asked for. Code and text must both appear in the log.
            if (auto request = requests.receive()) transfer.send(tftp_error(2, "Access violation"), request->sender);
        });
        auto communicator = configured_for(server.endpoint());
        LogCapture logs;
        EXPECT_FALSE(communicator->send_scenario(scenario_of(1)));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR,
                                  "A TFTP error occurred during upload: TFTP Error 2: Access violation"));
    }
    // The server stays silent: one request, no retry, false.
    {
        int requests_seen = 0;
        // Counts requests until 500 ms pass without one. The client times out after 0.2 s, so a
        // retry would still fall into this window and raise the count to 2.
        ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket&) {
            while (requests.receive(std::chrono::milliseconds(500))) ++requests_seen;
        });
        auto communicator = configured_for(server.endpoint());
        // Replaces the 2 seconds set by `configured_for`, to make the client give up while the
        // server is still listening.
        communicator->set_timeouts_for_testing(0.2, 0.2);
        LogCapture logs;
        EXPECT_FALSE(communicator->send_commands({"pause"}));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "An unexpected error during TFTP upload: timed out"));
        server.join();
        EXPECT_EQ(requests_seen, 1);
    }
    // A command that is not ASCII never reaches the server.
    {
        bool anything_came = false;
        ScriptedTftpServer server(
            [&](ScriptSocket& requests, ScriptSocket&) { anything_came = requests.receive(QUIET).has_value(); });
        auto communicator = configured_for(server.endpoint());
        LogCapture logs;
        // The bytes c2 b0 are the degree sign in UTF-8. "pause" alone would be valid, but one bad
        // command stops the whole batch before any packet is sent.
        EXPECT_FALSE(communicator->send_commands({"pause", "tgtset 1 * * * 90\xc2\xb0 *"}));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "An unexpected error during TFTP upload: text holds"));
        server.join();
        EXPECT_FALSE(anything_came);
    }
}

TEST_F(TftpCommunicatorTest, DisconnectDuringAnUploadLetsThatUploadFinish) {
    std::string received;
    std::atomic<bool> data_arrived{false};
    std::atomic<bool> may_answer{false};
    // Plays the server up to the moment when the data has arrived but is not yet acknowledged, and
    // holds the transfer there. `data_arrived` tells the test that this point is reached;
    // `may_answer` lets the server go on.
    ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
        auto request = requests.receive();
        if (!request) throw std::runtime_error("no WRQ came");
        transfer.send(tftp_ack(0), request->sender);
        auto data = transfer.receive();
        if (!data) throw std::runtime_error("no DATA came");
        data_arrived = true;
        while (!may_answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The first four bytes of a DATA packet are the opcode and the block number; the script
        // follows them. "continue" and its line break are 9 bytes, less than a full block, so this
        // block is also the last one and its acknowledgement ends the transfer.
        received.assign(data->bytes.begin() + 4, data->bytes.end());
        transfer.send(tftp_ack(1), data->sender);
    });
    auto communicator = configured_for(server.endpoint());
    // `send_commands` blocks until the upload is over, so it needs its own thread to let
    // `disconnect` run in the middle of it.
    std::thread sender([&] { EXPECT_TRUE(communicator->send_commands({"continue"})); });
    while (!data_arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The settings are cleared while the sender waits for its acknowledgement. Only then is the
    // server released; in the opposite order the upload could be over before `disconnect` runs.
    communicator->disconnect();
    may_answer = true;
    sender.join();
    server.join();
    // The script on the radar is whole: a transfer cut off half-way would leave it truncated.
    EXPECT_EQ(received, "continue\n");
    EXPECT_FALSE(communicator->is_open());
    // The running upload was allowed to finish, but a new one finds no settings and fails.
    EXPECT_FALSE(communicator->send_commands({"continue"}));
}

}  // namespace
}  // namespace rts
