/*
 * Uploads a file over TFTP, one block at a time. Both upload overloads wrap their source in a
 * block reader and hand it to a shared transfer routine, which sends the write request, learns the
 * server's transfer port from the first answer, then sends each block and waits for its ACK. All
 * waiting goes through one receive function that filters datagrams by sender under a fixed
 * deadline. A block is resent only when the server repeats its previous ACK; silence ends the
 * transfer with a time-out exception.
 */
#include "utils/tftp_client.hpp"

#include "utils/logger.hpp"
#include "utils/network.hpp"

#include <fmt/format.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <istream>
#include <optional>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.utils.tftp_client");
    return instance;
}

bool is_ascii_text(std::string_view text) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the
    // comparison without the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check_parameters(const std::string& filename, const std::string& mode) {
    // The name travels zero-terminated in ASCII: a zero byte or a non-ASCII character cannot.
    if (filename.empty() || !is_ascii_text(filename) || filename.find('\0') != std::string::npos) {
        throw std::invalid_argument("Invalid filename");
    }
    if (mode != "octet" && mode != "netascii")
        throw std::invalid_argument("Invalid mode: must be 'octet' or 'netascii'");
}

// The data is a view into the caller's buffer, so it is valid only until the next receive into
// that buffer.
struct Reply {
    std::span<const std::uint8_t> data;
    UdpEndpoint sender;
};

Reply receive_reply(const UdpSocket& socket, std::span<std::uint8_t> buffer, double timeout_s,
                    const std::function<bool(const UdpEndpoint&)>& accept) {
    Reply reply;
    reply.data = buffer.first(receive_tftp_reply(socket, buffer, timeout_s, accept, reply.sender));
    return reply;
}

void send_packet(const UdpSocket& socket, std::span<const std::uint8_t> packet, const UdpEndpoint& to) {
    if (!udp_send_to(socket, packet, to)) throw std::runtime_error(fmt::format("could not send to {}", to));
}

// Block numbers are 16 bits wide and wrap, so 65535 is followed by 0 and long files can go on.
std::uint16_t next_block(std::uint16_t block) {
    return static_cast<std::uint16_t>((block + 1) % 65536);
}

// Adding 65535 steps back by one without going negative: 1 gives 0, and 0 gives 65535.
std::uint16_t previous_block(std::uint16_t block) {
    return static_cast<std::uint16_t>((block + 65535) % 65536);
}

}  // namespace

std::size_t receive_tftp_reply(const UdpSocket& socket, std::span<std::uint8_t> buffer, double timeout_s,
                               const std::function<bool(const UdpEndpoint&)>& accept, UdpEndpoint& sender) {
    // Fixed once for the whole call, so refused datagrams and interrupted polls use up the same
    // time. The steady clock keeps changes of the system time out of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (true) {
        // Rounded up, so 0.4 ms left still polls for 1 ms rather than ending early. A time-out of
        // zero or less throws before the first poll.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw TFTPTimeout();
        pollfd ready{socket.fd(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR)
            throw std::runtime_error(fmt::format("poll failed: {}", std::strerror(errno)));
        // An expired or interrupted poll goes back to the deadline check, which alone decides on
        // the time-out.
        if (polled <= 0) continue;
        const UdpReceiveResult result = udp_receive_from(socket, buffer);
        if (result.status == UdpReceiveStatus::ERROR) throw std::runtime_error(result.error);
        // A datagram that poll announced may still not be delivered; the wait then goes on with
        // the time left.
        if (result.status == UdpReceiveStatus::TIMEOUT) continue;
        if (!accept(result.sender)) {
            logger().debug("Ignoring a datagram from {} that is not part of this transfer.", result.sender);
            continue;
        }
        sender = result.sender;
        return result.size;
    }
}

TFTPError::TFTPError(int error_code, const std::string& error_message)
    : std::runtime_error(fmt::format("TFTP Error {}: {}", error_code, error_message)),
      code(error_code),
      message(error_message) {}

TFTPClient::TFTPClient(std::string server_host, std::uint16_t server_port, double timeout_s)
    : server_host_(std::move(server_host)), server_port_(server_port), timeout_s_(timeout_s) {}

bool TFTPClient::upload(const std::string& filename, std::istream& source, const std::string& mode) {
    return transfer(filename, mode, [&source](std::span<std::uint8_t> block) {
        source.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        // Reaching the end sets only the eof and fail bits and is the normal way to finish; bad()
        // singles out a real read error. The count is then short, or 0 when nothing was left.
        if (source.bad()) throw std::runtime_error("could not read the file to upload");
        return static_cast<std::size_t>(source.gcount());
    });
}

bool TFTPClient::upload(const std::string& filename, std::string_view text, const std::string& mode) {
    if (!is_ascii_text(text)) {
        // The position is a zero-based byte offset: two ASCII letters before the first refused
        // byte give 2.
        const auto position = std::find_if(text.begin(), text.end(), [](char c) { return c & 0x80; }) - text.begin();
        throw std::invalid_argument(
            fmt::format("text holds a character outside ASCII at position {}; it cannot be sent", position));
    }
    // The lambda holds its own view and shortens it at each call, so every call continues where
    // the last one stopped. The characters are not copied up front, which works because transfer
    // does not return before it has finished with them.
    return transfer(filename, mode, [text](std::span<std::uint8_t> block) mutable {
        const std::size_t count = std::min(block.size(), text.size());
        std::copy_n(text.begin(), count, block.begin());
        text.remove_prefix(count);
        return count;
    });
}

void TFTPClient::download(const std::string& /*filename*/, std::ostream& /*target*/, const std::string& /*mode*/) {}

bool TFTPClient::transfer(const std::string& filename, const std::string& mode, const BlockReader& read_block) {
    check_parameters(filename, mode);
    const auto address = resolve_ipv4(server_host_);
    if (!address) throw std::runtime_error(fmt::format("cannot resolve the server address '{}'", server_host_));
    const UdpEndpoint server{*address, server_port_};

    UdpSocketOptions options;
    options.receive_buffer_bytes = std::nullopt;
    options.receive_timeout_s = timeout_s_;
    // The socket closes itself on every way out of this function.
    auto socket = create_udp_socket("0.0.0.0", 0, options);
    if (!socket) throw std::runtime_error("could not open a UDP socket");

    logger().debug("Sending WRQ to {}:{} for '{}'", server_host_, server_port_, filename);
    send_packet(*socket, build_tftp_request(TftpOpcode::WRQ, filename, mode), server);

    std::array<std::uint8_t, TFTP_REPLY_BUFFER_SIZE> buffer{};
    // The server answers from a port of its own for this transfer; that host and port are the
    // partner from here on, and nothing from anyone else is taken or answered.
    const Reply first = receive_reply(*socket, buffer, timeout_s_,
                                      [&server](const UdpEndpoint& sender) { return sender.host == server.host; });
    const UdpEndpoint partner = first.sender;
    std::uint16_t opcode = 0;
    std::uint16_t block = 0;
    // An answer of 2 or 3 bytes has an opcode but no full block number. Block then stays 0, so a
    // shortened ACK still passes as the ACK of the request.
    if (first.data.size() >= 4) {
        opcode = tftp_field(first.data, 0);
        block = tftp_field(first.data, 2);
    } else if (first.data.size() >= 2) {
        logger().warning("Received a short packet ({} bytes). Assuming it's a malformed ACK/ERROR.", first.data.size());
        opcode = tftp_field(first.data, 0);
    } else {
        throw TFTPError(
            -1, fmt::format("Invalid packet received. Length is {} bytes, expected at least 2.", first.data.size()));
    }
    if (opcode == static_cast<std::uint16_t>(TftpOpcode::ERROR)) {
        throw TFTPError(tftp_error_code(first.data), tftp_error_message(first.data));
    }
    if (opcode != static_cast<std::uint16_t>(TftpOpcode::ACK) || block != 0) {
        throw TFTPError(-1, fmt::format("Unexpected response to WRQ. Opcode: {}, Block: {}", opcode, block));
    }

    std::array<std::uint8_t, TFTP_BLOCK_SIZE> chunk{};
    for (std::uint16_t block_num = 1;; block_num = next_block(block_num)) {
        // The reader fills the block from its start; the limit keeps the packet within the chunk
        // whatever count is reported.
        const std::size_t length = std::min(read_block(chunk), chunk.size());
        const auto packet = build_tftp_data(block_num, std::span(chunk).first(length));
        send_packet(*socket, packet, partner);
        // Stays on one block until its ACK arrives. Each pass waits with a fresh time-out, so a
        // resend gives the server the full time again.
        while (true) {
            const Reply reply = receive_reply(*socket, buffer, timeout_s_,
                                              [&partner](const UdpEndpoint& sender) { return sender == partner; });
            if (reply.data.size() < 4) {
                throw TFTPError(-1, fmt::format("Invalid ACK packet for block {}. Length is {} bytes.", block_num,
                                                reply.data.size()));
            }
            const std::uint16_t reply_opcode = tftp_field(reply.data, 0);
            const std::uint16_t ack_block = tftp_field(reply.data, 2);
            // Tested before the block number is used, because in an ERROR packet the same two
            // bytes carry the error code.
            if (reply_opcode == static_cast<std::uint16_t>(TftpOpcode::ERROR)) {
                throw TFTPError(tftp_error_code(reply.data), tftp_error_message(reply.data));
            }
            const bool is_ack = reply_opcode == static_cast<std::uint16_t>(TftpOpcode::ACK);
            if (is_ack && ack_block == block_num) break;
            // For block 1 this is a repeated ACK 0, the answer to the write request; after a wrap,
            // block 0 expects 65535 here.
            if (is_ack && ack_block == previous_block(block_num)) {
                // Our DATA or its ACK went missing and the server asks again: the same block, unchanged.
                logger().warning("Received duplicate ACK for block {}. Resending block {}.", ack_block, block_num);
                send_packet(*socket, packet, partner);
                continue;
            }
            // Any other opcode, or an ACK for any other block, ends the transfer.
            throw TFTPError(-1, fmt::format("Unexpected ACK. Expected block {}, got {}", block_num, ack_block));
        }
        // A short block tells the server that the file is complete. A source of exactly two full
        // blocks therefore needs a third, empty one, and an empty source sends a single empty
        // block.
        if (length < TFTP_BLOCK_SIZE) {
            logger().debug("Last block sent and ACKed. Transfer complete.");
            return true;
        }
    }
}

}  // namespace rts
