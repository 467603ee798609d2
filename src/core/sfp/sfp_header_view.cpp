/*
 * Renders one datagram as text for display. format_raw_packet parses the header, has
 * format_sfp_header lay the fields out in two columns with a flags line below, and appends a hex
 * dump of the rest. A parse failure travels as an exception to format_raw_packet, which then dumps
 * the whole datagram instead.
 */
#include "core/sfp/sfp_header_view.hpp"

#include "core/sfp/hex_dump.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace rts {

namespace {

constexpr std::size_t FIELD_NAME_WIDTH = 12;
// Widths in fmt are minimums: a longer item is kept whole and shifts what follows.
constexpr std::size_t LEFT_ITEM_WIDTH = 36;

std::string field_item(std::string_view name, std::uint32_t value) {
    return fmt::format("{:<{}}: {}", name, FIELD_NAME_WIDTH, format_header_value(value));
}

std::string format_sender(const UdpEndpoint& sender) {
    return fmt::format("('{}', {})", sender.host, sender.port);
}

std::string format_header_of(std::span<const std::uint8_t> datagram) {
    const auto header = SFPHeader::from_bytes(datagram);
    if (!header) throw std::runtime_error("Packet smaller than SFP header");
    return format_sfp_header(*header);
}

}  // namespace

std::string format_header_value(std::uint32_t value) {
    return fmt::format("{} (0x{:X})", value, value);
}

std::string format_sfp_flag_names(std::uint8_t flags) {
    std::string out;
    for (std::size_t bit = 0; bit < SFP_FLAG_NAMES.size(); ++bit) {
        if (bit != 0) out.push_back(' ');
        if ((flags >> bit) & 1U) {
            out += fmt::format("[{}]", SFP_FLAG_NAMES[bit]);
        } else {
            out += "[ ]";
        }
    }
    return out;
}

std::string format_sfp_header(const SFPHeader& header) {
    std::string out;
    // Taking entries in pairs relies on the table having an even number of fields; with an odd
    // one, i + 1 would run past the end. The dereferenced values are never empty, since the names
    // come from the table that get_field_value searches.
    for (std::size_t i = 0; i < SFP_HEADER_FIELDS.size(); i += 2) {
        const auto& left = SFP_HEADER_FIELDS[i];
        const auto& right = SFP_HEADER_FIELDS[i + 1];
        out += fmt::format("{:<{}} {}\n", field_item(left.name, *header.get_field_value(left.name)), LEFT_ITEM_WIDTH,
                           field_item(right.name, *header.get_field_value(right.name)));
    }
    out += fmt::format("SFP_FLAGS       : {}  {}", format_header_value(header.SFP_FLAGS),
                       format_sfp_flag_names(header.SFP_FLAGS));
    return out;
}

std::string format_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
    try {
        // Arguments may be evaluated in any order, so the subspan can be taken before the header
        // check throws. The std::min keeps its offset within a short datagram: 10 bytes give
        // offset 10 and an empty body.
        return fmt::format("From {}\n\nSFP Header:\n\n{}\n\nBODY (hex):\n{}", format_sender(sender),
                           format_header_of(datagram),
                           format_hex_dump(datagram.subspan(std::min(datagram.size(), SFPHeader::size()))));
    } catch (const std::exception& error) {
        return fmt::format("Failed to format raw packet: {}\n\nRaw dump:\n{}", error.what(), format_hex_dump(datagram));
    }
}

}  // namespace rts
