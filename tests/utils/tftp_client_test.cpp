/*
 * Tests a TFTP client that uploads text or a stream, first against a real tftpd and then against
 * scripted servers. A script gets two sockets: the write request arrives on one, and the answers
 * leave from the other, so the client has to move to the new port as the protocol demands. From
 * there each DATA packet waits for its ACK, and a block shorter than full size ends the transfer.
 * Scripts run while upload blocks, so tests join the server before reading what the script
 * recorded.
 */
#include "utils/tftp_client.hpp"

#include "support/output_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/tftp_server.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace rts {
namespace {

using testing::Bytes;
using testing::LogCapture;
using testing::ScriptedTftpServer;
using testing::ScriptSocket;
using testing::tftp_ack;
using testing::tftp_error;
using testing::tftp_u16;

constexpr std::uint16_t DATA_OPCODE = 3;
// How long a script listens before silence counts as proof that the client sent nothing.
constexpr auto QUIET = std::chrono::milliseconds(300);

// The fixed seed makes a failing upload repeatable, and the full byte range includes zero bytes,
// line ends and values that are not ASCII.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(byte(generator)));
    return bytes;
}

// Whole lines are added until the size is reached and the surplus is cut off, so the last line may
// end midway. Size 0 skips the loop and gives an empty text.
std::string ascii_script(std::size_t size) {
    std::string script;
    for (std::size_t i = 0; script.size() < size; ++i) script += "tgtset " + std::to_string(i % 33) + " 10.00\n";
    script.resize(size);
    return script;
}

// Skips the opcode and the block number, two bytes each. The packet must hold at least these four
// bytes, or the range would be invalid.
std::string payload_of(const Bytes& data_packet) {
    return {data_packet.begin() + 4, data_packet.end()};
}

// Takes the WRQ on the request socket and acknowledges it from the transfer socket; the client.
UdpEndpoint accept_write(ScriptSocket& requests, ScriptSocket& transfer) {
    auto request = requests.receive();
    if (!request) throw std::runtime_error("no WRQ came");
    transfer.send(tftp_ack(0), request->sender);
    return request->sender;
}

// Acknowledges DATA packets until one is shorter than a block; the payloads in order.
std::vector<Bytes> acknowledge_all(ScriptSocket& transfer) {
    std::vector<Bytes> packets;
    // The loop also ends when receive gives nothing, so a client that stops early cannot hang the
    // script.
    while (auto packet = transfer.receive()) {
        transfer.send(tftp_ack(tftp_u16(packet->bytes, 2)), packet->sender);
        packets.push_back(packet->bytes);
        // A packet with a full block means that more follows, even if the next one carries no data
        // at all.
        if (packet->bytes.size() < 4 + TFTP_BLOCK_SIZE) break;
    }
    return packets;
}

// --- Against the real server ---

class TftpClientAgainstTftpd : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use server_
    // without checking for null.
    void SetUp() override {
        try {
            server_ = std::make_unique<testing::TftpdServer>(root_.path());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    // Declared before server_ and hence destroyed after it: the folder outlives the server that
    // works in it.
    testing::TempDir root_;
    std::unique_ptr<testing::TftpdServer> server_;
};

struct UploadCase {
    const char* name;
    std::size_t size;
    // Chooses between the two upload overloads. Random bytes must go through the stream, because
    // the text overload refuses characters outside ASCII.
    bool as_text;
};

TEST_F(TftpClientAgainstTftpd, UploadedFileHoldsExactlyTheSourceBytes) {
    // in.tftpd keeps the colon of the radar's name: the file is called just that in its folder.
    const UploadCase cases[] = {
        {"empty", 0, true},
        {"one short block", 100, true},
        {"just below a block", 511, false},
        {"exactly one block", 512, false},
        {"exactly two blocks", 1024, true},
        {"several blocks", 1500, false},
    };
    unsigned seed = 1;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string content = test.as_text ? ascii_script(test.size) : random_bytes(test.size, seed++);
        TFTPClient client("127.0.0.1", server_->endpoint().port, 2.0);
        bool uploaded = false;
        if (test.as_text) {
            uploaded = client.upload("MON:script.txt", std::string_view(content));
        } else {
            std::istringstream source(content);
            uploaded = client.upload("MON:script.txt", source);
        }
        EXPECT_TRUE(uploaded);
        // All rounds use one file name, so every upload after the first also has to replace an
        // existing file.
        EXPECT_EQ(testing::read_file(root_ / "MON:script.txt"), content);
    }
}

TEST_F(TftpClientAgainstTftpd, ServerRefusalComesBackAsItsErrorCode) {
    // Without --create rights on a folder that does not exist the server answers ERROR.
    TFTPClient client("127.0.0.1", server_->endpoint().port, 2.0);
    try {
        client.upload("no-such-folder/script.txt", std::string_view("pause\n"));
        FAIL() << "upload into a missing folder succeeded";
    } catch (const TFTPError& e) {
        // The code and the wording are the server's choice, so the test asks only for a positive
        // code and some message, and checks how what() combines them.
        EXPECT_GT(e.code, 0);
        EXPECT_FALSE(e.message.empty());
        EXPECT_EQ(std::string(e.what()), fmt::format("TFTP Error {}: {}", e.code, e.message));
    }
}

// --- Against scripted answers ---

struct BlockLayoutCase {
    std::size_t size;
    // Payload sizes in sending order, without headers. A source of 1024 bytes gives 512, 512 and
    // 0, since the receiver could not recognise the end after two full blocks; 1100 bytes end with
    // a block of 76 and need no extra one.
    std::vector<std::size_t> data_sizes;
};

TEST(TftpClientTest, SourceIsCutIntoBlocksWithAnEmptyLastBlockAfterAFullOne) {
    const BlockLayoutCase cases[] = {
        {100, {100}}, {0, {0}}, {512, {512, 0}}, {1024, {512, 512, 0}}, {1100, {512, 512, 76}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        std::vector<Bytes> packets;
        std::pair<std::string, std::string> request_fields;
        ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
            auto request = requests.receive();
            if (!request) throw std::runtime_error("no WRQ came");
            // Opcode 2 is the write request.
            EXPECT_EQ(tftp_u16(request->bytes, 0), 2);
            request_fields = testing::tftp_request_fields(request->bytes);
            transfer.send(tftp_ack(0), request->sender);
            packets = acknowledge_all(transfer);
        });
        const std::string content = random_bytes(test.size, 7);
        std::istringstream source(content);
        EXPECT_TRUE(TFTPClient("127.0.0.1", server.endpoint().port, 2.0).upload("MON:script.txt", source, "netascii"));
        // Waits for the script to finish, as it fills packets and request_fields from its own side
        // of the exchange.
        server.join();

        EXPECT_EQ(request_fields, (std::pair<std::string, std::string>{"MON:script.txt", "netascii"}));
        std::vector<std::size_t> sizes;
        std::string received;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(tftp_u16(packets[i], 0), DATA_OPCODE);
            // Data blocks are numbered from 1, because block 0 is the one that acknowledges the
            // write request.
            EXPECT_EQ(tftp_u16(packets[i], 2), i + 1);
            sizes.push_back(packets[i].size() - 4);
            received += payload_of(packets[i]);
        }
        EXPECT_EQ(sizes, test.data_sizes);
        // The mode was netascii, yet the random bytes arrive unaltered: the client names the mode
        // in the request and does not translate line ends.
        EXPECT_EQ(received, content);
    }
}

struct FailureCase {
    const char* name;
    Bytes reply;
    // In these tables a code of zero or more is taken from the server's ERROR packet, while -1
    // marks an error the client raised itself about a reply it could not accept.
    int code;
    std::string message;
};

TEST(TftpClientTest, BadAnswersToTheWriteRequestFailWithTheirError) {
    // The packet 0, 5, 0, 1 is an ERROR with code 1 that ends before any message, so a substitute
    // text is expected. The byte FF is not valid UTF-8 and turns into the replacement character EF
    // BF BD. A DATA packet of two bytes has no block number, and the message reports it as 0.
    const FailureCase cases[] = {
        {"server error", tftp_error(2, "Access violation"), 2, "Access violation"},
        {"error without message", {0, 5, 0, 1}, 1, "Unknown error (short packet)"},
        {"error with bytes that are not UTF-8", tftp_error(0, "bad \xff byte"), 0, "bad \xef\xbf\xbd byte"},
        {"one byte", {4}, -1, "Invalid packet received. Length is 1 bytes, expected at least 2."},
        {"short DATA", {0, 3}, -1, "Unexpected response to WRQ. Opcode: 3, Block: 0"},
        {"ACK of the wrong block", tftp_ack(1), -1, "Unexpected response to WRQ. Opcode: 4, Block: 1"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
            if (auto request = requests.receive()) transfer.send(test.reply, request->sender);
            // Nothing more may come: the client gives up at once.
            EXPECT_FALSE(transfer.receive(QUIET));
        });
        TFTPClient client("127.0.0.1", server.endpoint().port, 2.0);
        try {
            client.upload("MON:script.txt", std::string_view("pause\n"));
            ADD_FAILURE() << "upload succeeded";
        } catch (const TFTPError& e) {
            EXPECT_EQ(e.code, test.code);
            EXPECT_EQ(e.message, test.message);
            EXPECT_EQ(std::string(e.what()), fmt::format("TFTP Error {}: {}", test.code, test.message));
        }
    }
}

TEST(TftpClientTest, ShortFirstReplyIsTakenAsAMalformedAck) {
    std::vector<Bytes> packets;
    ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
        auto request = requests.receive();
        if (!request) throw std::runtime_error("no WRQ came");
        // An ACK cut off after its opcode. The client logs a warning and goes on as if block 0 had
        // been acknowledged, so the upload still succeeds.
        transfer.send({0, 4}, request->sender);
        packets = acknowledge_all(transfer);
    });
    LogCapture logs;
    EXPECT_TRUE(
        TFTPClient("127.0.0.1", server.endpoint().port, 2.0).upload("MON:script.txt", std::string_view("go\n")));
    server.join();
    EXPECT_TRUE(logs.contains(logging::Level::WARNING,
                              "Received a short packet (2 bytes). Assuming it's a malformed ACK/ERROR."));
    ASSERT_EQ(packets.size(), 1U);
    EXPECT_EQ(payload_of(packets[0]), "go\n");
}

TEST(TftpClientTest, BadAnswersToDataFailWithTheirError) {
    // The write request is accepted properly here, so each reply answers DATA 1. The three-byte
    // reply has an ACK opcode but only half a block number, and it fails the upload. The last case
    // carries the expected block number 1, which shows that the opcode is checked as well as the
    // number.
    const FailureCase cases[] = {
        {"three bytes", {0, 4, 0}, -1, "Invalid ACK packet for block 1. Length is 3 bytes."},
        {"server error", tftp_error(3, "Disk full or allocation exceeded"), 3, "Disk full or allocation exceeded"},
        {"ACK ahead", tftp_ack(5), -1, "Unexpected ACK. Expected block 1, got 5"},
        {"DATA instead of ACK", {0, 3, 0, 1, 'x'}, -1, "Unexpected ACK. Expected block 1, got 1"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
            accept_write(requests, transfer);
            if (auto data = transfer.receive()) transfer.send(test.reply, data->sender);
            // After a bad reply the client must neither resend the block nor send another packet
            // to the partner.
            EXPECT_FALSE(transfer.receive(QUIET));
        });
        try {
            TFTPClient("127.0.0.1", server.endpoint().port, 2.0).upload("MON:script.txt", std::string_view("pause\n"));
            ADD_FAILURE() << "upload succeeded";
        } catch (const TFTPError& e) {
            EXPECT_EQ(e.code, test.code);
            EXPECT_EQ(e.message, test.message);
        }
    }
}

TEST(TftpClientTest, DuplicateAckResendsTheSameBlockAndTheTransferCompletes) {
    // 1200 bytes make three blocks of 512, 512 and 176.
    const std::string content = random_bytes(1200, 3);
    std::vector<Bytes> packets;
    ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
        const UdpEndpoint client = accept_write(requests, transfer);
        // ACK 0 comes again while the client waits for ACK 1, then ACK 1 again while it waits for ACK 2.
        for (const std::uint16_t answer : {0, 1, 1, 2}) {
            // Each round takes one packet and answers it. DATA 1 gets ACK 0 and comes again, then
            // gets ACK 1; DATA 2 gets the repeated ACK 1 and comes again, then gets ACK 2. That
            // leaves DATA 3 for acknowledge_all.
            auto packet = transfer.receive();
            if (!packet) throw std::runtime_error("a DATA packet did not come");
            packets.push_back(packet->bytes);
            transfer.send(tftp_ack(answer), client);
        }
        auto rest = acknowledge_all(transfer);
        packets.insert(packets.end(), rest.begin(), rest.end());
    });
    LogCapture logs;
    std::istringstream source(content);
    EXPECT_TRUE(TFTPClient("127.0.0.1", server.endpoint().port, 2.0).upload("MON:script.txt", source));
    server.join();

    ASSERT_EQ(packets.size(), 5U);
    std::vector<std::uint16_t> blocks;
    for (const auto& packet : packets) blocks.push_back(tftp_u16(packet, 2));
    EXPECT_EQ(blocks, (std::vector<std::uint16_t>{1, 1, 2, 2, 3}));
    // The repeats must match byte for byte. A client that read on in the stream before resending
    // would send the next part of the source under the old number.
    EXPECT_EQ(packets[0], packets[1]);
    EXPECT_EQ(packets[2], packets[3]);
    EXPECT_EQ(payload_of(packets[0]) + payload_of(packets[2]) + payload_of(packets[4]), content);
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Received duplicate ACK for block 0. Resending block 1."));
    EXPECT_TRUE(logs.contains(logging::Level::WARNING, "Received duplicate ACK for block 1. Resending block 2."));
}

TEST(TftpClientTest, PacketsFromOutsideTheTransferAreIgnoredAndNotAnswered) {
    std::vector<Bytes> packets;
    std::optional<ScriptSocket::Packet> intruder_got;
    std::optional<ScriptSocket::Packet> early_data;
    ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
        ScriptSocket other_host("127.0.0.2");
        ScriptSocket other_port("127.0.0.1");
        auto request = requests.receive();
        if (!request) throw std::runtime_error("no WRQ came");
        const UdpEndpoint client = request->sender;
        // Before the partner is known only the server's host counts; afterwards only its port too.
        other_host.send(tftp_ack(0), client);
        // Gives the stranger's ACK time to arrive first. Otherwise the proper ACK could win the
        // race and the check on the host would not be exercised.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        transfer.send(tftp_ack(0), client);
        auto data = transfer.receive();
        if (!data) throw std::runtime_error("DATA 1 did not come");
        packets.push_back(data->bytes);
        // Same host but another port: an ACK that would advance the transfer and an ERROR that
        // would abort it, both to be ignored now that the partner's port is settled.
        other_port.send(tftp_ack(1), client);
        other_port.send(tftp_error(1, "not yours"), client);
        intruder_got = other_port.receive(QUIET);
        // The wait on other_port has already given the client time to answer, so a brief look at
        // the remaining sockets is enough.
        if (!intruder_got) intruder_got = other_host.receive(std::chrono::milliseconds(10));
        // Had the stranger's ACK 1 counted, DATA 2 would already be waiting here, before the real
        // ACK 1 is sent.
        early_data = transfer.receive(std::chrono::milliseconds(10));
        transfer.send(tftp_ack(1), client);
        auto rest = acknowledge_all(transfer);
        packets.insert(packets.end(), rest.begin(), rest.end());
    });
    const std::string content = ascii_script(700);
    EXPECT_TRUE(
        TFTPClient("127.0.0.1", server.endpoint().port, 2.0).upload("MON:script.txt", std::string_view(content)));
    server.join();

    EXPECT_FALSE(intruder_got) << "the client answered a stranger";
    EXPECT_FALSE(early_data) << "a stranger's ACK moved the transfer on";
    ASSERT_EQ(packets.size(), 2U);
    EXPECT_EQ(payload_of(packets[0]) + payload_of(packets[1]), content);
}

TEST(TftpClientTest, SilenceEndsTheUploadAfterOneWaitWithoutRetrying) {
    enum class Stage { WRITE_REQUEST, DATA };
    // The server falls silent at one of the two points where the client waits: after the write
    // request, or after the first DATA packet.
    for (const Stage stage : {Stage::WRITE_REQUEST, Stage::DATA}) {
        SCOPED_TRACE(stage == Stage::DATA ? "silent after DATA 1" : "silent after WRQ");
        int requests_seen = 0;
        int data_seen = 0;
        ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
            auto request = requests.receive();
            if (!request) return;
            ++requests_seen;
            if (stage == Stage::DATA) {
                transfer.send(tftp_ack(0), request->sender);
                if (transfer.receive()) ++data_seen;
            }
            while (requests.receive(std::chrono::milliseconds(400))) ++requests_seen;
            while (transfer.receive(std::chrono::milliseconds(10))) ++data_seen;
        });
        // The client waits 0.2 s, while the script keeps listening for 400 ms at a time. A retry
        // after the first timeout would therefore still be received and raise one of the counters.
        TFTPClient client("127.0.0.1", server.endpoint().port, 0.2);
        EXPECT_THROW(client.upload("MON:script.txt", std::string_view("pause\n")), TFTPTimeout);
        server.join();
        EXPECT_EQ(requests_seen, 1);
        EXPECT_EQ(data_seen, stage == Stage::DATA ? 1 : 0);
    }
}

struct InvalidCase {
    const char* name;
    std::string filename;
    std::string mode;
    std::string text;
    std::string error;
};

TEST(TftpClientTest, InvalidParametersAreRefusedBeforeAnythingIsSent) {
    // The name with a zero byte is built with an explicit length of 5, as the literal alone would
    // end at the zero. In the text case "tgtset 1 " fills positions 0 to 8, so the first byte of
    // the degree sign is reported at position 9.
    const InvalidCase cases[] = {
        {"empty name", "", "octet", "pause\n", "Invalid filename"},
        {"name not ASCII", "MON:skript\xc3\xa4.txt", "octet", "pause\n", "Invalid filename"},
        {"name with a zero byte", std::string("MON\0x", 5), "octet", "pause\n", "Invalid filename"},
        {"unknown mode", "MON:script.txt", "mail", "pause\n", "Invalid mode: must be 'octet' or 'netascii'"},
        {"text not ASCII", "MON:script.txt", "octet", "tgtset 1 \xc2\xb0\n",
         "text holds a character outside ASCII at position 9; it cannot be sent"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        bool anything_came = false;
        ScriptedTftpServer server(
            [&](ScriptSocket& requests, ScriptSocket&) { anything_came = !!requests.receive(QUIET); });
        TFTPClient client("127.0.0.1", server.endpoint().port, 1.0);
        try {
            client.upload(test.filename, std::string_view(test.text), test.mode);
            ADD_FAILURE() << "upload succeeded";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), test.error);
        }
        // The script listens for the whole quiet period, so its flag is final only after the join.
        server.join();
        EXPECT_FALSE(anything_came);
    }
}

TEST(TftpClientTest, BlockNumbersWrapFrom65535ToZero) {
    // 65 537 blocks: the numbers run 1 .. 65535, 0, 1 and the last one is short.
    const std::size_t size = 65537 * TFTP_BLOCK_SIZE - 12;
    std::vector<std::uint16_t> tail_blocks;
    std::size_t count = 0;
    std::size_t last_size = 0;
    // Collects the result over all packets, so one wrong number gives a single failure instead of
    // tens of thousands.
    bool in_order = true;
    ScriptedTftpServer server([&](ScriptSocket& requests, ScriptSocket& transfer) {
        accept_write(requests, transfer);
        std::uint16_t expected = 1;
        while (auto packet = transfer.receive()) {
            const std::uint16_t block = tftp_u16(packet->bytes, 2);
            in_order = in_order && block == expected;
            // The cast brings the sum back to 16 bits, so 65535 is followed by 0.
            expected = static_cast<std::uint16_t>(expected + 1);
            // Keeps the numbers of packets 65534 to 65537, the four around the wrap.
            if (++count > 65533) tail_blocks.push_back(block);
            transfer.send(tftp_ack(block), packet->sender);
            last_size = packet->bytes.size() - 4;
            if (last_size < TFTP_BLOCK_SIZE) break;
        }
    });
    std::string content(size, 'x');
    EXPECT_TRUE(
        TFTPClient("127.0.0.1", server.endpoint().port, 2.0).upload("MON:script.txt", std::string_view(content)));
    server.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(count, 65537U);
    EXPECT_EQ(tail_blocks, (std::vector<std::uint16_t>{65534, 65535, 0, 1}));
    // The source is 12 bytes short of 65537 full blocks, so the last block holds 500 bytes and
    // ends the transfer without an empty one.
    EXPECT_EQ(last_size, TFTP_BLOCK_SIZE - 12);
}

}  // namespace
}  // namespace rts
