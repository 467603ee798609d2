/*
 * Runs a real TFTP server as a child process, or a test's script on a thread with two sockets, and
 * builds and reads the few packets those scripts need. The real server counts as started once it
 * has answered a probe, and its port is stored after that. Both socket users share ScriptSocket,
 * which polls in short slices until a deadline.
 */
#include "support/tftp_server.hpp"

#include "support/program_path.hpp"
#include "support/udp_peer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace rts::testing {

namespace {

// The limit holds for one attempt, so three silent attempts take about 15 s of probing before the
// constructor throws.
constexpr auto SERVER_START_TIMEOUT = std::chrono::seconds(5);
constexpr int SERVER_START_ATTEMPTS = 3;

// Looks up the effective user, whose rights the test process is running with.
std::string current_user_name() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr) throw std::runtime_error("cannot find the name of the current user for in.tftpd --user");
    return entry->pw_name;
}

// High byte first, the network order of TFTP: 258 becomes 01 02.
void append_u16(Bytes& packet, std::uint16_t value) {
    packet.push_back(static_cast<std::uint8_t>(value >> 8));
    packet.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A read request for a name that does not exist: any answer means the server is up.
bool answers(std::uint16_t port) {
    ScriptSocket probe;
    Bytes request{0, 1};
    // Iterating a std::string leaves out its terminator, so the zero byte that ends each field is
    // pushed separately.
    for (const char c : std::string("readiness-probe.tmp")) request.push_back(static_cast<std::uint8_t>(c));
    request.push_back(0);
    for (const char c : std::string("octet")) request.push_back(static_cast<std::uint8_t>(c));
    request.push_back(0);
    const auto deadline = std::chrono::steady_clock::now() + SERVER_START_TIMEOUT;
    while (std::chrono::steady_clock::now() < deadline) {
        // UDP drops what arrives before the server has bound its port, so the request is sent
        // again about every 100 ms.
        probe.send(request, {"127.0.0.1", port});
        if (probe.receive(std::chrono::milliseconds(100))) return true;
    }
    return false;
}

}  // namespace

TftpdServer::TftpdServer(const std::filesystem::path& root) {
    const auto program = find_program("in.tftpd");
    if (!program) {
        throw std::runtime_error("in.tftpd (tftpd-hpa) is not installed; scripts/install-deps.sh installs it");
    }
    const std::string user = current_user_name();
    std::string last_output;
    // The port is free when picked but another test may take it before the server binds it.
    for (int attempt = 0; attempt < SERVER_START_ATTEMPTS; ++attempt) {
        // A new port for each attempt, so a port lost to another process is not tried again.
        const std::uint16_t port = free_udp_port();
        process_ = ChildProcess::start(*program, {"--foreground", "--address", fmt::format("127.0.0.1:{}", port),
                                                  "--create", "--secure", "--user", user, root.string()});
        if (!process_) throw std::runtime_error("cannot start " + *program);
        if (answers(port)) {
            port_ = port;
            return;
        }
        // The process is stopped before its output is collected and before the next attempt
        // replaces it.
        process_->send_signal(SIGTERM);
        process_->wait(std::chrono::seconds(2));
        last_output = process_->stderr_text() + process_->stdout_text();
    }
    throw std::runtime_error("in.tftpd does not answer on 127.0.0.1: " + last_output);
}

TftpdServer::~TftpdServer() {
    if (!process_) return;
    process_->send_signal(SIGTERM);
    process_->wait(std::chrono::seconds(2));
}

// The buffer exceeds the largest UDP payload, so a datagram is not cut short.
ScriptSocket::ScriptSocket(const std::string& address) : buffer_(65536) {
    UdpSocketOptions options;
    options.receive_buffer_bytes = std::nullopt;
    // A short receive timeout lets receive() look at its own deadline between polls.
    options.receive_timeout_s = 0.05;
    auto created = create_udp_socket(address, 0, options);
    if (!created) throw std::runtime_error("cannot bind a test socket on " + address);
    socket_.emplace(std::move(*created));
    endpoint_ = *socket_->local_endpoint();
}

void ScriptSocket::send(const Bytes& bytes, const UdpEndpoint& to) const {
    if (!udp_send_to(*socket_, bytes, to)) throw std::runtime_error(fmt::format("test socket cannot send to {}", to));
}

// The socket is polled before the deadline is checked, so a zero timeout still makes one attempt.
// The result is a copy cut to the datagram's size, which leaves the buffer free for the next call.
std::optional<ScriptSocket::Packet> ScriptSocket::receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const auto result = udp_receive_from(*socket_, buffer_);
        if (result.status == UdpReceiveStatus::DATAGRAM) {
            return Packet{Bytes(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(result.size)),
                          result.sender};
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

ScriptedTftpServer::ScriptedTftpServer(Script script) {
    // The thread starts in the constructor's body, when both sockets are already bound, so
    // endpoint() is valid and early requests wait in the socket.
    thread_ = std::thread([this, script = std::move(script)] {
        try {
            script(requests_, transfer_);
        } catch (const std::exception& e) {
            // An exception leaving a thread function would end the whole test program, so it
            // becomes a recorded failure here.
            ADD_FAILURE() << "scripted TFTP server: " << e.what();
        }
    });
}

// The script uses the sockets by reference, so the thread must end before the members are
// destroyed.
ScriptedTftpServer::~ScriptedTftpServer() {
    join();
}

void ScriptedTftpServer::join() {
    // The check allows an explicit join() followed by the one in the destructor.
    if (thread_.joinable()) thread_.join();
}

Bytes tftp_ack(std::uint16_t block) {
    Bytes packet;
    append_u16(packet, 4);
    append_u16(packet, block);
    return packet;
}

// Opcode 5, the code, the text and a closing zero: code 1 with "no" gives 00 05 00 01 6E 6F 00.
Bytes tftp_error(std::uint16_t code, const std::string& message) {
    Bytes packet;
    packet.reserve(4 + message.size() + 1);
    append_u16(packet, 5);
    append_u16(packet, code);
    packet.insert(packet.end(), message.begin(), message.end());
    packet.push_back(0);
    return packet;
}

// Inverse of append_u16. A four-byte packet can be read at offset 2 but throws at offset 3.
std::uint16_t tftp_u16(const Bytes& packet, std::size_t offset) {
    if (packet.size() < offset + 2) throw std::runtime_error("TFTP packet too short");
    return static_cast<std::uint16_t>((packet[offset] << 8) | packet[offset + 1]);
}

// The packet must hold at least the two opcode bytes, which are skipped unread, so read and write
// requests are treated alike. A missing zero after the mode is tolerated: the mode then runs to
// the end of the packet.
std::pair<std::string, std::string> tftp_request_fields(const Bytes& packet) {
    const auto name_end = std::find(packet.begin() + 2, packet.end(), std::uint8_t{0});
    if (name_end == packet.end()) throw std::runtime_error("TFTP request without a file name");
    const auto mode_end = std::find(name_end + 1, packet.end(), std::uint8_t{0});
    return {std::string(packet.begin() + 2, name_end), std::string(name_end + 1, mode_end)};
}

}  // namespace rts::testing
