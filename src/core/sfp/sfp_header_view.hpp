#pragma once

// The packet inspector's "Raw" text of one datagram: who sent it, its SFP header field by field
// with the flag bits named, and the bytes behind the header.

#include "core/sfp/sfp_header.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace rts {

// "36 (0x24)": the value in decimal and in upper-case hex.
std::string format_header_value(std::uint32_t value);

// For each bit from 0 to 7 its bracketed name when set, "[ ]" when clear, joined by blanks:
// 0x81 gives "[ACQ_REQ] [ ] [ ] [ ] [ ] [ ] [ ] [ERROR]".
std::string format_sfp_flag_names(std::uint8_t flags);

// The 22 fields two a line ("SFP_MARKER  : 0 (0x0)" padded to 36, a blank, the next field), then
// the flags line "SFP_FLAGS       : 129 (0x81)  [ACQ_REQ] [ ] ...".
std::string format_sfp_header(const SFPHeader& header);

// The whole "Raw" text: "From ('ip', port)", the header and "BODY (hex):" with the hex dump of the
// bytes after the header. A datagram too short for a header gives "Failed to format raw packet:
// Packet smaller than SFP header" and the hex dump of all its bytes instead.
std::string format_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender);

}  // namespace rts
