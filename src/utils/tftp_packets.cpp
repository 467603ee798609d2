/*
 * Turns TFTP requests and data blocks into byte vectors ready to send, and reads fields, error
 * texts and hex dumps out of received bytes. Both builders write their numbers through one
 * big-endian helper, and tftp_field reverses it. The error readers check the packet length
 * themselves, whereas tftp_field leaves that to its caller.
 */
#include "utils/tftp_packets.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace rts {

namespace {

// High byte first whatever the host's byte order: 0x0102 is stored as 01 02.
void append_field(std::vector<std::uint8_t>& packet, std::uint16_t value) {
    packet.push_back(static_cast<std::uint8_t>(value >> 8));
    packet.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void append_text(std::vector<std::uint8_t>& packet, std::string_view text) {
    packet.insert(packet.end(), text.begin(), text.end());
    packet.push_back(0);
}

// The server's bytes as text: whatever is not UTF-8 becomes U+FFFD, so a log line never carries
// invalid text.
std::string replace_invalid_utf8(std::string_view bytes) {
    using Json = nlohmann::json;
    // Dumping puts U+FFFD in place of invalid bytes but also adds quotes and escapes; parsing the
    // result takes those off again.
    const std::string quoted = Json(std::string(bytes)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return Json::parse(quoted).get<std::string>();
}

}  // namespace

std::vector<std::uint8_t> build_tftp_request(TftpOpcode opcode, std::string_view filename, std::string_view mode) {
    std::vector<std::uint8_t> packet;
    // The 4 covers two opcode bytes and the two closing zeros.
    packet.reserve(4 + filename.size() + mode.size());
    append_field(packet, static_cast<std::uint16_t>(opcode));
    append_text(packet, filename);
    append_text(packet, mode);
    return packet;
}

std::vector<std::uint8_t> build_tftp_data(std::uint16_t block, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet;
    packet.reserve(4 + data.size());
    append_field(packet, static_cast<std::uint16_t>(TftpOpcode::DATA));
    append_field(packet, block);
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

std::uint16_t tftp_field(std::span<const std::uint8_t> packet, std::size_t offset) {
    return static_cast<std::uint16_t>((packet[offset] << 8) | packet[offset + 1]);
}

int tftp_error_code(std::span<const std::uint8_t> packet) {
    // The int result keeps -1 apart from every 16-bit code, 0 to 65535.
    return packet.size() >= 4 ? tftp_field(packet, 2) : -1;
}

std::string tftp_error_message(std::span<const std::uint8_t> packet) {
    if (packet.size() <= 4) return "Unknown error (short packet)";
    const auto text = packet.subspan(4);
    // Without a zero byte the search stops at the packet's end, so all remaining bytes are the
    // message.
    const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
    return replace_invalid_utf8(
        std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(end - text.begin())));
}

std::string hex_prefix(std::span<const std::uint8_t> bytes, std::size_t limit) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    // first() must not be asked for more bytes than the span holds, hence the min.
    for (const std::uint8_t byte : bytes.first(std::min(limit, bytes.size()))) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0F]);
    }
    return text;
}

}  // namespace rts
