/*
 * Tests the emulator core without sockets or real waiting: datagrams go in through receive() with
 * a time, tick() moves the schedules on, and a callback keeps what the core sends. The tests then
 * parse the kept datagrams, read the core's counters, or read the command log back from its file.
 * Times are plain arguments, so a test must pass them in rising order itself. A log is read after
 * the scope holding it and the harness has ended, when the file is closed.
 */
#include "radar_emulator/emulator_core.hpp"

#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "core/sfp/sfp_transport.hpp"
#include "radar_emulator/ris_payload_builder.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rts::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;

const UdpEndpoint TOOL{"127.0.0.1", 50001};

struct Sent {
    Bytes datagram;
    UdpEndpoint destination;
    SFPHeader header() const { return *SFPHeader::from_bytes(datagram); }
    // A view into this object's datagram, valid while the object lives. It skips the 32-byte SFP
    // header, so the datagram must be at least that long.
    std::span<const std::uint8_t> payload() const { return std::span<const std::uint8_t>(datagram).subspan(32); }
};

// Wraps a script in a complete datagram as the tool would send it. The result is dereferenced
// unchecked, so the text must be one the builder accepts.
Bytes command(const std::string& text, std::uint8_t tid = 0) {
    return *build_script_command_datagram(text, SFP_FLOW_RIS, tid);
}

// Drives one core on virtual time and keeps everything it sends.
class CoreHarness {
public:
    explicit CoreHarness(EmulatorOptions options, CommandLog* log = nullptr)
        : core(
              options,
              [this](std::span<const std::uint8_t> datagram, const UdpEndpoint& destination) {
                  // The span belongs to the core, so the bytes are copied for inspection after the
                  // call.
                  sent.push_back(Sent{Bytes(datagram.begin(), datagram.end()), destination});
                  return true;
              },
              log) {}

    // Ticks on whole milliseconds, so times compare exactly with the schedules' literals.
    void tick_until(double end_s, int step_ms = 10) {
        // Rounding keeps a product that lands just below a whole millisecond from losing the last
        // tick.
        const auto end_ms = static_cast<long>(std::lround(end_s * 1000.0));
        // The end is included, and the clock carries on across calls: after tick_until(0.09) the
        // next tick is at 0.10. Calls to receive() do not move this clock.
        for (; clock_ms <= end_ms; clock_ms += step_ms) core.tick(static_cast<double>(clock_ms) / 1000.0);
    }
    std::vector<Sent> on_flow(std::uint8_t flow) const {
        std::vector<Sent> result;
        for (const auto& s : sent) {
            // Datagrams of 32 bytes or fewer carry no payload, which leaves acknowledgements out
            // of the result.
            if (s.datagram.size() > 32 && s.header().SFP_FLOW == flow) result.push_back(s);
        }
        return result;
    }
    // The RIS status payloads sent, parsed (SYNC replies left out).
    std::vector<SfpRisStatusPayload> reports() const {
        std::vector<SfpRisStatusPayload> result;
        // Status reports and SYNC replies share one flow, so the payload itself decides which of
        // the two it is.
        for (const auto& s : on_flow(SFP_FLOW_RIS)) {
            if (!is_sync_reply(s.payload())) result.push_back(*SfpRisStatusPayload::from_bytes(s.payload()));
        }
        return result;
    }

    // The SYNC replies sent, parsed.
    std::vector<SfpRisSyncPayload> sync_replies() const {
        std::vector<SfpRisSyncPayload> result;
        for (const auto& s : on_flow(SFP_FLOW_RIS)) {
            if (is_sync_reply(s.payload())) result.push_back(*read_sync_reply(s.payload()));
        }
        return result;
    }

    // Declared before the core, whose callback appends to it, so the list exists for as long as
    // the core does.
    std::vector<Sent> sent;
    EmulatorCore core;
    long clock_ms = 0;
};

EmulatorOptions with_peer() {
    EmulatorOptions options;
    options.peer = TOOL;
    return options;
}

// Each line must be a complete JSON value. The parser throws on a broken line, which fails the
// test.
std::vector<nlohmann::json> read_json_lines(const std::filesystem::path& path) {
    std::istringstream lines(testing::read_file(path));
    std::vector<nlohmann::json> entries;
    for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
    return entries;
}

// The default options name no peer, so a full second of ticks yields nothing. The command at 1.0 s
// supplies the address, and the following ticks up to 1.2 s report to it.
TEST(EmulatorCore, SendsNothingBeforeThePeerIsKnownThenLearnsItFromTheFirstCommand) {
    CoreHarness harness{EmulatorOptions{}};
    harness.tick_until(1.0);
    EXPECT_TRUE(harness.sent.empty());

    harness.core.receive(command("tgtinit 3 1.00 90.00 0.00 0.00 1000.00 /s /t"), TOOL, 1.0);
    harness.tick_until(1.2);
    ASSERT_EQ(harness.core.peer(), TOOL);
    const auto reports = harness.reports();
    ASSERT_FALSE(reports.empty());
    for (const auto& s : harness.sent) EXPECT_EQ(s.destination, TOOL);

    // The target table is indexed by target number. The report is in metres: 1 NM is 1852 m and
    // 1000 ft is 304.8 m.
    const RisTarget& slot = reports.back().tgt[3];
    EXPECT_NE(slot.flags, 0U);
    // 1 NM at azimuth 90: due West, on +y.
    EXPECT_NEAR(slot.x, 0.0F, 1e-3);
    EXPECT_NEAR(slot.y, 1852.0F, 1e-3);
    EXPECT_NEAR(slot.z, 304.8F, 1e-3);
}

TEST(EmulatorCore, ReportsAtTheConfiguredRateWithARunningTimeTag) {
    EmulatorOptions options = with_peer();
    options.rate_hz = 20.0;
    options.timetag_hz = 1000.0;
    options.timetag_start = 500;
    CoreHarness harness{options};
    // Reports fall at 0, 0.05, up to 0.95 s, which makes 20. Ticking to 1.0 s would add another.
    harness.tick_until(0.99, 1);
    const auto reports = harness.reports();
    ASSERT_EQ(reports.size(), 20U);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // At 1000 counts per second a 50 ms period adds 50, so the tags run 500, 550, up to 1450.
        // The margin of one count allows for rounding.
        EXPECT_NEAR(static_cast<double>(reports[i].scenario.timetag), 500.0 + 50.0 * static_cast<double>(i), 1.0);
    }
    EXPECT_EQ(harness.core.stats().ris_payloads_sent, 20U);
}

TEST(EmulatorCore, AnswersASyncRequestAtOnceWithItsCookieAndTimeTag) {
    EmulatorOptions options;
    options.timetag_hz = 1000.0;
    CoreHarness harness{options};
    // No tick follows, so the single datagram found below must have been sent from within
    // receive().
    harness.core.receive(build_sync_request(300), TOOL, 2.0);

    ASSERT_EQ(harness.sent.size(), 1U);
    const Sent& reply = harness.sent[0];
    EXPECT_EQ(reply.destination, TOOL);
    EXPECT_EQ(reply.header().SFP_FLOW, SFP_FLOW_RIS);
    // The transaction number is one byte and holds the low part of the cookie: 300 - 256 = 44. The
    // payload carries the full 300.
    EXPECT_EQ(reply.header().SFP_TID, 44);
    ASSERT_TRUE(is_sync_reply(reply.payload()));
    const auto body = *read_sync_reply(reply.payload());
    EXPECT_EQ(body.cc_cookie, 300U);
    // Received at 2.0 s with 1000 counts per second, hence 2000.
    EXPECT_EQ(body.ris_timetag, 2000U);
    EXPECT_EQ(body.tx_period_ms, 50);
    EXPECT_EQ(harness.core.stats().sync_replies, 1U);
}

TEST(EmulatorCore, AcknowledgesWhenAskedButNeverAnswersAnAcknowledgement) {
    CoreHarness harness{with_peer()};
    Bytes asking = command("pause");
    // Byte 8 of the header holds the flags. They are changed in the finished datagram because the
    // command builder takes no flags.
    asking[8] = SFP_FLAG_ACQ_REQ | SFP_FLAG_RESENT;
    harness.core.receive(asking, TOOL, 0.0);

    ASSERT_EQ(harness.sent.size(), 1U);
    // The acknowledgement is derived from the 32 header bytes of the request, so the comparison
    // covers the whole reply byte for byte.
    const auto expected = build_acknowledgement(std::span<const std::uint8_t, 32>(asking.data(), 32), 0);
    EXPECT_EQ(harness.sent[0].datagram, Bytes(expected.begin(), expected.end()));
    EXPECT_TRUE(harness.core.targets().paused());

    // The tool's acknowledgement of our datagram: direction '<', ACQ_REQ set, no payload.
    harness.core.receive(Bytes(expected.begin(), expected.end()), TOOL, 0.1);
    // The acknowledgement has the request flag set as well. If the core answered it, the two ends
    // would acknowledge each other without end.
    EXPECT_EQ(harness.sent.size(), 1U);
    const auto stats = harness.core.stats();
    EXPECT_EQ(stats.acks_sent, 1U);
    EXPECT_EQ(stats.acks_received, 1U);
}

TEST(EmulatorCore, AckEveryNSetsAcqReqOnEveryNthDatagram) {
    EmulatorOptions options = with_peer();
    options.ack_every = 3;
    CoreHarness harness{options};
    harness.tick_until(0.5);
    ASSERT_GE(harness.sent.size(), 9U);
    for (std::size_t i = 0; i < harness.sent.size(); ++i) {
        // Counting starts at one, so with a setting of 3 the flag is on indices 2, 5, 8 and so on.
        EXPECT_EQ((harness.sent[i].header().SFP_FLAGS & SFP_FLAG_ACQ_REQ) != 0, (i + 1) % 3 == 0) << i;
    }
    // Integer division matches an unfinished group at the end: 11 datagrams hold 3 requests.
    EXPECT_EQ(harness.core.stats().acks_requested, harness.sent.size() / 3);
}

TEST(EmulatorCore, DatagramsFromAnotherHostAreDroppedUnlessAnySenderIsAccepted) {
    // Differs from the peer in both address and port.
    const UdpEndpoint stranger{"127.0.0.2", 40000};
    for (const bool accept_any : {false, true}) {
        SCOPED_TRACE(accept_any);
        EmulatorOptions options = with_peer();
        options.accept_any_sender = accept_any;
        CoreHarness harness{options};
        harness.core.receive(command("tgtinit 1 1 0 0 0 0"), stranger, 0.0);
        EXPECT_EQ(harness.core.targets().size(), accept_any ? 1U : 0U);
        EXPECT_EQ(harness.core.stats().foreign_datagrams, accept_any ? 0U : 1U);
        // Accepting a stranger's command does not redirect the output: a configured peer stays the
        // destination.
        EXPECT_EQ(harness.core.peer(), TOOL);
    }
}

TEST(EmulatorCore, InvalidDatagramsAreCountedAndIgnored) {
    CoreHarness harness{with_peer()};
    // Ten bytes cannot hold the 32-byte header, so this one fails before any payload is looked at.
    harness.core.receive(Bytes(10, 0), TOOL, 0.0);
    // A whole SFP datagram whose payload is neither a script nor a SYNC request.
    const SFPHeader header = make_single_fragment_header(SFP_FLOW_RIS, 0, 4);
    Bytes odd = header.to_bytes();
    odd.insert(odd.end(), {1, 2, 3, 4});
    harness.core.receive(odd, TOOL, 0.0);
    EXPECT_EQ(harness.core.stats().invalid_datagrams, 2U);
    EXPECT_EQ(harness.core.stats().commands_executed, 0U);
}

TEST(EmulatorCore, AFragmentedCommandIsReassembledAndCarriedOut) {
    CoreHarness harness{with_peer()};
    const Bytes whole = command("tgtinit 2 1 0 0 0 0 /s /t", 9);
    const auto header = *SFPHeader::from_bytes(whole);
    const std::span<const std::uint8_t> payload = std::span<const std::uint8_t>(whole).subspan(32);
    // With an odd length the second part takes the extra byte: 25 bytes split into 12 and 13.
    const std::size_t half = payload.size() / 2;
    for (std::uint16_t index = 0; index < 2; ++index) {
        // Both parts start from the same header, so they share transaction number 9 and differ in
        // index, offset and size, which is what puts them back together.
        SFPHeader part = header;
        part.SFP_TOTFRGAS = 2;
        part.SFP_FRAG = index;
        part.SFP_PLOFFSET = index == 0 ? 0 : static_cast<std::uint32_t>(half);
        part.SFP_PLSIZE = static_cast<std::uint16_t>(index == 0 ? half : payload.size() - half);
        Bytes datagram = part.to_bytes();
        const auto piece = payload.subspan(part.SFP_PLOFFSET, part.SFP_PLSIZE);
        datagram.insert(datagram.end(), piece.begin(), piece.end());
        harness.core.receive(datagram, TOOL, 0.0);
    }
    EXPECT_NE(harness.core.targets().find(2), nullptr);
}

TEST(EmulatorCore, DelayHoldsReportsBack) {
    EmulatorOptions options = with_peer();
    options.delay_ms = 100.0;
    CoreHarness harness{options};
    // The report made at 0 s is due at 0.1 s, so ticks up to 0.09 s send nothing. At 0.1 s it goes
    // out alone, since the next report is not yet due.
    harness.tick_until(0.09);
    EXPECT_TRUE(harness.sent.empty());
    harness.tick_until(0.1);
    EXPECT_EQ(harness.sent.size(), 1U);
    // The time tag is stamped when the report is made, so the delay shows as latency.
    EXPECT_EQ(harness.reports()[0].scenario.timetag, 0U);
}

TEST(EmulatorCore, AcquisitionDelayAndNoiseShapeTheReportedTargets) {
    EmulatorOptions options = with_peer();
    options.acquisition_delay_s = 0.5;
    options.noise_m = 20.0;
    CoreHarness harness{options};
    harness.core.receive(command("tgtinit 1 1.00 0.00 0.00 0.00 0.00 /s /t"), TOOL, 0.0);
    harness.tick_until(0.45);
    // The target exists from 0 s, but its slot must stay empty until the 0.5 s acquisition delay
    // has passed.
    for (const auto& report : harness.reports()) EXPECT_EQ(report.tgt[1].flags, 0U);

    harness.tick_until(1.0);
    // Kept in a variable because `last` refers into it.
    const auto reports = harness.reports();
    const auto& last = reports.back().tgt[1];
    ASSERT_NE(last.flags, 0U);
    EXPECT_NE(last.x, 1852.0F);
    // The allowed deviation is ten times the configured noise, while the line above demands that
    // the noise changed the value at all.
    EXPECT_NEAR(last.x, 1852.0F, 200.0F);
}

TEST(EmulatorCore, ExtraFlowsRunOnTheirOwnSchedules) {
    EmulatorOptions options = with_peer();
    options.image_every_s = 1.0;
    options.json_status_hz = 2.0;
    options.binary_every_s = 1.0;
    CoreHarness harness{options};
    harness.tick_until(2.5);

    const auto mfd = harness.on_flow(SFP_FLOW_MFD);
    const auto sar = harness.on_flow(SFP_FLOW_SAR);
    ASSERT_FALSE(mfd.empty());
    ASSERT_FALSE(sar.empty());
    // Images at 0 s (M, tid 0), 1 s (S, tid 1), 2 s (M, tid 2).
    EXPECT_EQ(mfd.front().header().SFP_TID, 0);
    EXPECT_EQ(sar.front().header().SFP_TID, 1);
    EXPECT_EQ(mfd.back().header().SFP_TID, 2);
    // An image takes several datagrams, whereas the images_sent counter below counts whole images.
    EXPECT_GT(mfd.front().header().SFP_TOTFRGAS, 1);
    EXPECT_EQ(harness.core.stats().images_sent, 3U);

    const auto json = harness.on_flow(SFP_FLOW_JSON);
    // Two a second from 0 to 2.5 s inclusive: 0, 0.5, 1, 1.5, 2 and 2.5.
    ASSERT_EQ(json.size(), 6U);
    const auto status = nlohmann::json::parse(std::string(json[1].payload().begin(), json[1].payload().end()));
    EXPECT_TRUE(status.contains("ant_nav_az"));
    EXPECT_EQ(harness.on_flow(SFP_FLOW_BIN).size(), 3U);
}

TEST(EmulatorCore, CommandLogHoldsEveryCommandCarriedOutAsJsonLines) {
    testing::TempDir dir;
    const auto path = dir / "commands.jsonl";
    {
        // The log is declared before the harness, whose core keeps a pointer to it, and closing
        // both makes the file complete for reading.
        auto log = CommandLog::open(path.string());
        ASSERT_TRUE(log.has_value());
        CoreHarness harness{with_peer(), &*log};
        harness.core.receive(command("aclatch"), TOOL, 0.5);
        harness.core.receive(command("tgtinit 1 1 0 0 0 0"), TOOL, 0.75);
        harness.core.receive(command("acunlatch"), TOOL, 1.0);
        harness.core.receive(command("bogus"), TOOL, 1.1);
        harness.core.receive(command(R"({"CMD":"reset"})"), TOOL, 1.25);
        harness.core.receive(build_sync_request(7), TOOL, 1.5);
    }
    const auto entries = read_json_lines(path);
    // Six datagrams went in. The unknown command is not carried out and leaves no entry.
    ASSERT_EQ(entries.size(), 5U);
    const std::vector<std::pair<std::string, std::string>> expected = {{"legacy", "aclatch"},
                                                                       {"legacy", "tgtinit 1 1 0 0 0 0"},
                                                                       {"legacy", "acunlatch"},
                                                                       {"json", R"({"CMD":"reset"})"},
                                                                       {"sync", "SYNC 7"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].at("kind"), expected[i].first);
        EXPECT_EQ(entries[i].at("text"), expected[i].second);
    }
    EXPECT_DOUBLE_EQ(entries[1].at("t").get<double>(), 0.75);
    // The latched command arrived at 0.75 s and took effect with the unlatch at 1.0 s, so it has
    // both times. A command carried out on arrival has no executed_t.
    EXPECT_DOUBLE_EQ(entries[1].at("executed_t").get<double>(), 1.0);
    EXPECT_FALSE(entries[0].contains("executed_t"));
    EXPECT_DOUBLE_EQ(entries[4].at("t").get<double>(), 1.5);
}

// A slow link toward the radar: what arrives is taken in only after the command delay, SYNC
// requests as well as commands, so the tool's measured round trip holds both directions.
TEST(EmulatorCore, ACommandDelayHoldsBackEveryReceivedDatagramThatLong) {
    testing::TempDir dir;
    const auto path = dir / "commands.jsonl";
    {
        auto log = CommandLog::open(path.string());
        ASSERT_TRUE(log.has_value());
        EmulatorOptions options = with_peer();
        options.command_delay_ms = 50.0;
        options.timetag_hz = 1000.0;
        CoreHarness harness{options, &*log};
        harness.core.receive(command("tgtinit 3 1.00 0.00 0.00 0.00 0.00 /s /t"), TOOL, 1.0);
        harness.core.receive(build_sync_request(9), TOOL, 1.01);
        EXPECT_EQ(harness.core.targets().find(3), nullptr);
        // Arrivals are counted at once, although neither datagram has been taken in yet.
        EXPECT_EQ(harness.core.stats().datagrams_received, 2U);
        // The first datagram is due at 1.0 + 0.05 s. A caller that sleeps until the returned time
        // must not wake later than that.
        EXPECT_LE(harness.core.next_wakeup_s(1.02), 1.05);

        harness.core.tick(1.049);
        EXPECT_EQ(harness.core.targets().find(3), nullptr);
        harness.core.tick(1.05);
        EXPECT_NE(harness.core.targets().find(3), nullptr);
        // The SYNC request arrived 10 ms after the command and is due at 1.06 s, so it must still
        // be waiting.
        EXPECT_TRUE(harness.sync_replies().empty());

        harness.core.tick(1.06);
        const auto replies = harness.sync_replies();
        ASSERT_EQ(replies.size(), 1U);
        EXPECT_EQ(replies[0].cc_cookie, 9U);
        // Stamped when the request was taken in, not when it arrived.
        EXPECT_EQ(replies[0].ris_timetag, 1060U);
    }
    const auto entries = read_json_lines(path);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].at("kind"), "legacy");
    EXPECT_DOUBLE_EQ(entries[0].at("t").get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(entries[0].at("executed_t").get<double>(), 1.05);
    EXPECT_EQ(entries[1].at("kind"), "sync");
    EXPECT_DOUBLE_EQ(entries[1].at("t").get<double>(), 1.01);
    EXPECT_DOUBLE_EQ(entries[1].at("executed_t").get<double>(), 1.06);
}

// Each command carries its own number as the range, so the text of a log entry shows which one it
// was. Entry i must hold range i + 1.
TEST(EmulatorCore, UnderCommandJitterCommandsTakeEffectInTheOrderSent) {
    testing::TempDir dir;
    const auto path = dir / "commands.jsonl";
    constexpr int COUNT = 200;
    {
        auto log = CommandLog::open(path.string());
        ASSERT_TRUE(log.has_value());
        EmulatorOptions options = with_peer();
        options.rate_hz = 1.0;
        options.command_delay_ms = 20.0;
        // Far wider than the 2 ms between commands: without the order kept, most would swap.
        options.command_jitter_ms = 40.0;
        CoreHarness harness{options, &*log};
        // One command every 2 ms, a tick every millisecond.
        for (int ms = 0; ms <= 1000; ++ms) {
            const double now_s = ms / 1000.0;
            if (ms % 2 == 0 && ms / 2 < COUNT) {
                harness.core.receive(command(fmt::format("tgtset 1 {}.00 0.00 0.00 0.00 0.00", ms / 2 + 1)), TOOL,
                                     now_s);
            }
            harness.core.tick(now_s);
        }
    }
    const auto entries = read_json_lines(path);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(COUNT));
    double previous_executed_s = 0.0;
    for (int i = 0; i < COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].at("text"), fmt::format("tgtset 1 {}.00 0.00 0.00 0.00 0.00", i + 1));
        const double received_s = entries[i].at("t").get<double>();
        // executed_t may be absent when a command takes effect on arrival, so the arrival time
        // stands in for it.
        const double executed_s = entries[i].value("executed_t", received_s);
        EXPECT_GE(executed_s, received_s);
        // 20 ms of delay plus up to 40 ms of jitter, and 1 ms more because due commands are taken
        // in at the next tick.
        EXPECT_LE(executed_s, received_s + 0.06 + 0.001);
        // Equal times are allowed, since one tick can take in several commands.
        EXPECT_GE(executed_s, previous_executed_s);
        previous_executed_s = executed_s;
    }
}

TEST(EmulatorCore, AStopDropsWhatIsStillOnTheCommandDelay) {
    EmulatorOptions options = with_peer();
    options.command_delay_ms = 100.0;
    CoreHarness harness{options};
    harness.core.receive(command("tgtinit 2 1 0 0 0 0"), TOOL, 0.0);
    // The command would be due at 0.1 s. Ticking on to 0.5 s shows that it was dropped and not
    // merely postponed.
    harness.core.flush();
    harness.tick_until(0.5);
    EXPECT_EQ(harness.core.targets().find(2), nullptr);
    EXPECT_EQ(harness.core.stats().commands_executed, 0U);
}

}  // namespace
}  // namespace rts::emulator
