#pragma once

// A minimal blocking TFTP client that writes one file to a server in lock-step (RFC 1350). Reading
// from the server is never needed: the radar only takes scripts.

#include "utils/network.hpp"
#include "utils/tftp_packets.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rts {

constexpr double TFTP_DEFAULT_TIMEOUT_S = 5.0;

// A server's ERROR answer (its code), or a protocol violation the client found (code -1).
class TFTPError : public std::runtime_error {
public:
    TFTPError(int error_code, const std::string& error_message);

    int code;
    std::string message;
};

// No reply came within the client's time-out.
class TFTPTimeout : public std::runtime_error {
public:
    TFTPTimeout() : std::runtime_error("timed out") {}
};

// Waits up to `timeout_s` for the next datagram that `accept` takes and returns its length (at most
// the buffer's), with its sender in `sender`. Datagrams `accept` refuses are dropped unanswered and
// do not extend the wait. Throws TFTPTimeout when the time runs out and std::runtime_error when the
// socket fails.
std::size_t receive_tftp_reply(const UdpSocket& socket, std::span<std::uint8_t> buffer, double timeout_s,
                               const std::function<bool(const UdpEndpoint&)>& accept, UdpEndpoint& sender);

class TFTPClient {
public:
    explicit TFTPClient(std::string server_host, std::uint16_t server_port = TFTP_PORT,
                        double timeout_s = TFTP_DEFAULT_TIMEOUT_S);

    // Writes the bytes of `source` to `filename` on the server; true once the last block is
    // acknowledged. Throws TFTPError for a server error or a protocol violation, TFTPTimeout when a
    // reply does not come in time, std::invalid_argument for a file name that is empty or not ASCII
    // or a mode other than "octet" and "netascii", std::runtime_error for socket failures. The
    // mode only names the transfer: the data goes as it is.
    bool upload(const std::string& filename, std::istream& source, const std::string& mode = "octet");
    // The same for text, which must be ASCII: anything else is refused before the server is
    // contacted, so no partial script is ever left on it.
    bool upload(const std::string& filename, std::string_view text, const std::string& mode = "octet");
    // The radar's server only takes scripts, so there is nothing to read; this does nothing.
    void download(const std::string& filename, std::ostream& target, const std::string& mode = "octet");

    const std::string& server_host() const { return server_host_; }
    std::uint16_t server_port() const { return server_port_; }
    double timeout_s() const { return timeout_s_; }

private:
    // Fills the span with the next bytes of the source; the count (less than the span at the end).
    using BlockReader = std::function<std::size_t(std::span<std::uint8_t>)>;
    bool transfer(const std::string& filename, const std::string& mode, const BlockReader& read_block);

    std::string server_host_;
    std::uint16_t server_port_;
    double timeout_s_;
};

}  // namespace rts
