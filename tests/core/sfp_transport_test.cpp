/*
 * Checks the SFP transport at three levels. One group hands datagrams straight to
 * process_datagram() or handle_received(), which work on the test's own thread without a socket.
 * Another drives SfpReassembler alone to follow its memory accounting, and the last sends real UDP
 * over loopback, where handlers run on the receive thread and tests have to wait for them.
 * Datagrams are described with the Fragment builder, delivered payloads are gathered by
 * PayloadLog, and expected messages are looked up in a LogCapture that is created before the
 * action it observes.
 */
#include "core/sfp/sfp_transport.hpp"

#include "core/sfp/sfp_structures.hpp"
#include "support/output_capture.hpp"
#include "support/udp_peer.hpp"
#include "support/wait_until.hpp"
#include "utils/log_rate_limiter.hpp"
#include "utils/network.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace rts {
namespace {

using Bytes = std::vector<std::uint8_t>;
using logging::Level;
using testing::LogCapture;

// Log messages print a flow as its decimal code, so keys of this flow appear as 77 and those of
// the next one as 83.
constexpr std::uint8_t FLOW_M = 'M';
constexpr std::uint8_t FLOW_S = 'S';
// The sender passed along with datagrams that do not come from a socket. Its host equals
// radar_host in radar_config(), which is what lets it through the sender check.
const UdpEndpoint RADAR{"127.0.0.1", 60000};

// One datagram described field by field: Fragment().tid(1).frag(0).of(2).size(6).at(0).bytes({1, 2, 3}).
class Fragment {
public:
    // The setters write into the stored header and return the builder, so calls chain in any
    // order. A field that is not set keeps its default, or the preset given where header_ is
    // initialised.
    Fragment& flow(std::uint8_t value) { return set(header_.SFP_FLOW, value); }
    Fragment& tid(std::uint8_t value) { return set(header_.SFP_TID, value); }
    Fragment& frag(std::uint16_t value) { return set(header_.SFP_FRAG, value); }
    Fragment& of(std::uint16_t total_frags) { return set(header_.SFP_TOTFRGAS, total_frags); }
    Fragment& size(std::uint32_t total_size) { return set(header_.SFP_TOTSIZE, total_size); }
    Fragment& at(std::uint32_t offset) { return set(header_.SFP_PLOFFSET, offset); }
    Fragment& flags(std::uint8_t value) { return set(header_.SFP_FLAGS, value); }
    Fragment& bytes(Bytes payload) {
        payload_ = std::move(payload);
        return *this;
    }
    // Without it PLSIZE is the payload's length.
    Fragment& plsize(std::uint16_t value) {
        plsize_ = value;
        return *this;
    }

    // Works on a copy of the header, so one builder can produce the same datagram repeatedly.
    // PLSIZE is settled only here: an explicit plsize() wins, which lets a test announce more or
    // fewer bytes than really follow. Otherwise the payload length is narrowed to 16 bits, so
    // payloads must stay below 65536 bytes.
    Bytes datagram() const {
        SFPHeader header = header_;
        header.SFP_PLSIZE = plsize_.value_or(static_cast<std::uint16_t>(payload_.size()));
        Bytes result = header.to_bytes();
        result.insert(result.end(), payload_.begin(), payload_.end());
        return result;
    }

private:
    // Field and Value are deduced separately, so a setter's argument need not have exactly the
    // type of the header field.
    template <typename Field, typename Value>
    Fragment& set(Field& field, Value value) {
        field = value;
        return *this;
    }

    // The presets describe a payload that consists of one fragment on flow M. Tests therefore name
    // just the fields they are about: Fragment().size(1).bytes(Bytes{1}) is already a complete
    // payload.
    SFPHeader header_ = [] {
        SFPHeader header;
        header.SFP_FLOW = FLOW_M;
        header.SFP_TOTFRGAS = 1;
        return header;
    }();
    Bytes payload_;
    std::optional<std::uint16_t> plsize_;
};

Bytes datagram(const Fragment& fragment) {
    return fragment.datagram();
}

Bytes filled(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Collects what handlers receive; handlers run on the receive thread in the UDP tests.
class PayloadLog {
public:
    // Each call makes a new handler object, and the transport tells handlers apart by object and
    // not by the log behind them; the removal test depends on this. The lambda holds a pointer to
    // this log, so the log must outlive any transport that may still call it.
    SfpPayloadHandler handler() {
        return make_payload_handler([this](std::span<const std::uint8_t> payload) {
            std::lock_guard lock(mutex_);
            payloads_.emplace_back(payload.begin(), payload.end());
        });
    }
    // Returns a copy made under the lock, so a test can examine it while the receive thread goes
    // on appending.
    std::vector<Bytes> payloads() const {
        std::lock_guard lock(mutex_);
        return payloads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Bytes> payloads_;
};

// With port 0 the system picks a free port, so tests do not compete for a fixed one; the port
// chosen is read back through local_endpoint().
SfpTransportConfig radar_config(std::uint16_t port = 0) {
    SfpTransportConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.radar_host = "127.0.0.1";
    return config;
}

// ---------------------------------------------------------------------------------------------
// Reassembly, driven without a socket.

class Reassembly : public ::testing::Test {
protected:
    // The logs are declared before the transport because its handlers point to them: members are
    // built in this order and destroyed in reverse, so the transport goes first.
    PayloadLog m_log;
    PayloadLog s_log;
    SfpTransport transport{radar_config(), {{FLOW_M, m_log.handler()}, {FLOW_S, s_log.handler()}}};

    // Reassembly and delivery happen on the calling thread, so the logs can be checked as soon as
    // this returns.
    void feed(const Fragment& fragment) { transport.process_datagram(datagram(fragment), RADAR); }
};

TEST_F(Reassembly, TwoFragmentsInOrderAreDeliveredOnceAtTheirOffsets) {
    feed(Fragment().tid(1).frag(0).of(2).size(6).at(0).bytes(Bytes{1, 2, 3}));
    // Three of the six announced bytes are there, and a partial payload must not reach the
    // handler.
    EXPECT_TRUE(m_log.payloads().empty());
    feed(Fragment().tid(1).frag(1).of(2).size(6).at(3).bytes(Bytes{4, 5, 6}));
    ASSERT_EQ(m_log.payloads().size(), 1U);
    EXPECT_EQ(m_log.payloads()[0], (Bytes{1, 2, 3, 4, 5, 6}));
    // The transaction is forgotten once delivered: a late copy of its last fragment is untracked.
    feed(Fragment().tid(1).frag(1).of(2).size(6).at(3).bytes(Bytes{4, 5, 6}));
    EXPECT_EQ(m_log.payloads().size(), 1U);
}

TEST_F(Reassembly, FragmentBeforeItsFragmentZeroIsLost) {
    LogCapture logs;
    // The expected message is logged at debug level. The returned object is kept in a variable so
    // that the lowered level lasts until the end of the test.
    const auto debug =
        logging::temporary_log_level(logging::get_logger("target_simulator.core.sfp_transport"), Level::DEBUG);
    // A transaction is opened by fragment 0 alone. Fragment 1 comes first and is dropped, so the
    // fragment 0 that follows waits for a part that has already gone by.
    feed(Fragment().tid(2).frag(1).of(2).size(6).at(3).bytes(Bytes{4, 5, 6}));
    feed(Fragment().tid(2).frag(0).of(2).size(6).at(0).bytes(Bytes{1, 2, 3}));
    EXPECT_TRUE(m_log.payloads().empty());
    EXPECT_TRUE(logs.contains(Level::DEBUG, "Ignoring fragment 1 for untracked transaction key=(77, 2)."));
}

TEST_F(Reassembly, LaterFragmentsMayArriveInAnyOrderAndRepeatsCountOnce) {
    feed(Fragment().tid(3).frag(0).of(3).size(6).at(0).bytes(Bytes{1, 2}));
    feed(Fragment().tid(3).frag(2).of(3).size(6).at(4).bytes(Bytes{5, 6}));
    // Three datagrams have now arrived for a payload of three fragments, but offsets 2 and 3 are
    // still empty. Counting datagrams instead of distinct fragments would deliver too early here.
    feed(Fragment().tid(3).frag(2).of(3).size(6).at(4).bytes(Bytes{5, 6}));
    EXPECT_TRUE(m_log.payloads().empty());
    feed(Fragment().tid(3).frag(1).of(3).size(6).at(2).bytes(Bytes{3, 4}));
    ASSERT_EQ(m_log.payloads().size(), 1U);
    EXPECT_EQ(m_log.payloads()[0], (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(Reassembly, RepeatedFragmentZeroRestartsTheTransaction) {
    feed(Fragment().tid(4).frag(0).of(2).size(4).at(0).bytes(Bytes{1, 2}));
    // The second fragment 0 replaces the two fragments and 4 bytes announced before with three
    // fragments and 6 bytes.
    feed(Fragment().tid(4).frag(0).of(3).size(6).at(0).bytes(Bytes{7, 7}));
    // If the old total of two fragments had been kept, or the first fragment 0 still counted, this
    // fragment would complete the payload.
    feed(Fragment().tid(4).frag(1).of(3).size(6).at(2).bytes(Bytes{8, 8}));
    EXPECT_TRUE(m_log.payloads().empty());  // the first fragment 0 no longer counts
    feed(Fragment().tid(4).frag(2).of(3).size(6).at(4).bytes(Bytes{9, 9}));
    ASSERT_EQ(m_log.payloads().size(), 1U);
    EXPECT_EQ(m_log.payloads()[0], (Bytes{7, 7, 8, 8, 9, 9}));
}

TEST_F(Reassembly, NewTransactionDiscardsTheUnfinishedOneOfItsFlowOnly) {
    LogCapture logs;
    feed(Fragment().flow(FLOW_M).tid(4).frag(0).of(2).size(4).bytes(Bytes{1, 2}));
    feed(Fragment().flow(FLOW_S).tid(4).frag(0).of(2).size(4).bytes(Bytes{1, 2}));
    // Transaction 5 on flow M pushes out the unfinished transaction 4 of the same flow. Flow S
    // also has a transaction 4, but its key differs in the flow, so it has to stay.
    feed(Fragment().flow(FLOW_M).tid(5).frag(0).of(2).size(4).bytes(Bytes{5, 5}));
    EXPECT_TRUE(logs.contains(Level::INFO, "Cleaning up lingering/incomplete transaction for key=(77, 4)."));

    // The first of these three belongs to the discarded transaction and must have no effect; the
    // other two each complete a payload.
    feed(Fragment().flow(FLOW_M).tid(4).frag(1).of(2).size(4).at(2).bytes(Bytes{3, 4}));
    feed(Fragment().flow(FLOW_S).tid(4).frag(1).of(2).size(4).at(2).bytes(Bytes{3, 4}));
    feed(Fragment().flow(FLOW_M).tid(5).frag(1).of(2).size(4).at(2).bytes(Bytes{6, 6}));
    EXPECT_EQ(m_log.payloads(), (std::vector<Bytes>{{5, 5, 6, 6}}));
    EXPECT_EQ(s_log.payloads(), (std::vector<Bytes>{{1, 2, 3, 4}}));
}

// PLSIZE limits how many bytes are taken from the datagram, while TOTSIZE fixes the delivered
// length, with zeros where nothing arrived. In the last case five bytes arrive, PLSIZE 2 keeps 1
// and 2, and a total of 4 yields {1, 2, 0, 0}.
TEST_F(Reassembly, SingleFragmentKeepsItsAnnouncedSize) {
    struct Case {
        const char* name;
        Bytes payload;
        std::uint16_t plsize;
        std::uint32_t total_size;
        Bytes expected;
    };
    const Case cases[] = {
        {"missing tail is zero", {1, 2, 3}, 8, 8, {1, 2, 3, 0, 0, 0, 0, 0}},
        {"no bytes at all", {}, 4, 4, {0, 0, 0, 0}},
        {"bytes beyond PLSIZE are ignored", {1, 2, 3, 4, 5}, 2, 4, {1, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        // A separate log and transport for each case keep the expected count at one payload.
        PayloadLog log;
        SfpTransport single(radar_config(), {{FLOW_M, log.handler()}});
        single.process_datagram(datagram(Fragment().size(c.total_size).bytes(c.payload).plsize(c.plsize)), RADAR);
        ASSERT_EQ(log.payloads().size(), 1U) << c.name;
        EXPECT_EQ(log.payloads()[0], c.expected) << c.name;
    }
}

TEST_F(Reassembly, InvalidOrOversizedDatagramsAreDroppedWithTheirMessage) {
    struct Case {
        const char* name;
        Bytes bytes;
        Level level;
        const char* message;
    };
    // The cases differ from an acceptable datagram in one respect each. In the overflow case 3
    // bytes at offset 2 end at 5, beyond the announced 4. The size cap case announces one byte
    // more than the limit. In the messages, key (77, 9) means flow M with transaction 9.
    const Case cases[] = {
        {"31 bytes", Bytes(31, 0), Level::WARNING,
         "Packet from 127.0.0.1:60000 is too small for SFP header. Ignoring."},
        {"no fragments", datagram(Fragment().tid(9).of(0).size(4).bytes(Bytes{1, 2, 3, 4})), Level::WARNING,
         "Invalid metadata for (77, 9): total_frags=0, total_size=4. Ignoring."},
        {"too many fragments", datagram(Fragment().tid(9).of(60001).size(4).bytes(Bytes{1})), Level::WARNING,
         "Invalid metadata for (77, 9): total_frags=60001, total_size=4. Ignoring."},
        {"no size", datagram(Fragment().tid(9).of(1).size(0)), Level::WARNING,
         "Invalid metadata for (77, 9): total_frags=1, total_size=0. Ignoring."},
        {"overflow", datagram(Fragment().tid(9).size(4).at(2).bytes(Bytes{1, 2, 3})), Level::ERROR,
         "Payload for key=(77, 9), frag=0 would overflow buffer. Ignoring."},
        {"above the size cap",
         datagram(Fragment().tid(9).size(static_cast<std::uint32_t>(SFP_MAX_TRANSACTION_BYTES + 1)).bytes(Bytes{1})),
         Level::ERROR,
         "Total size 16777217 for key=(77, 9) exceeds the limit of 16777216 bytes. Ignoring transaction."},
        {"4 GiB announced", datagram(Fragment().tid(9).size(0xFFFFFFFF).bytes(Bytes{1})), Level::ERROR,
         "exceeds the limit of 16777216 bytes"},
    };
    // The fixture's transport and logs are shared by all cases. Nothing on flow M is ever
    // completed, so m_log stays empty throughout, while s_log gains one payload per case; that is
    // why only its last entry is compared.
    for (const auto& c : cases) {
        LogCapture logs;
        feed(Fragment().tid(9).frag(0).of(2).size(2).bytes(Bytes{0}));  // an unfinished neighbour
        // Half of a payload on another key, opened before the bad datagram and completed after it.
        // It can only come out as {0xAA, 0xBB} if the drop left that key's state alone.
        feed(Fragment().flow(FLOW_S).tid(1).frag(0).of(2).size(2).bytes(Bytes{0xAA}));
        transport.process_datagram(c.bytes, RADAR);
        EXPECT_TRUE(logs.contains(c.level, c.message)) << c.name;
        EXPECT_TRUE(m_log.payloads().empty()) << c.name;
        // State of another key survives the drop.
        feed(Fragment().flow(FLOW_S).tid(1).frag(1).of(2).size(2).at(1).bytes(Bytes{0xBB}));
        ASSERT_FALSE(s_log.payloads().empty()) << c.name;
        EXPECT_EQ(s_log.payloads().back(), (Bytes{0xAA, 0xBB})) << c.name;
    }
}

TEST_F(Reassembly, AFloodOfMalformedDatagramsIsLoggedAtALimitedRateWithWhatWasHeldBack) {
    LogCapture logs;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed_s = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Until a later interval has begun and said how many of the flood it held back.
    std::size_t sent = 0;
    // A note about suppressed messages belongs to a later logging interval, so the flood continues
    // until one appears. The 30 second limit keeps a missing note from turning into an endless
    // loop.
    while (!logs.contains(Level::WARNING, "similar messages suppressed") && elapsed_s() < 30.0) {
        // Two kinds of bad datagram are mixed in equal numbers: one shorter than the 32-byte
        // header, the other with a whole header that announces zero fragments.
        for (int i = 0; i < 100; ++i) {
            transport.process_datagram(Bytes(10, 0), RADAR);
            feed(Fragment().tid(1).of(0).size(4).bytes(Bytes{1}));
        }
        // Counts the datagrams of each kind, not of both together, so that it can be compared with
        // the allowance for one kind.
        sent += 100;
    }
    const double seconds = elapsed_s();
    // The open parenthesis after the usual text shows that the note about held-back messages is
    // appended to an ordinary warning.
    ASSERT_TRUE(logs.contains(Level::WARNING, "too small for SFP header. Ignoring. ("));
    std::size_t short_lines = 0;
    std::size_t metadata_lines = 0;
    for (const auto& record : logs.records()) {
        short_lines += record.message.find("too small for SFP header") != std::string::npos;
        metadata_lines += record.message.find("Invalid metadata") != std::string::npos;
    }
    // One burst is allowed per interval, and the added 1.0 covers the interval in which the flood
    // began. A flood lasting 2.5 intervals may thus log at most 3.5 bursts, rounded down.
    const auto allowed = static_cast<std::size_t>(LOG_RATE_LIMIT_BURST * (seconds / LOG_RATE_LIMIT_INTERVAL_S + 1.0));
    EXPECT_LE(short_lines, allowed);
    EXPECT_LE(metadata_lines, allowed);
    // Each kind has its own allowance: one flood does not hide the other.
    EXPECT_GE(metadata_lines, 1U);
    // Without this the upper limits would prove nothing, since a flood smaller than the allowance
    // would satisfy them with no limiting at all.
    EXPECT_GT(sent, allowed);
}

TEST_F(Reassembly, OverflowingFragmentIsNotCounted) {
    feed(Fragment().tid(6).frag(0).of(2).size(4).bytes(Bytes{1, 2}));
    // Two bytes at offset 3 end at 5, past the announced 4. If this fragment were marked as
    // received, the payload would be delivered now, or the correct fragment 1 below would be taken
    // for a repeat.
    feed(Fragment().tid(6).frag(1).of(2).size(4).at(3).bytes(Bytes{3, 4}));
    EXPECT_TRUE(m_log.payloads().empty());
    feed(Fragment().tid(6).frag(1).of(2).size(4).at(2).bytes(Bytes{3, 4}));
    EXPECT_EQ(m_log.payloads(), (std::vector<Bytes>{{1, 2, 3, 4}}));
}

// The first fragment of a transaction, carrying `bytes` bytes of `total_size`, on its own flow.
std::optional<SfpCompletedPayload> start_on(SfpReassembler& reassembler, std::uint8_t flow, std::uint32_t total_size,
                                            std::size_t bytes, std::uint16_t total_frags = 2) {
    // The transaction id and the fragment index keep their defaults. The tests that look up keys
    // such as {'A', 0} rely on the id being zero.
    SFPHeader header;
    header.SFP_FLOW = flow;
    header.SFP_TOTFRGAS = total_frags;
    header.SFP_TOTSIZE = total_size;
    header.SFP_PLSIZE = static_cast<std::uint16_t>(bytes);
    const Bytes fragment(bytes, 0x5A);
    return reassembler.add_fragment(header, fragment);
}

TEST(ReassemblyMemory, OldestUnfinishedTransactionGoesFirstWhenTheBoundIsReached) {
    LogCapture logs;
    SfpReassembler reassembler({.max_transaction_bytes = 1000, .max_pending_bytes = 300});
    // Four flows with 75 stored bytes each reach the bound of 300 exactly, which is still allowed.
    // What counts is the bytes stored, not the 1000 that each flow announces.
    for (std::uint8_t flow = 'A'; flow < 'A' + 4; ++flow) EXPECT_FALSE(start_on(reassembler, flow, 1000, 75));
    EXPECT_EQ(reassembler.pending_bytes(), 300U);
    EXPECT_EQ(reassembler.tracked_transactions(), 4U);

    // One more byte would make 301, so the transaction started first, on flow A, is given up with
    // its 75 bytes. That leaves 300 - 75 + 1 = 226 bytes, all of them in flows B to E.
    EXPECT_FALSE(start_on(reassembler, 'E', 1000, 1));
    EXPECT_FALSE(reassembler.is_tracked({'A', 0}));
    for (std::uint8_t flow = 'B'; flow <= 'E'; ++flow) EXPECT_TRUE(reassembler.is_tracked({flow, 0})) << flow;
    EXPECT_EQ(reassembler.pending_bytes(), 3 * 75 + 1U);
    EXPECT_TRUE(logs.contains(Level::WARNING, "Dropping unfinished transaction key=(65, 0) (75 bytes)"));
}

TEST(ReassemblyMemory, LimitsAreConfigurable) {
    SfpReassembler reassembler({.max_transaction_bytes = 10, .max_pending_bytes = 20});
    // A total of 11 is over the limit of 10 for one transaction, so it is refused although only
    // one byte arrives with it.
    start_on(reassembler, 'X', 11, 1);
    EXPECT_FALSE(reassembler.is_tracked({'X', 0}));
    // X and Y fill the 20 bytes between them. Z needs 10 more, so X, the older of the two, is
    // dropped and two transactions remain.
    for (const std::uint8_t flow : {'X', 'Y', 'Z'}) start_on(reassembler, flow, 10, 10);
    EXPECT_EQ(reassembler.tracked_transactions(), 2U);
    EXPECT_FALSE(reassembler.is_tracked({'X', 0}));
    EXPECT_LE(reassembler.pending_bytes(), 20U);
}

TEST(ReassemblyMemory, HugeAnnouncedSizesCostOnlyTheBytesThatArrive) {
    LogCapture logs;
    // Default limits apply here. The 256 flows announce 16 MiB each, 4 GiB together, but only 256
    // * 33 = 8448 bytes are stored, and it is the stored bytes that are charged against the bound.
    SfpReassembler reassembler;
    // Every flow announces the largest payload allowed and sends a few bytes of it: a crafted
    // sender's cheapest way to make a receiver allocate. Nothing is dropped for memory.
    for (int flow = 0; flow < 256; ++flow) {
        // The loop variable is an int because an 8-bit one would wrap to 0 and never reach 256;
        // the cast then yields each flow id once.
        EXPECT_FALSE(start_on(reassembler, static_cast<std::uint8_t>(flow), SFP_MAX_TRANSACTION_BYTES, 33));
    }
    EXPECT_EQ(reassembler.tracked_transactions(), 256U);
    EXPECT_EQ(reassembler.pending_bytes(), 256U * 33U);
    EXPECT_FALSE(logs.contains(Level::WARNING, "Dropping unfinished transaction"));
}

TEST(ReassemblyMemory, APayloadThatItsFragmentsLeaveMostlyEmptyIsNotLaidOut) {
    struct Case {
        const char* name;
        std::uint32_t total_size;
        // (fragment index, offset, bytes) after fragment 0 of one byte at offset 0.
        std::vector<std::tuple<std::uint16_t, std::uint32_t, std::size_t>> later;
        bool delivered;
    };
    // Fragment 0 covers one byte, and what no fragment covers is held against
    // SFP_MAX_UNCOVERED_BYTES. A total of 1 + limit leaves exactly the limit uncovered and is
    // delivered, while one byte more is refused. In the last case 1 + 60000 bytes arrive out of
    // 200000, which leaves 139999 uncovered.
    const Case cases[] = {
        {"one datagram announcing the largest size", SFP_MAX_TRANSACTION_BYTES, {}, false},
        {"first and last byte of the largest size",
         SFP_MAX_TRANSACTION_BYTES,
         {{1, static_cast<std::uint32_t>(SFP_MAX_TRANSACTION_BYTES - 1), 1}},
         false},
        {"a gap just beyond one datagram", static_cast<std::uint32_t>(1 + SFP_MAX_UNCOVERED_BYTES + 1), {}, false},
        {"a gap of one datagram is a short tail", static_cast<std::uint32_t>(1 + SFP_MAX_UNCOVERED_BYTES), {}, true},
        {"bytes in the middle only", 200000, {{1, 1000, 60000}}, false},
    };
    for (const auto& c : cases) {
        LogCapture logs;
        SfpReassembler reassembler;
        // When no later fragment follows, fragment 0 has to be announced as the only one.
        // Otherwise the transaction would just stay unfinished, and the check made on completion
        // would not be reached.
        const std::uint16_t total_frags = c.later.empty() ? 1 : 2;
        std::optional<SfpCompletedPayload> completed = start_on(reassembler, 'M', c.total_size, 1, total_frags);
        for (const auto& [frag, offset, bytes] : c.later) {
            SFPHeader header;
            header.SFP_FLOW = 'M';
            header.SFP_TOTFRGAS = total_frags;
            header.SFP_TOTSIZE = c.total_size;
            header.SFP_FRAG = frag;
            header.SFP_PLOFFSET = offset;
            header.SFP_PLSIZE = static_cast<std::uint16_t>(bytes);
            // Overwrites the result of fragment 0, which cannot complete a transaction of two
            // fragments; the value left after the loop is that of the last fragment.
            completed = reassembler.add_fragment(header, Bytes(bytes, 1));
        }
        EXPECT_EQ(completed.has_value(), c.delivered) << c.name;
        if (completed) {
            EXPECT_EQ(completed->data.size(), c.total_size) << c.name;
        }
        if (!c.delivered) {
            EXPECT_TRUE(logs.contains(Level::WARNING, "Transaction key=(77, 0) announced")) << c.name;
        }
        // Whether delivered or refused, a finished transaction has to be released, or its bytes
        // would go on counting against the pending bound.
        EXPECT_FALSE(reassembler.is_tracked({'M', 0})) << c.name;
        EXPECT_EQ(reassembler.pending_bytes(), 0U) << c.name;
    }
}

// Payloads cut into fragments as a radar does, the fragments after the first sent in any order and
// some twice, the last one possibly short of what its header says: the payload comes out whole,
// once, with a short tail as zeros.
TEST(ReassemblyOrder, AnyOrderAndRepeatsGiveTheSentPayload) {
    // The fixed seed gives the same rounds on each run with a given standard library.
    // Distributions and std::shuffle may produce other values with a different library.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 20000)(random);
        const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 1500)(random);
        Bytes payload(size);
        for (auto& value : payload) value = static_cast<std::uint8_t>(random());
        // Rounds up, so a remainder gets a fragment of its own: 2001 bytes in chunks of 1000 give
        // 3000 / 1000 = 3 fragments, the last with one byte. With at most 20000 bytes the count
        // fits into 16 bits.
        const auto count = static_cast<std::uint16_t>((size + chunk - 1) / chunk);
        // In about one round out of four the last datagram may lose its end. The upper bound is
        // the length of the last fragment minus one, so at least one byte remains: 2500 bytes in
        // chunks of 1000 allow a cut of up to 2499 % 1000 = 499 from a last fragment of 500.
        const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, 3)(random) == 0
                                    ? std::uniform_int_distribution<std::size_t>(0, (size - 1) % chunk)(random)
                                    : 0;
        std::vector<Fragment> later;
        Fragment first;
        for (std::uint16_t index = 0; index < count; ++index) {
            const std::size_t offset = index * chunk;
            const std::size_t length = std::min(chunk, size - offset);
            Bytes bytes(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                        payload.begin() + static_cast<std::ptrdiff_t>(offset + length));
            // Taken before the cut below, so the header goes on announcing the full length while
            // fewer bytes follow.
            const auto plsize = static_cast<std::uint16_t>(length);
            if (index + 1 == count) bytes.resize(bytes.size() - std::min(cut, bytes.size()));
            Fragment fragment;
            fragment.tid(static_cast<std::uint8_t>(round))
                .frag(index)
                .of(count)
                .size(static_cast<std::uint32_t>(size))
                .at(static_cast<std::uint32_t>(offset))
                .bytes(bytes)
                .plsize(plsize);
            // Fragment 0 is kept out of the shuffle because it opens the transaction; fragments
            // arriving ahead of it would be dropped as untracked.
            if (index == 0) {
                first = fragment;
            } else {
                later.push_back(fragment);
                // About a quarter of the later fragments are queued twice. If both copies land
                // before the last missing part, the second is a repeat, and if the payload is
                // already out, it is untracked.
                if (random() % 4 == 0) later.push_back(fragment);
            }
        }
        std::shuffle(later.begin(), later.end(), random);

        PayloadLog log;
        SfpTransport transport(radar_config(), {{FLOW_M, log.handler()}});
        transport.process_datagram(datagram(first), RADAR);
        for (const auto& fragment : later) transport.process_datagram(datagram(fragment), RADAR);
        Bytes expected = payload;
        // The cut bytes are the end of the last fragment and therefore the end of the payload,
        // where zeros are expected.
        std::fill(expected.end() - static_cast<std::ptrdiff_t>(cut), expected.end(), 0);
        ASSERT_EQ(log.payloads().size(), 1U) << "round " << round;
        EXPECT_EQ(log.payloads()[0], expected) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------
// Handlers and the raw-packet callback.

TEST(PayloadHandlers, RunInRegistrationOrderAndAFailureDoesNotStopTheNext) {
    LogCapture logs;
    std::vector<std::string> calls;
    const auto failing = make_payload_handler([&](std::span<const std::uint8_t>) {
        calls.emplace_back("failing");
        throw std::runtime_error("broken handler");
    });
    const auto second = make_payload_handler([&](std::span<const std::uint8_t>) { calls.emplace_back("second"); });
    // The throwing handler is registered first, so the entry "second" in the list proves that its
    // exception was caught before the next handler ran.
    SfpTransport transport(radar_config(), {{FLOW_M, failing}});
    transport.add_payload_handlers({{FLOW_M, second}});
    transport.add_payload_handlers({{FLOW_M, failing}});  // already there: not added twice

    transport.process_datagram(datagram(Fragment().size(1).bytes(Bytes{1})), RADAR);
    EXPECT_EQ(calls, (std::vector<std::string>{"failing", "second"}));
    EXPECT_TRUE(logs.contains(Level::ERROR, "Error executing payload handler for flow 77."));
}

TEST(PayloadHandlers, RemovalWarnsForUnknownHandlersAndEmptiesTheFlow) {
    LogCapture logs;
    PayloadLog log;
    const auto handler = log.handler();
    SfpTransport transport(radar_config(), {{FLOW_M, handler}});

    // Two different mismatches in one call: flow S has no handler at all, while flow M has one,
    // but log.handler() makes a new object that is not the registered one.
    transport.remove_payload_handlers({{FLOW_S, handler}, {FLOW_M, log.handler()}});
    EXPECT_TRUE(logs.contains(Level::WARNING, "[SfpTransport] Handler for flow 83 not found for removal."));
    EXPECT_TRUE(logs.contains(Level::WARNING, "[SfpTransport] Handler for flow 77 not found for removal."));

    // Removes the last handler of flow M. The payload sent next finds no receiver and leads to a
    // warning.
    transport.remove_payload_handlers({{FLOW_M, handler}});
    transport.process_datagram(datagram(Fragment().size(1).bytes(Bytes{1})), RADAR);
    EXPECT_TRUE(log.payloads().empty());
    EXPECT_TRUE(logs.contains(Level::WARNING, "No payload handler registered for flow ID 77."));
}

TEST(RawPacketCallback, SeesEveryDatagramBeforeParsingAndItsFailureStopsProcessing) {
    LogCapture logs;
    PayloadLog log;
    std::vector<Bytes> raw;
    bool fail = false;
    SfpTransport transport(radar_config(), {{FLOW_M, log.handler()}},
                           [&](std::span<const std::uint8_t> bytes, const UdpEndpoint& sender) {
                               EXPECT_EQ(sender, RADAR);
                               // Recorded before the throw, so a failing call still shows up in
                               // raw.size().
                               raw.emplace_back(bytes.begin(), bytes.end());
                               if (fail) throw std::runtime_error("callback failed");
                           });
    // Five bytes cannot hold a header, yet the callback must see them, since it runs ahead of
    // parsing.
    const Bytes short_one(5, 1);
    const Bytes whole = datagram(Fragment().size(1).bytes(Bytes{7}));
    transport.handle_received(short_one, RADAR);
    transport.handle_received({}, RADAR);  // empty datagrams are ignored altogether
    transport.handle_received(whole, RADAR);
    EXPECT_EQ(raw, (std::vector<Bytes>{short_one, whole}));
    EXPECT_EQ(log.payloads().size(), 1U);

    // From here the callback throws. The third datagram is recorded but not parsed, so the payload
    // count stays at 1, and the exception is logged inside handle_received() and does not reach
    // the caller.
    fail = true;
    transport.handle_received(whole, RADAR);
    EXPECT_EQ(raw.size(), 3U);
    EXPECT_EQ(log.payloads().size(), 1U);
    EXPECT_TRUE(logs.contains(Level::ERROR, "[SfpTransport] Loop Unexpected error in recvfrom."));
}

// ---------------------------------------------------------------------------------------------
// Sender check.

TEST(SenderCheck, DatagramsFromAnotherAddressAreDroppedBeforeAnythingSeesThem) {
    LogCapture logs;
    PayloadLog log;
    int raw_calls = 0;
    SfpTransport transport(radar_config(), {{FLOW_M, log.handler()}},
                           [&](std::span<const std::uint8_t>, const UdpEndpoint&) { ++raw_calls; });
    const Bytes whole = datagram(Fragment().size(1).bytes(Bytes{7}));
    const UdpEndpoint stranger{"10.1.2.3", 60000};
    for (int i = 0; i < 5; ++i) transport.handle_received(whole, stranger);
    transport.handle_received(whole, {"127.0.0.2", RADAR.port});  // loopback, but not the radar's address

    EXPECT_EQ(raw_calls, 0);
    EXPECT_TRUE(log.payloads().empty());
    EXPECT_EQ(transport.foreign_datagrams_dropped(), 6U);
    int warnings = 0;
    for (const auto& record : logs.records())
        if (record.message.find("Dropped datagram from") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);  // at most one a second
    EXPECT_TRUE(logs.contains(Level::WARNING, "Dropped datagram from 10.1.2.3:60000"));

    transport.handle_received(whole, {"127.0.0.1", 1234});  // the radar's address, any port
    EXPECT_EQ(raw_calls, 1);
    EXPECT_EQ(log.payloads().size(), 1U);
}

TEST(SenderCheck, RadarHostGivenByNameAndTheOpenOption) {
    struct Case {
        const char* radar_host;
        bool accept_any_sender;
        UdpEndpoint sender;
        bool accepted;
    };
    // The radar host is resolved before the comparison, so localhost matches 127.0.0.1. While the
    // check is on, an empty or unresolvable host matches no sender; with accept_any_sender the
    // host makes no difference.
    const Case cases[] = {
        {"localhost", false, {"127.0.0.1", 5}, true}, {"127.0.0.1", false, {"10.0.0.1", 5}, false},
        {"127.0.0.1", true, {"10.0.0.1", 5}, true},   {"", true, {"10.0.0.1", 5}, true},
        {"", false, {"127.0.0.1", 5}, false},         {"not a host name!", false, {"127.0.0.1", 5}, false},
    };
    for (const auto& c : cases) {
        PayloadLog log;
        SfpTransportConfig config = radar_config();
        config.radar_host = c.radar_host;
        config.accept_any_sender = c.accept_any_sender;
        SfpTransport transport(config, {{FLOW_M, log.handler()}});
        transport.handle_received(datagram(Fragment().size(1).bytes(Bytes{7})), c.sender);
        EXPECT_EQ(log.payloads().size(), c.accepted ? 1U : 0U) << c.radar_host << " " << c.sender.host;
    }
}

// ---------------------------------------------------------------------------------------------
// Acknowledgements and command framing as bytes.

TEST(Acknowledgement, ChangesDirectionWindowAndFlagsOnly) {
    struct Case {
        std::uint8_t flags;
        std::uint8_t window;
        std::uint8_t expected_flags;
    };
    // The lowest bit is set, the next one is cleared and the other six are kept. For example, 0x86
    // loses 0x02 and gains 0x01, which gives 0x85, and 0xFF becomes 0xFD.
    const Case cases[] = {{0x03, 0, 0x01}, {0x01, 5, 0x01}, {0x00, 0, 0x01}, {0x86, 255, 0x85}, {0xFF, 1, 0xFD}};
    for (const auto& c : cases) {
        Bytes header =
            datagram(Fragment().flow('R').tid(42).frag(3).of(9).size(5000).at(1200).flags(c.flags).plsize(400));
        // Bytes 0 and 9 get nonzero values so that the comparison can show the first being copied
        // and the second being replaced by the window.
        header[0] = 0x3E;
        header[9] = 0x77;
        const auto ack = build_acknowledgement(std::span<const std::uint8_t, 32>(header.data(), 32), c.window);
        // The expectation starts as a copy of the request, so a change to any byte other than 1, 8
        // and 9 fails the comparison.
        Bytes expected = header;
        expected[1] = '<';
        expected[8] = c.expected_flags;
        expected[9] = c.window;
        EXPECT_EQ(Bytes(ack.begin(), ack.end()), expected) << int{c.flags};
    }
}

TEST(ScriptCommand, PauseSurroundedByBlanksTravelsAsFiveLettersAndALineFeed) {
    const auto bytes = build_script_command_datagram("  pause \t", 'R', 7);
    ASSERT_TRUE(bytes);
    // The payload is 144 fixed bytes plus the script, and "pause" with its line feed takes 6,
    // which makes 150 after the 32-byte header.
    ASSERT_EQ(bytes->size(), 32U + 150U);
    const auto header = SFPHeader::from_bytes(*bytes);
    ASSERT_TRUE(header);
    SFPHeader expected = make_single_fragment_header('R', 7, 150);
    EXPECT_EQ(*header, expected);
    EXPECT_EQ(header->SFP_MARKER, 0);
    EXPECT_EQ(header->SFP_DIRECTION, '>');

    const auto payload = SfpCommandScriptPayload::from_bytes(std::span<const std::uint8_t>(*bytes).subspan(32));
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload->script.begin(), payload->script.end()), "pause\n");
    // The length in the tag counts the line feed as well: five letters and one more byte.
    EXPECT_EQ(payload->script_tag, DataTag::make(TAG_ID_COMMAND_SCRIPT, 6));
    EXPECT_EQ(payload->ctrl_tag, DataTag{});
}

TEST(ScriptCommand, LengthLimitCountsTheLineFeed) {
    struct Case {
        std::string text;
        std::optional<std::size_t> payload_size;
    };
    // Surrounding whitespace is stripped before the line feed is added, so 1019 letters give the
    // same size with or without a trailing newline. The limit is 1020 bytes including the line
    // feed, hence 1020 letters are refused. Blank text adds nothing to the 144 fixed bytes, not
    // even a line feed.
    const Case cases[] = {
        {"", 144},
        {" \n\t ", 144},
        {std::string(1019, 'a'), 144 + 1020},
        {std::string(1019, 'a') + "\n", 144 + 1020},
        {std::string(1020, 'a'), std::nullopt},
        {std::string(1021, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bytes = build_script_command_datagram(c.text, 'R', 0);
        ASSERT_EQ(bytes.has_value(), c.payload_size.has_value()) << c.text.size();
        if (bytes) {
            EXPECT_EQ(bytes->size(), 32 + *c.payload_size) << c.text.size();
        }
    }
}

TEST(ScriptCommand, SendingWithoutSocketFails) {
    LogCapture logs;
    // The transport is not started, so it has no socket. Both ways of sending must report failure,
    // each with its own prefix in the log.
    SfpTransport transport(radar_config(), {});
    EXPECT_FALSE(transport.is_open());
    EXPECT_FALSE(transport.send_script_command("pause", RADAR));
    EXPECT_FALSE(transport.send_raw_packet(Bytes(40, 1), RADAR));
    EXPECT_TRUE(logs.contains(Level::ERROR, "[SfpTransport] Send Cannot send: socket is not open."));
    EXPECT_TRUE(logs.contains(Level::ERROR, "[SfpTransport] SendRaw Cannot send: socket is not open."));
}

// ---------------------------------------------------------------------------------------------
// Real UDP on loopback: a peer socket plays the radar.

using RadarPeer = testing::UdpPeer;

// Gives each test a log, a peer socket and a way to start transports. A transport made here is
// held by the test body and is destroyed before these members, which matters because its handler
// points to the log and runs on another thread.
class LoopbackTransport : public ::testing::Test {
protected:
    PayloadLog log;
    RadarPeer radar;

    std::unique_ptr<SfpTransport> make_transport(SfpTransportConfig config = radar_config()) {
        auto transport = std::make_unique<SfpTransport>(config, SfpPayloadHandlerMap{{FLOW_M, log.handler()}});
        // Throws because the fatal assertions of GoogleTest can be used only in functions
        // returning void.
        if (!transport->start()) throw std::runtime_error("transport did not start");
        return transport;
    }
    // Dereferences the endpoint without a check, so the transport must have been started.
    static UdpEndpoint address_of(const SfpTransport& transport) { return *transport.local_endpoint(); }
};

TEST_F(LoopbackTransport, FragmentsSentOverUdpAreReassembledAndAcknowledged) {
    SfpTransportConfig config = radar_config();
    // Sets the window that acknowledgements for flow M carry; the reply checked below has to show
    // 12.
    config.ack_config = {{FLOW_M, 12}};
    const auto transport = make_transport(config);
    const UdpEndpoint to = address_of(*transport);
    EXPECT_NE(to.port, 0);

    const Bytes first = filled(1000, 0x11);
    const Bytes second = filled(500, 0x22);
    // Only this first fragment asks for an acknowledgement. It also carries the resent flag, so
    // the reply's flags of 0x01 show that this flag is not echoed.
    ASSERT_TRUE(radar.send(
        datagram(Fragment().tid(3).frag(0).of(2).size(1500).bytes(first).flags(SFP_FLAG_ACQ_REQ | SFP_FLAG_RESENT)),
        to));
    ASSERT_TRUE(radar.send(datagram(Fragment().tid(3).frag(1).of(2).size(1500).at(1000).bytes(second)), to));
    ASSERT_TRUE(testing::wait_until([&] { return !log.payloads().empty(); }));
    EXPECT_EQ(log.payloads(), (std::vector<Bytes>{concat(first, second)}));

    const auto ack = radar.receive();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->size(), 32U);
    const auto header = SFPHeader::from_bytes(*ack);
    EXPECT_EQ(header->SFP_FLAGS, 0x01);
    EXPECT_EQ(header->SFP_DIRECTION, '<');
    EXPECT_EQ(header->SFP_WIN, 12);
    EXPECT_EQ(header->SFP_TID, 3);
    // The sizes are those of the acknowledged fragment, copied from its header, although the reply
    // itself has no payload.
    EXPECT_EQ(header->SFP_TOTSIZE, 1500U);
    EXPECT_EQ(header->SFP_PLSIZE, 1000);
}

TEST_F(LoopbackTransport, ShortDatagramIsNotAcknowledgedButInvalidMetadataIs) {
    const auto transport = make_transport();
    const UdpEndpoint to = address_of(*transport);
    Bytes too_short = datagram(Fragment().flags(0x03));
    too_short.resize(31);
    ASSERT_TRUE(radar.send(too_short, to));
    // Zero fragments cannot be reassembled, but the header is whole, and that is enough for a
    // reply.
    ASSERT_TRUE(radar.send(datagram(Fragment().tid(21).of(0).size(4).bytes(Bytes{1, 2, 3, 4}).flags(0x03)), to));
    // Loopback keeps the order, so the first acknowledgement must answer the second datagram.
    const auto ack = radar.receive();
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->size(), 32U);
    EXPECT_EQ(SFPHeader::from_bytes(*ack)->SFP_TID, 21);
    // This transport has no window configured for the flow, so the reply carries zero.
    EXPECT_EQ(SFPHeader::from_bytes(*ack)->SFP_WIN, 0);
    EXPECT_EQ((*ack)[8], 0x01);
    EXPECT_TRUE(log.payloads().empty());
}

TEST_F(LoopbackTransport, CommandsCarryTransactionIdsThatWrapAt256) {
    const auto transport = make_transport();
    // A refused command must not use up an id, otherwise the first accepted one in the loop would
    // carry 1 instead of 0.
    ASSERT_FALSE(transport->send_script_command(std::string(1021, 'x'), radar.endpoint()));  // refused, no id used
    // The 257 sends use ids 0 to 255 and then 0 again, as 256 % 256 is 0. Each datagram is
    // received before the next is sent, so the ids are compared in order.
    for (int i = 0; i < 257; ++i) {
        ASSERT_TRUE(transport->send_script_command(i == 0 ? "  pause " : "tgtset 1", radar.endpoint()));
        const auto received = radar.receive();
        ASSERT_TRUE(received) << i;
        const auto header = SFPHeader::from_bytes(*received);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->SFP_TID, i % 256) << i;
        if (i == 0) {
            EXPECT_EQ(received->size(), 32U + 150U);
            // The script is the last part of the datagram, so its six bytes are found by counting
            // back from the end.
            EXPECT_EQ(std::string(received->end() - 6, received->end()), "pause\n");
        }
    }
}

TEST_F(LoopbackTransport, RawPacketsGoOutUnchanged) {
    const auto transport = make_transport();
    // Too short for an SFP header, which shows that the bytes are neither parsed nor wrapped on
    // their way out.
    const Bytes bytes = {0x3E, 0x3E, 1, 2, 3};
    EXPECT_TRUE(transport->send_raw_packet(bytes, radar.endpoint()));
    const auto received = radar.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, bytes);
}

TEST_F(LoopbackTransport, OnlyTheRadarAddressIsHeardUnlessAnySenderIsAccepted) {
    // Another loopback address, so its datagrams do arrive at the transport but differ from
    // radar_host.
    RadarPeer stranger("127.0.0.2");
    for (const bool accept_any : {false, true}) {
        SfpTransportConfig config = radar_config();
        config.accept_any_sender = accept_any;
        const auto transport = make_transport(config);
        const UdpEndpoint to = address_of(*transport);
        // The log is shared by both rounds, so each round counts from what is already there.
        const std::size_t before = log.payloads().size();

        const Bytes from_stranger = datagram(Fragment().tid(1).size(1).bytes(Bytes{0xEE}).flags(0x01));
        ASSERT_TRUE(stranger.send(from_stranger, to));
        // Sent after the stranger's datagram, so that once this payload is delivered the earlier
        // one has been dealt with too. One new payload is awaited with the check on and two with
        // it off.
        ASSERT_TRUE(radar.send(datagram(Fragment().tid(2).size(1).bytes(Bytes{0x0A})), to));
        ASSERT_TRUE(testing::wait_until([&] { return log.payloads().size() >= before + (accept_any ? 2 : 1); }));
        const auto payloads = log.payloads();
        if (accept_any) {
            EXPECT_EQ(transport->foreign_datagrams_dropped(), 0U);
            const auto ack = stranger.receive();
            ASSERT_TRUE(ack);
            // The reply is compared with one built from the bytes the stranger sent, with window 0
            // because none is configured.
            const auto expected = build_acknowledgement(std::span<const std::uint8_t, 32>(from_stranger.data(), 32), 0);
            EXPECT_EQ(*ack, Bytes(expected.begin(), expected.end()));
        } else {
            EXPECT_EQ(payloads.back(), (Bytes{0x0A}));
            EXPECT_EQ(transport->foreign_datagrams_dropped(), 1U);
            EXPECT_FALSE(stranger.receive(std::chrono::milliseconds(200)));  // no acknowledgement to a stranger
        }
        transport->shutdown();
    }
}

TEST_F(LoopbackTransport, StartAndShutdownAreIdempotentAndABusyPortFails) {
    LogCapture logs;
    auto transport = make_transport();
    EXPECT_TRUE(transport->is_receiving());
    EXPECT_TRUE(transport->start());
    EXPECT_TRUE(logs.contains(Level::WARNING, "[SfpTransport] Start called, but receiver is already running."));

    // Asks for the port that the first transport still holds, so binding fails and start() reports
    // it.
    SfpTransport second(radar_config(address_of(*transport).port), {});
    EXPECT_FALSE(second.start());
    EXPECT_TRUE(logs.contains(Level::CRITICAL, "[SfpTransport] Failed to create and bind socket. Cannot start."));

    // With the sender check on, a host that does not resolve would leave no sender to listen to,
    // so start() has to fail and leave no socket open.
    SfpTransportConfig unknown_radar = radar_config();
    unknown_radar.radar_host = "no such radar!";
    SfpTransport deaf(unknown_radar, {});
    EXPECT_FALSE(deaf.start());
    EXPECT_FALSE(deaf.is_open());
    EXPECT_TRUE(logs.contains(Level::CRITICAL,
                              "[SfpTransport] Radar host 'no such radar!' does not resolve to an IPv4 address."));

    transport->shutdown();
    // The second call finds the transport already closed and must change nothing.
    transport->shutdown();
    EXPECT_FALSE(transport->is_open());
    EXPECT_FALSE(transport->is_receiving());
    EXPECT_FALSE(transport->send_script_command("pause", radar.endpoint()));
    EXPECT_TRUE(logs.contains(Level::INFO, "[SfpTransport] Loop Receive loop terminated."));
    EXPECT_TRUE(logs.contains(Level::INFO, "[SfpTransport] Shutdown complete."));

    // A started transport may be started again after shutdown, on a fresh socket.
    EXPECT_TRUE(transport->start());
    // A raw packet reaching the peer shows that the new socket is usable, not merely that start()
    // returned true.
    EXPECT_TRUE(transport->send_raw_packet(Bytes{1}, radar.endpoint()));
    const auto received = radar.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, Bytes{1});
}

}  // namespace
}  // namespace rts
