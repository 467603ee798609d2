#pragma once

// TFTP servers for the link's tests: the real in.tftpd of tftpd-hpa on a loopback port, and a
// server played by a script for the answers a real server never gives.

#include "support/child_process.hpp"
#include "utils/network.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rts::testing {

using Bytes = std::vector<std::uint8_t>;

// in.tftpd in the foreground on a free port of 127.0.0.1, allowed to create files in `root`
// (chrooted there). Throws std::runtime_error saying why when the program is missing or does not
// answer: the tests that need it must fail, not skip.
class TftpdServer {
public:
    explicit TftpdServer(const std::filesystem::path& root);
    ~TftpdServer();
    TftpdServer(const TftpdServer&) = delete;
    TftpdServer& operator=(const TftpdServer&) = delete;

    UdpEndpoint endpoint() const { return {"127.0.0.1", port_}; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
};

// A socket on a loopback address whose receive reuses one buffer, quick enough for tens of
// thousands of packets.
class ScriptSocket {
public:
    explicit ScriptSocket(const std::string& address = "127.0.0.1");

    const UdpEndpoint& endpoint() const { return endpoint_; }
    void send(const Bytes& bytes, const UdpEndpoint& to) const;
    struct Packet {
        Bytes bytes;
        UdpEndpoint sender;
    };
    // The next datagram, or absent after `timeout`.
    std::optional<Packet> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::optional<UdpSocket> socket_;
    UdpEndpoint endpoint_;
    Bytes buffer_;
};

// A server whose answers a test writes as a script, run on its own thread from construction. The
// requests come to `requests`; the script usually answers from `transfer`, as real servers answer
// from a port of their own. A failure thrown by the script is reported as a test failure.
class ScriptedTftpServer {
public:
    using Script = std::function<void(ScriptSocket& requests, ScriptSocket& transfer)>;

    explicit ScriptedTftpServer(Script script);
    ~ScriptedTftpServer();
    ScriptedTftpServer(const ScriptedTftpServer&) = delete;
    ScriptedTftpServer& operator=(const ScriptedTftpServer&) = delete;

    UdpEndpoint endpoint() const { return requests_.endpoint(); }
    // Waits for the script to end.
    void join();

private:
    ScriptSocket requests_;
    ScriptSocket transfer_;
    std::thread thread_;
};

// Packets written by hand, so the tests do not check the client with its own encoder.
Bytes tftp_ack(std::uint16_t block);
Bytes tftp_error(std::uint16_t code, const std::string& message);
std::uint16_t tftp_u16(const Bytes& packet, std::size_t offset);
// The file name and mode of an RRQ or WRQ.
std::pair<std::string, std::string> tftp_request_fields(const Bytes& packet);

}  // namespace rts::testing
