/*
 * Runs SerialCommunicator against a real terminal device and checks the bytes, the log records and
 * the state it is left in. The fixture starts socat, waits for both terminals and opens the radar
 * end before a test connects to the other. The pause between commands is replaced by a hook that
 * records its length and returns at once. Some tests install their own hook to cut the line or
 * disconnect at an exact point within a send.
 */
#include "core/links/serial_communicator.hpp"

#include "core/commands/command_builder.hpp"
#include "core/model/scenario.hpp"
#include "support/child_process.hpp"
#include "support/output_capture.hpp"
#include "support/program_path.hpp"
#include "support/temp_dir.hpp"
#include "support/waypoints.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::LogCapture;
using namespace std::chrono_literals;

// Builds targets numbered from 1, each at a different place so that no two give the same command:
// 12.0, 2.5, 6500 for the first and 24.0, -5.0, 7000 for the second. More than 32 would fail,
// because Target refuses higher IDs.
Scenario scenario_of(int targets) {
    Scenario scenario("Serial run");
    for (int id = 1; id <= targets; ++id) {
        scenario.add_target(Target(id, {testing::fly_to(12.0 * id, 10.0 - 7.5 * id, 6000.0 + 500.0 * id)}));
    }
    return scenario;
}

// The last line gets its ending too: "pause" and "continue" become "pause\r\ncontinue\r\n". An
// empty list gives an empty string.
std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// A pseudo-terminal pair joined by socat: the link writes to one end, the test reads the other as
// the radar would.
class SerialCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto socat = testing::find_program("socat");
        // A failed ASSERT here skips the test body, but TearDown still runs. It must therefore
        // cope with a missing socat_ and a radar_fd_ of -1.
        ASSERT_TRUE(socat) << "socat is not installed; scripts/install-deps.sh installs it";
        link_end_ = (folder_ / "link").string();
        radar_end_ = (folder_ / "radar").string();
        // raw keeps the terminals from translating carriage returns and line feeds, and echo=0
        // keeps them from sending bytes back; the tests compare exact bytes. The link option gives
        // each terminal a fixed path in the temporary folder.
        socat_ = testing::ChildProcess::start(
            *socat, {"-d", "-d", "pty,raw,echo=0,link=" + link_end_, "pty,raw,echo=0,link=" + radar_end_});
        ASSERT_TRUE(socat_) << "cannot start " << *socat;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // socat makes the terminals some time after it has started, so the paths are polled every
        // 10 ms for up to 5 s. The check after the loop tells success from a timeout.
        while (!(fs::exists(link_end_) && fs::exists(radar_end_)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(fs::exists(link_end_) && fs::exists(radar_end_))
            << "socat made no terminals: " << socat_->stderr_text();
        // O_NOCTTY stops the terminal from becoming the controlling one of the test process,
        // O_NONBLOCK keeps a read from hanging, and O_CLOEXEC keeps the descriptor out of child
        // processes.
        radar_fd_ = ::open(radar_end_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(radar_fd_, 0);
        communicator_.set_pause_for_testing([this](std::chrono::milliseconds pause) { pauses_.push_back(pause); });
    }

    void TearDown() override {
        // The port is closed while its device still exists, and socat goes last. A test may
        // already have closed the radar end, which it marks with -1.
        communicator_.disconnect();
        if (radar_fd_ >= 0) ::close(radar_fd_);
        stop_socat();
    }

    void stop_socat() {
        // A repeated call does nothing, so a test can cut the line itself and TearDown can still
        // call this.
        if (!socat_) return;
        socat_->send_signal(SIGTERM);
        socat_->wait(2s);
        socat_.reset();
    }

    // The settings are taken by value, so the caller's copy stays as it was. The port is added
    // after the other keys, an order that shows in the logged configuration.
    bool connect(Json extra = Json::object()) {
        extra["port"] = link_end_;
        return communicator_.connect(extra);
    }

    // Everything the radar end received until nothing came for `quiet`.
    std::string received(std::chrono::milliseconds quiet = 300ms) {
        std::string bytes;
        std::array<char, 4096> buffer{};
        pollfd ready{radar_fd_, POLLIN, 0};
        // The waiting time starts anew after each chunk, so the total can be longer than quiet.
        // Even when nothing arrives, a call normally takes one full quiet period.
        while (::poll(&ready, 1, static_cast<int>(quiet.count())) > 0) {
            const ssize_t count = ::read(radar_fd_, buffer.data(), buffer.size());
            // A closed line gives 0 or an error, while poll goes on reporting the descriptor as
            // ready. Without this exit the loop would never end.
            if (count <= 0) break;
            bytes.append(buffer.data(), static_cast<std::size_t>(count));
        }
        return bytes;
    }

    testing::TempDir folder_;
    std::string link_end_;
    std::string radar_end_;
    std::unique_ptr<testing::ChildProcess> socat_;
    int radar_fd_ = -1;
    SerialCommunicator communicator_;
    std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(SerialCommunicatorTest, ScenarioGoesOutAsSevenLinesWithAPauseAfterEach) {
    ASSERT_TRUE(connect());
    const Scenario scenario = scenario_of(3);
    LogCapture logs;
    EXPECT_TRUE(communicator_.send_scenario(scenario));

    // Three targets make 2 + 3 + 2 = 7 lines. The expected target lines come from build_tgtinit
    // itself, so this test covers order and line endings, not the content of the command.
    std::vector<std::string> lines{"pause", "aclatch"};
    for (const auto& target : scenario.get_all_targets()) lines.push_back(build_tgtinit(*target));
    lines.insert(lines.end(), {"acunlatch", "continue"});
    EXPECT_EQ(received(), crlf_lines(lines));
    // Seven pauses for seven lines means that the last command is followed by one as well.
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(7, SERIAL_COMMAND_PAUSE));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Atomically sending scenario 'Serial run' via Serial..."));
    EXPECT_TRUE(logs.contains(logging::Level::DEBUG, "Sent: 'pause'"));
    EXPECT_TRUE(logs.contains(logging::Level::INFO, "Finished sending scenario."));
}

TEST_F(SerialCommunicatorTest, CommandsEndInCarriageReturnAndLineFeed) {
    ASSERT_TRUE(connect());
    Target target(4, {testing::fly_to(20.0, 45.0, 12000.0)});
    const std::string tgtset = build_tgtset_from_target_state(target);
    {
        LogCapture logs;
        EXPECT_TRUE(communicator_.send_commands({tgtset}));
        const std::string bytes = received();
        // The two extra bytes are the line ending, which is then compared by value.
        ASSERT_EQ(bytes.size(), tgtset.size() + 2);
        EXPECT_EQ(bytes.substr(0, tgtset.size()), tgtset);
        EXPECT_EQ(bytes.substr(tgtset.size()), "\x0d\x0a");
        EXPECT_TRUE(logs.contains(logging::Level::DEBUG, "Successfully sent a batch of 1 commands."));
    }
    pauses_.clear();
    EXPECT_TRUE(communicator_.send_commands({"tgtset 1 * * * 90 *", LEGACY_RESET_ALL_COMMAND, "continue"}));
    // The reset command brings its own line feed. It is sent unchanged and the usual ending is
    // added after it, hence "\n\r\n" in the middle.
    EXPECT_EQ(received(), "tgtset 1 * * * 90 *\r\ntgtset /-s\n\r\ncontinue\r\n");
    EXPECT_EQ(pauses_.size(), 3U);

    pauses_.clear();
    LogCapture logs;
    // An empty batch counts as a success, but it must neither write a byte nor pause.
    EXPECT_TRUE(communicator_.send_commands({}));
    EXPECT_EQ(received(100ms), "");
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(logs.contains(logging::Level::DEBUG, "Successfully sent a batch of 0 commands."));
}

// The settings as given, followed by the values the port must end up using.
struct SettingsCase {
    const char* name;
    Json settings;
    int baudrate;
    int bytesize;
    SerialParity parity;
    int stopbits;
};

TEST_F(SerialCommunicatorTest, SettingsOutsideTheSupportedChoicesFallBackToTheirDefaults) {
    // Bad choices fall back one by one: in the fourth case the baud rate 19200 is kept while the
    // other three return to 8, NONE and 1. Numbers given as text are accepted, but the real number
    // 7.0 is not taken for 7, nor "e" for EVEN.
    const SettingsCase cases[] = {
        {"defaults", Json::object(), 115200, 8, SerialParity::NONE, 1},
        {"seven bits, even, two stops", Json{{"bytesize", 7}, {"parity", "E"}, {"stopbits", 2}}, 115200, 7,
         SerialParity::EVEN, 2},
        {"choices given as text", Json{{"baudrate", "9600"}, {"bytesize", "7"}, {"parity", "O"}, {"stopbits", "2"}},
         9600, 7, SerialParity::ODD, 2},
        {"unsupported choices", Json{{"baudrate", 19200}, {"bytesize", 6}, {"parity", "X"}, {"stopbits", 3}}, 19200, 8,
         SerialParity::NONE, 1},
        {"lower-case parity and real numbers", Json{{"bytesize", 7.0}, {"parity", "e"}, {"stopbits", 1.5}}, 115200, 8,
         SerialParity::NONE, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        LogCapture logs;
        ASSERT_TRUE(connect(test.settings));
        const auto used = communicator_.port_settings();
        ASSERT_TRUE(used);
        EXPECT_EQ(used->baudrate, test.baudrate);
        EXPECT_EQ(used->bytesize, test.bytesize);
        EXPECT_EQ(used->parity, test.parity);
        EXPECT_EQ(used->stopbits, test.stopbits);
        // config() must return what was given, not the values used after falling back. The port is
        // added last, as connect() does it, because the logged text depends on the order of the
        // keys.
        Json given = test.settings;
        given["port"] = link_end_;
        EXPECT_EQ(communicator_.config(), given);
        EXPECT_TRUE(logs.contains(logging::Level::INFO,
                                  fmt::format("Attempting to connect to {} with config: {}", link_end_, given.dump())));
        EXPECT_TRUE(logs.contains(logging::Level::INFO, fmt::format("Successfully connected to {}.", link_end_)));

        // A pseudo-terminal keeps the line speed and the stop bits it is given (it forces 8 bits
        // without parity whatever it is told), so these two show the settings reached the device.
        const int probe = ::open(link_end_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        termios options{};
        ASSERT_EQ(::tcgetattr(probe, &options), 0);
        ::close(probe);
        // cfgetospeed returns a B constant, not a plain number. Rates other than 9600 and 19200
        // are compared with B115200 here, so a new case with another rate needs its own branch.
        EXPECT_EQ(::cfgetospeed(&options), test.baudrate == 9600 ? B9600 : test.baudrate == 19200 ? B19200 : B115200);
        EXPECT_EQ((options.c_cflag & CSTOPB) != 0, test.stopbits == 2);
        EXPECT_EQ(options.c_cflag & CRTSCTS, 0U);
        // Closing the port lets the next case connect from a closed state instead of taking the
        // path for reconnecting.
        communicator_.disconnect();
    }
}

// A configuration that must be refused, with the error text that tells the operator why.
struct ConnectFailureCase {
    const char* name;
    Json config;
    std::string message;
};

TEST_F(SerialCommunicatorTest, ConnectFailuresAreLoggedAndLeaveNoPort) {
    const std::string missing = (folder_ / "ttyMISSING").string();
    const std::string plain_file = (folder_ / "notes.txt").string();
    testing::write_file(plain_file, "not a terminal");
    // A missing port and an empty one give the same message. The two baud rate cases use the
    // working terminal, so the rate alone can make them fail; text that is no number and a number
    // that is no rate are told apart.
    const ConnectFailureCase cases[] = {
        {"no port", Json{{"baudrate", 9600}}, "Connection failed: Port not specified in config."},
        {"empty port", Json{{"port", ""}}, "Connection failed: Port not specified in config."},
        {"device that does not exist", Json{{"port", missing}},
         fmt::format("Failed to connect to {0}. Error: could not open port {0}: [Errno 2] No such file or directory",
                     missing)},
        {"file that is no terminal", Json{{"port", plain_file}},
         fmt::format("Failed to connect to {0}. Error: could not open port {0}: not a serial port", plain_file)},
        {"baud rate that is no number", Json{{"port", link_end_}, {"baudrate", "abc"}},
         fmt::format("Failed to connect to {}. Error: invalid baud rate: \"abc\"", link_end_)},
        {"baud rate of zero", Json{{"port", link_end_}, {"baudrate", 0}},
         fmt::format("Failed to connect to {}. Error: Not a valid baudrate: 0", link_end_)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        LogCapture logs;
        EXPECT_FALSE(communicator_.connect(test.config));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, test.message));
        EXPECT_FALSE(communicator_.is_open());
        // The settings of a failed connect are kept, as the operator gave them.
        EXPECT_EQ(communicator_.config(), test.config);
    }
    EXPECT_FALSE(communicator_.send_commands({"pause"}));
}

TEST_F(SerialCommunicatorTest, ConnectWhileOpenReopensAndDisconnectForgetsEverything) {
    ASSERT_TRUE(connect());
    {
        LogCapture logs;
        // The second connect has to close the first port itself. The new rate and the bytes
        // received afterwards show that the reopened port is the one in use.
        ASSERT_TRUE(connect(Json{{"baudrate", 9600}}));
        EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Already connected. Disconnecting first."));
        EXPECT_TRUE(logs.contains(logging::Level::INFO, fmt::format("Disconnected from {}.", link_end_)));
        EXPECT_EQ(communicator_.port_settings()->baudrate, 9600);
    }
    EXPECT_TRUE(communicator_.send_commands({"pause"}));
    EXPECT_EQ(received(), "pause\r\n");

    LogCapture logs;
    communicator_.disconnect();
    // The second call finds nothing open and must stay silent, so exactly one "Disconnected from"
    // record is expected.
    communicator_.disconnect();
    const auto records = logs.records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& record) { return record.message.starts_with("Disconnected from "); }),
              1);
    EXPECT_FALSE(communicator_.is_open());
    EXPECT_FALSE(communicator_.config());
    EXPECT_FALSE(communicator_.port_settings());
}

TEST_F(SerialCommunicatorTest, WriteFailureClosesThePortAndLaterSendsFail) {
    ASSERT_TRUE(connect());
    // A successful send first shows that the failure below comes from the cut line and not from
    // the setup.
    ASSERT_TRUE(communicator_.send_commands({"pause"}));
    // The other end of the line goes away.
    stop_socat();
    {
        LogCapture logs;
        EXPECT_FALSE(communicator_.send_commands({"tgtset 1 * * * 90 *", "continue"}));
        EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to send command. Error: write failed: "));
        EXPECT_TRUE(
            logs.contains(logging::Level::ERROR, "Failed to send command 'tgtset 1 * * * 90 *'. Aborting batch send."));
        // The first failure ends the batch, so "continue" is not tried on a line that is already
        // lost.
        EXPECT_FALSE(logs.contains(logging::Level::DEBUG, "Sent: 'continue'"));
    }
    EXPECT_FALSE(communicator_.is_open());
    // A failed write forgets the settings, whereas a failed connect keeps them.
    EXPECT_FALSE(communicator_.config());
    LogCapture logs;
    EXPECT_FALSE(communicator_.send_commands({"continue"}));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Cannot send commands: Serial port is not open."));
    EXPECT_FALSE(communicator_.send_scenario(scenario_of(1)));
    // The two refusals differ: a batch is turned down as a whole before its first command, while a
    // scenario gets as far as its first command, "pause", and fails there.
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Cannot send command: Serial port is not open."));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to send command 'pause'. Aborting scenario send."));
}

TEST_F(SerialCommunicatorTest, FailedScenarioStillReleasesTheLatch) {
    ASSERT_TRUE(connect());
    // The line drops after "aclatch": the radar must not be left latched and paused.
    int writes = 0;
    communicator_.set_pause_for_testing([&](std::chrono::milliseconds) {
        // The hook runs after each successful write: the first time after "pause", the second
        // after "aclatch". Comparing with exactly 2 makes the cut happen once.
        if (++writes == 2) {
            received();
            ::close(radar_fd_);
            // Marking the descriptor as closed keeps TearDown from closing the same number again.
            radar_fd_ = -1;
            stop_socat();
        }
    });
    LogCapture logs;
    // The first target command fails on the cut line and closes the port. "acunlatch" and
    // "continue" are then still attempted and refused, which gives the two records counted below.
    EXPECT_FALSE(communicator_.send_scenario(scenario_of(2)));
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Aborting scenario send."));
    const auto records = logs.records();
    // The release is still tried on a closed port: two more refusals after the failed write.
    EXPECT_EQ(std::count_if(
                  records.begin(), records.end(),
                  [](const auto& record) { return record.message == "Cannot send command: Serial port is not open."; }),
              2);
}

TEST_F(SerialCommunicatorTest, DisconnectDuringABatchMakesTheRestFail) {
    ASSERT_TRUE(connect());
    // The GUI thread disconnects while the engine thread is between two commands.
    communicator_.set_pause_for_testing([this](std::chrono::milliseconds) {
        // Joining inside the hook makes sure the disconnect is complete before the next command is
        // tried, so the outcome does not depend on timing. It also means that a lock needed by
        // disconnect() must not be held during the pause, or the join would never return.
        std::thread gui([this] { communicator_.disconnect(); });
        gui.join();
    });
    LogCapture logs;
    EXPECT_FALSE(communicator_.send_commands({"tgtset 1 * * * 90 *", "tgtset 2 * * * 180 *"}));
    // The first command was written before the disconnect, so it still reaches the radar end; the
    // second never does.
    EXPECT_EQ(received(), "tgtset 1 * * * 90 *\r\n");
    EXPECT_TRUE(
        logs.contains(logging::Level::ERROR, "Failed to send command 'tgtset 2 * * * 180 *'. Aborting batch send."));
}

TEST_F(SerialCommunicatorTest, LineThatTakesNothingTimesOutInsteadOfBlocking) {
    ASSERT_TRUE(connect());
    // The radar end is never read: once every buffer on the way is full a write cannot finish.
    const std::string command(200, 'x');
    LogCapture logs;
    bool sent = true;
    // Each command takes 200 + 2 bytes, so the limit allows about 20 million bytes, enough to fill
    // the buffers on the way. The loop normally stops much earlier, at the first failed send. The
    // recording hook matters here, since real pauses would make the loop very slow.
    for (int i = 0; i < 100000 && sent; ++i) sent = communicator_.send_commands({command});
    EXPECT_FALSE(sent);
    EXPECT_TRUE(logs.contains(logging::Level::ERROR, "Failed to send command. Error: Write timeout"));
    // A timeout is treated like any other failed write: the port is closed and not kept for
    // another try.
    EXPECT_FALSE(communicator_.is_open());
}

TEST_F(SerialCommunicatorTest, ConnectionTestTakesTheSettingsAsTheyStand) {
    const struct {
        const char* name;
        Json config;
        bool works;
    } cases[] = {
        {"port only", Json{{"port", link_end_}}, true},
        {"port and baud rate", Json{{"port", link_end_}, {"baudrate", 57600}}, true},
        {"all settings", Json{{"port", link_end_}, {"bytesize", "7"}, {"parity", "E"}, {"stopbits", 2}}, true},
        {"no port", Json{{"baudrate", 9600}}, false},
        {"missing device", Json{{"port", (folder_ / "ttyNONE").string()}}, false},
        {"parity no port takes", Json{{"port", link_end_}, {"parity", "X"}}, false},
        {"byte size no port takes", Json{{"port", link_end_}, {"bytesize", 9}}, false},
        {"baud rate that is no number", Json{{"port", link_end_}, {"baudrate", "fast"}}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The call is static, so it opens a port of its own and leaves communicator_ untouched.
        EXPECT_EQ(SerialCommunicator::test_connection(test.config), test.works);
    }
    // Nothing stays open: the link can still be connected and used.
    ASSERT_TRUE(connect());
    EXPECT_TRUE(communicator_.send_commands({"pause"}));
    EXPECT_EQ(received(), "pause\r\n");
}

TEST(SerialPortListTest, ListedPortsAreDevicesOfTheHost) {
    // This test needs neither the fixture nor socat. A host without serial ports gives an empty
    // list and passes, because the checks apply to the names that are returned.
    for (const auto& name : SerialCommunicator::list_available_ports()) {
        EXPECT_TRUE(name.starts_with("/dev/")) << name;
        EXPECT_TRUE(fs::exists(name)) << name;
    }
}

}  // namespace
}  // namespace rts
