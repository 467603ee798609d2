// The real radar-emulator binary over loopback UDP, the way the SFP link tests and the demo use it.

#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_image_leader.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "core/sfp/sfp_transport.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "utils/monotonic_clock.hpp"
#include "utils/network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace rts {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::ChildProcess;

// These limits bound failures, not normal runs: receive_until, for one, returns on the first match
// and uses up its ten seconds only when nothing suitable comes.
constexpr auto START_TIMEOUT = 10s;
constexpr auto RECEIVE_TIMEOUT = 10s;
constexpr auto EXIT_TIMEOUT = 10s;

// A UDP socket of the test on loopback, standing in for the tool.
class ToolSocket {
public:
    ToolSocket() {
        UdpSocketOptions options;
        options.receive_buffer_bytes.reset();
        auto created = create_udp_socket("127.0.0.1", 0, options);
        // A constructor cannot return a failure, so a socket that could not be created leaves the
        // pointer null. Tests check ok() first, because port(), send() and receive_until()
        // dereference it unchecked.
        if (created) socket_ = std::make_unique<UdpSocket>(std::move(*created));
    }
    bool ok() const { return socket_ != nullptr; }
    // The socket was created with port 0, so the system picked the number and it has to be asked
    // for here.
    std::uint16_t port() const { return socket_->local_endpoint()->port; }

    bool send(const Bytes& datagram, std::uint16_t port) const {
        return udp_send_to(*socket_, datagram, UdpEndpoint{"127.0.0.1", port});
    }

    // The first datagram for which `wanted` holds, within the time-out.
    std::optional<Bytes> receive_until(const std::function<bool(const Bytes&)>& wanted) const {
        // One deadline covers the whole search, so a steady stream of unwanted datagrams cannot
        // prolong it. It is tested only before a receive, so the call can overrun by the length of
        // one receive.
        const auto deadline = std::chrono::steady_clock::now() + RECEIVE_TIMEOUT;
        Bytes buffer(MAX_DATAGRAM_SIZE);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto result = udp_receive_from(*socket_, buffer);
            // Any other status just leads to another try; a socket error therefore looks the same
            // to the caller as silence, an empty result at the deadline.
            if (result.status != UdpReceiveStatus::DATAGRAM) continue;
            // The buffer is reused at full size, so only the received bytes are copied; otherwise
            // the tail of a longer earlier datagram would show up in this one.
            Bytes datagram(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(result.size));
            // Datagrams that do not match are dropped for good. A later call cannot find them, so
            // a test must wait for things in an order that allows for this.
            if (wanted(datagram)) return datagram;
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<UdpSocket> socket_;
};

// Skips the 32 header bytes. The minimum keeps the offset within the data: a datagram of 10 bytes
// gives subspan(10), an empty payload, where subspan(32) would be undefined. The result points
// into the datagram and must not outlive it.
std::span<const std::uint8_t> payload_of(const Bytes& datagram) {
    return std::span<const std::uint8_t>(datagram).subspan(std::min<std::size_t>(32, datagram.size()));
}

std::optional<SfpRisStatusPayload> as_ris_status(const Bytes& datagram) {
    // The exact size is tested first, which also guarantees that byte 6 exists when the flow is
    // compared.
    if (datagram.size() != 32 + SfpRisStatusPayload::size() || datagram[6] != SFP_FLOW_RIS) return std::nullopt;
    // A sync reply that passes the size and flow tests must be sorted out before decoding, or its
    // bytes would be read as target data.
    if (is_sync_reply(payload_of(datagram))) return std::nullopt;
    return SfpRisStatusPayload::from_bytes(payload_of(datagram)).to_optional();
}

// Each test gets a fresh fixture, so neither the socket nor the process is shared between tests.
// The socket is bound during construction, before start(), which lets its port be passed on the
// emulator's command line.
class EmulatorProcess : public ::testing::Test {
protected:
    // Starts the emulator on a free loopback port; the listening line tells which.
    void start(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--port", "0", "--bind", "127.0.0.1"});
        emulator = ChildProcess::start(RADAR_EMULATOR_BINARY, arguments);
        ASSERT_NE(emulator, nullptr);
        // Waiting for this line does two jobs: it delivers the port the system chose, and it keeps
        // a test from sending commands before the emulator says it is listening.
        const auto line = emulator->first_stdout_line(START_TIMEOUT);
        ASSERT_TRUE(line.has_value()) << emulator->stderr_text();
        std::smatch match;
        const std::regex pattern(R"(radar-emulator listening on 127\.0\.0\.1:(\d+))");
        // The whole line has to match, so extra text fails the test. For a line ending in ":40123"
        // the first group holds "40123", which becomes the port.
        ASSERT_TRUE(std::regex_match(*line, match, pattern)) << *line;
        emulator_port = static_cast<std::uint16_t>(std::stoi(match[1].str()));
        ASSERT_NE(emulator_port, 0);
    }
    // Needs a working tool socket, since it reads its port; the tests therefore assert tool.ok()
    // before calling this.
    std::vector<std::string> peer_arguments() const {
        return {"--peer", "127.0.0.1:" + std::to_string(tool.port()), "--rate-hz", "50"};
    }
    void send_command(const std::string& text, std::uint8_t tid = 0) const {
        // The builder's result is dereferenced without a check, so the text must be one it can
        // turn into a datagram. start() must have run, as it sets the port.
        ASSERT_TRUE(tool.send(*build_script_command_datagram(text, SFP_FLOW_RIS, tid), emulator_port));
    }
    testing::ChildExit stop() {
        // A non-fatal check, because the function returns a value and the wait should follow even
        // when the signal could not be sent. Tests that look for the final summary read the output
        // after this call.
        EXPECT_TRUE(emulator->send_signal(SIGTERM));
        return emulator->wait(EXIT_TIMEOUT);
    }

    ToolSocket tool;
    std::unique_ptr<ChildProcess> emulator;
    std::uint16_t emulator_port = 0;
};

TEST_F(EmulatorProcess, ReportsACommandedTargetInItsSlot) {
    ASSERT_TRUE(tool.ok());
    start(peer_arguments());
    send_command("tgtinit 4 2.00 45.00 0.00 0.00 1000.00 /s /t");

    // Reports sent before the command took effect still show an empty slot 4; they are skipped
    // instead of failing the test.
    const auto datagram = tool.receive_until([](const Bytes& d) {
        const auto status = as_ris_status(d);
        return status && status->tgt[4].flags != 0;
    });
    ASSERT_TRUE(datagram.has_value()) << emulator->stderr_text();
    // Decoding again cannot come up empty, as the predicate above already decoded these same
    // bytes.
    const auto status = *as_ris_status(*datagram);
    // The 2.00 of the command comes back as 3704, which is 2 x 1852, the metres in a nautical
    // mile. At 45 degrees x and y are equal, about 2619.12. The height of 1000.00 comes back as
    // 304.8, which is 1000 x 0.3048, the metres in a foot.
    EXPECT_NEAR(status.tgt[4].x, 3704.0 * std::cos(45.0 * 3.14159265358979 / 180.0), 0.01);
    EXPECT_NEAR(status.tgt[4].y, 3704.0 * std::sin(45.0 * 3.14159265358979 / 180.0), 0.01);
    EXPECT_NEAR(status.tgt[4].z, 304.8, 0.01);
    // The remaining slots must stay empty, which rules out a target that is written to a neighbour
    // as well or to several slots at once.
    for (std::size_t slot = 0; slot < DSP_RIS_MAX_TGT; ++slot) {
        if (slot != 4) {
            EXPECT_EQ(status.tgt[slot].flags, 0U) << slot;
        }
    }
    EXPECT_EQ(stop().code, 0);
}

TEST_F(EmulatorProcess, LearnsThePeerFromTheFirstCommandWithoutPeerOption) {
    ASSERT_TRUE(tool.ok());
    // No peer is named here, so the sender address of the command is what tells the emulator where
    // to report. The command must go out before the wait for a status.
    start({"--rate-hz", "50"});
    send_command("pause");
    const auto datagram = tool.receive_until([](const Bytes& d) { return as_ris_status(d).has_value(); });
    ASSERT_TRUE(datagram.has_value()) << emulator->stderr_text();
    EXPECT_EQ(stop().code, 0);
}

TEST_F(EmulatorProcess, AnswersASyncRequest) {
    ASSERT_TRUE(tool.ok());
    start(peer_arguments());
    ASSERT_TRUE(tool.send(build_sync_request(123456), emulator_port));
    // The peer is known from the start, so status reports may arrive first; the predicate passes
    // over them.
    const auto reply = tool.receive_until([](const Bytes& d) { return is_sync_reply(payload_of(d)); });
    ASSERT_TRUE(reply.has_value()) << emulator->stderr_text();
    const auto body = read_sync_reply(payload_of(*reply));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->cc_cookie, 123456U);
    // Byte 7 of the header carries the low byte of the cookie: 123456 = 482 x 256 + 64, so 64 is
    // expected.
    EXPECT_EQ((*reply)[7], 123456 % 256);

    const auto exit = stop();
    EXPECT_EQ(exit.code, 0);
    // The line break belongs to the search text: without it a count of 10 or 12 would match as
    // well.
    EXPECT_NE(emulator->stdout_text().find("SYNC replies: 1\n"), std::string::npos) << emulator->stdout_text();
}

TEST_F(EmulatorProcess, SigtermPrintsTheSummaryAndExitsWithZero) {
    ASSERT_TRUE(tool.ok());
    testing::TempDir dir;
    const auto log_path = dir / "commands.jsonl";
    auto arguments = peer_arguments();
    arguments.insert(arguments.end(), {"--command-log", log_path.string()});
    start(arguments);
    // The first command is one the emulator does not know and the second is valid, so the two
    // counters in the summary must each end at exactly 1.
    send_command("fly away", 0);
    send_command("pause", 1);
    // Commands take effect in the order sent: once the pause shows, both were handled.
    const auto paused = tool.receive_until([](const Bytes& d) {
        const auto status = as_ris_status(d);
        return status && status->scenario.flags != 0;
    });
    ASSERT_TRUE(paused.has_value()) << emulator->stderr_text();

    const auto exit = stop();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    EXPECT_FALSE(exit.killed_after_timeout);
    const std::string out = emulator->stdout_text();
    EXPECT_NE(out.find("radar-emulator summary\n"), std::string::npos) << out;
    EXPECT_NE(out.find("commands carried out: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("unknown commands: 1\n"), std::string::npos) << out;
    // How many reports went out depends on the run time, so the test only rules out zero: the text
    // must not be found.
    EXPECT_EQ(out.find("RIS payloads sent: 0\n"), std::string::npos) << out;
    EXPECT_NE(emulator->stderr_text().find("fly away"), std::string::npos);
    // The log is read after the process has ended, so nothing is still waiting to be written.
    EXPECT_NE(testing::read_file(log_path).find(R"("text":"pause")"), std::string::npos);
}

TEST_F(EmulatorProcess, StopsByItselfAfterTheDuration) {
    start({"--duration", "0.3"});
    // No signal is sent. The limit is far above the 0.3 seconds asked for, and
    // killed_after_timeout being false shows that the process was not ended by the wait itself.
    const auto exit = emulator->wait(EXIT_TIMEOUT);
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    EXPECT_FALSE(exit.killed_after_timeout);
    EXPECT_NE(emulator->stdout_text().find("radar-emulator summary"), std::string::npos);
}

// The applied log's time is the host's monotonic clock, the one of the tool's trail files: the row
// of a command sent with a delay lies between the send plus the delay and the moment the test sees it.
TEST_F(EmulatorProcess, AppliesACommandNoEarlierThanTheCommandDelayOnTheHostsMonotonicClock) {
    ASSERT_TRUE(tool.ok());
    testing::TempDir dir;
    const auto applied = dir / "applied.csv";
    auto arguments = peer_arguments();
    arguments.insert(arguments.end(), {"--command-delay-ms", "300", "--applied-log", applied.string()});
    start(arguments);

    // Taken before the send, so the lower bound holds however long sending takes.
    const double sent_s = monotonic_seconds();
    send_command("tgtinit 4 2.00 45.00 0.00 0.00 1000.00 /s /t");
    std::string text;
    const bool row_written = testing::wait_until([&] {
        text = testing::read_file(applied);
        // The first line break ends the heading and the second ends the row, so the row is
        // complete when it is parsed and not caught half-written.
        return std::count(text.begin(), text.end(), '\n') >= 2;
    });
    // Read after the row was seen, which makes it an upper bound for the time in the row.
    const double seen_s = monotonic_seconds();
    ASSERT_TRUE(row_written) << text << emulator->stderr_text();

    // Cuts off the heading line; the number before the row's first comma is the time in seconds.
    const std::string row = text.substr(text.find('\n') + 1);
    const double applied_s = std::stod(row.substr(0, row.find(',')));
    EXPECT_GE(applied_s, sent_s + 0.3) << row;
    EXPECT_LE(applied_s, seen_s) << row;
    // Two characters are compared so that the comma counts too: a row for target 40 or 41 would
    // otherwise pass as target 4.
    EXPECT_EQ(row.substr(row.find(',') + 1, 2), "4,") << row;
    EXPECT_EQ(stop().code, 0);
}

TEST_F(EmulatorProcess, AnAppliedLogThatCannotBeWrittenIsReportedOnceAndTheRadarGoesOn) {
    ASSERT_TRUE(tool.ok());
    auto arguments = peer_arguments();
    // On Linux this device can be opened but refuses each write with "no space left", so the
    // failure comes when a row is written and not at the start.
    arguments.insert(arguments.end(), {"--applied-log", "/dev/full"});
    start(arguments);
    // Two commands give two rows to write, hence two chances for the error to be reported; with
    // one, a repeated message could not show.
    send_command("tgtinit 1 1.00 0.00 0.00 0.00 1000.00 /s /t", 0);
    send_command("tgtinit 2 2.00 0.00 0.00 0.00 1000.00 /s /t", 1);
    // Commands take effect in the order sent: once target 2 is reported, both were carried out.
    const auto reported = tool.receive_until([](const Bytes& d) {
        const auto status = as_ris_status(d);
        return status && status->tgt[1].flags != 0 && status->tgt[2].flags != 0;
    });
    ASSERT_TRUE(reported.has_value()) << emulator->stderr_text();

    EXPECT_EQ(stop().code, 0);
    const std::string err = emulator->stderr_text();
    const std::string failure = "Writing the applied log failed";
    const auto first = err.find(failure);
    ASSERT_NE(first, std::string::npos) << err;
    // Searching again from just behind the first hit finds a second report if there is one.
    EXPECT_EQ(err.find(failure, first + 1), std::string::npos) << err;
    EXPECT_NE(emulator->stdout_text().find("commands carried out: 2\n"), std::string::npos) << emulator->stdout_text();
}

// The tool's own transport takes the fragmented images and the other flows, and acknowledges the
// datagrams that ask for it.
TEST_F(EmulatorProcess, ExtraFlowsReachTheToolsTransport) {
    // The handlers run while the test body waits, so the mutex guards the payload map. These three
    // are declared before the transport and so outlive it, which matters because the handlers hold
    // references to them.
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<std::uint8_t, std::vector<Bytes>> payloads;
    SfpPayloadHandlerMap handlers;
    for (const std::uint8_t flow : {SFP_FLOW_MFD, SFP_FLOW_SAR, SFP_FLOW_JSON, SFP_FLOW_BIN}) {
        // The flow is captured by value because the loop variable is gone when the handler runs;
        // the rest is captured by reference.
        handlers[flow] = make_payload_handler([&, flow](std::span<const std::uint8_t> payload) {
            std::lock_guard lock(mutex);
            // The bytes are copied, since the span is only a view and the test reads the payloads
            // later.
            payloads[flow].emplace_back(payload.begin(), payload.end());
            arrived.notify_all();
        });
    }
    SfpTransportConfig config;
    config.host = "127.0.0.1";
    config.radar_host = "127.0.0.1";
    SfpTransport transport(config, handlers);
    // The transport has to start before the emulator, whose peer option needs the port the
    // transport was given.
    ASSERT_TRUE(transport.start());
    const auto tool_port = transport.local_endpoint()->port;

    start({"--peer", "127.0.0.1:" + std::to_string(tool_port), "--image-every-s", "0.2", "--json-status-hz", "5",
           "--binary-every-s", "0.2", "--ack-every", "2"});
    {
        std::unique_lock lock(mutex);
        // The indexing in the predicate adds an empty entry for a flow not seen yet, so it changes
        // the map; this is fine because the wait evaluates it with the lock held.
        const bool all = arrived.wait_for(lock, RECEIVE_TIMEOUT, [&] {
            return payloads[SFP_FLOW_MFD].size() >= 1 && payloads[SFP_FLOW_SAR].size() >= 1 &&
                   payloads[SFP_FLOW_JSON].size() >= 2 && payloads[SFP_FLOW_BIN].size() >= 1;
        });
        ASSERT_TRUE(all) << emulator->stderr_text();
        const auto image = ImageLeaderData::from_bytes(payloads[SFP_FLOW_MFD].front());
        ASSERT_TRUE(image.has_value());
        // The payload must be the leader plus STRIDE bytes for each of the DY rows, with nothing
        // missing or left over from joining the fragments. Starting from std::size_t keeps the
        // product from being worked out in a narrower type.
        EXPECT_EQ(payloads[SFP_FLOW_MFD].front().size(),
                  ImageLeaderData::size() + std::size_t{image->HEADER_DATA.STRIDE} * image->HEADER_DATA.DY);
        const std::string json(payloads[SFP_FLOW_JSON].front().begin(), payloads[SFP_FLOW_JSON].front().end());
        EXPECT_NE(json.find("\"ant_nav_az\""), std::string::npos) << json;
    }
    // The emulator goes first, so its peer is still there to acknowledge until it ends; only then
    // is the transport shut down.
    const auto exit = stop();
    transport.shutdown();
    EXPECT_EQ(exit.code, 0);
    const std::string out = emulator->stdout_text();
    // The exact counts depend on timing, so both checks only rule out a zero.
    EXPECT_EQ(out.find("acks received: 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("acks requested: 0\n"), std::string::npos) << out;
}

TEST(EmulatorCommandLine, BadOptionExitsWithTwoAndOneLineOnStandardError) {
    const std::vector<std::vector<std::string>> cases = {{"--loss", "2"}, {"--command-delay-ms", "-5"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.front());
        auto emulator = ChildProcess::start(RADAR_EMULATOR_BINARY, arguments);
        ASSERT_NE(emulator, nullptr);
        const auto exit = emulator->wait(EXIT_TIMEOUT);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, 2);
        const std::string err = emulator->stderr_text();
        EXPECT_NE(err.find(arguments.front()), std::string::npos) << err;
        // The first line break must be the last character, which means exactly one line. For empty
        // text both sides would be the same huge value and agree, so the check above is the one
        // that catches silence.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_TRUE(emulator->stdout_text().empty());
    }
}

TEST(EmulatorCommandLine, HelpExitsWithZero) {
    auto emulator = ChildProcess::start(RADAR_EMULATOR_BINARY, {"--help"});
    ASSERT_NE(emulator, nullptr);
    EXPECT_EQ(emulator->wait(EXIT_TIMEOUT).code, 0);
    // Searching backwards from position 0 can only match at the very start, so nothing may be
    // printed before the usage line.
    EXPECT_EQ(emulator->stdout_text().rfind("Usage: radar-emulator", 0), 0U);
}

}  // namespace
}  // namespace rts
