#pragma once

// The TFTP packets of RFC 1350 that the upload client and the connection test exchange. Every
// integer is 16-bit unsigned, big-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

constexpr std::uint16_t TFTP_PORT = 69;
constexpr std::size_t TFTP_BLOCK_SIZE = 512;
// The most of a reply the client looks at.
constexpr std::size_t TFTP_REPLY_BUFFER_SIZE = 1024;

enum class TftpOpcode : std::uint16_t { RRQ = 1, WRQ = 2, DATA = 3, ACK = 4, ERROR = 5 };

// RRQ or WRQ: opcode, file name, a zero byte, mode, a zero byte. The caller has checked that both
// texts are ASCII without zero bytes.
std::vector<std::uint8_t> build_tftp_request(TftpOpcode opcode, std::string_view filename, std::string_view mode);
std::vector<std::uint8_t> build_tftp_data(std::uint16_t block, std::span<const std::uint8_t> data);

// The 16-bit field at `offset` (opcode at 0, block or error code at 2); the caller checks the length.
std::uint16_t tftp_field(std::span<const std::uint8_t> packet, std::size_t offset);

// The code of an ERROR packet, -1 when it is too short to hold one.
int tftp_error_code(std::span<const std::uint8_t> packet);
// The message of an ERROR packet up to its first zero byte, with bytes that are not UTF-8 replaced;
// "Unknown error (short packet)" when the packet holds no message bytes.
std::string tftp_error_message(std::span<const std::uint8_t> packet);

// Lower-case hex of the first `limit` bytes, without separators.
std::string hex_prefix(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace rts
