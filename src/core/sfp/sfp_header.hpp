#pragma once

// The 32-byte header that starts every SFP datagram.

#include "utils/byte_io.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rts {

// Bits of `SFP_FLAGS`, bit 0 the least significant.
constexpr std::uint8_t SFP_FLAG_ACQ_REQ = 1U << 0;
constexpr std::uint8_t SFP_FLAG_RESENT = 1U << 1;
constexpr std::uint8_t SFP_FLAG_TRAILER_ACK = 1U << 2;
constexpr std::uint8_t SFP_FLAG_RESV3 = 1U << 3;
constexpr std::uint8_t SFP_FLAG_RESV4 = 1U << 4;
constexpr std::uint8_t SFP_FLAG_RESV5 = 1U << 5;
constexpr std::uint8_t SFP_FLAG_RESV6 = 1U << 6;
constexpr std::uint8_t SFP_FLAG_ERROR = 1U << 7;
// Display names of the flag bits, bit 0 first.
constexpr std::array<std::string_view, 8> SFP_FLAG_NAMES = {"ACQ_REQ", "RESENT", "TRAILER_ACK", "RESV3",
                                                            "RESV4",   "RESV5",  "RESV6",       "ERROR"};

// Flow ids (`SFP_FLOW`): ASCII letters. 'R' carries commands and SYNC requests to the radar, and RIS
// status and SYNC replies back; 'r' is handled like 'R'.
constexpr std::uint8_t SFP_FLOW_RIS = 'R';
constexpr std::uint8_t SFP_FLOW_RIS_ALT = 'r';
constexpr std::uint8_t SFP_FLOW_MFD = 'M';
constexpr std::uint8_t SFP_FLOW_SAR = 'S';
constexpr std::uint8_t SFP_FLOW_BIN = 'B';
constexpr std::uint8_t SFP_FLOW_JSON = 'J';

// `SFP_DIRECTION` of what the tool sends: requests '>' (62), acknowledgements '<' (60).
constexpr std::uint8_t SFP_DIRECTION_REQUEST = '>';
constexpr std::uint8_t SFP_DIRECTION_ACK = '<';
// `SFP_MARKER` of SYNC requests; command packets carry 0.
constexpr std::uint8_t SFP_MARKER_SYNC = '>';

struct SFPHeader {
    static constexpr std::string_view type_name = "SFPHeader";
    static constexpr std::size_t size() { return 32; }

    std::uint8_t SFP_MARKER = 0;
    std::uint8_t SFP_DIRECTION = 0;
    std::uint8_t SFP_PROT_VER = 0;
    std::uint8_t SFP_PT_SPARE = 0;
    std::uint8_t SFP_TAG = 0;
    std::uint8_t SFP_SRC = 0;
    std::uint8_t SFP_FLOW = 0;
    std::uint8_t SFP_TID = 0;
    std::uint8_t SFP_FLAGS = 0;
    std::uint8_t SFP_WIN = 0;
    std::uint8_t SFP_ERR = 0;
    std::uint8_t SFP_ERR_INFO = 0;
    std::uint16_t SFP_TOTFRGAS = 0;
    std::uint16_t SFP_FRAG = 0;
    std::uint8_t SFP_RECTYPE = 0;
    std::uint8_t SFP_RECSPARE = 0;
    std::uint8_t SFP_PLDAP = 0;
    std::uint8_t SFP_PLEXT = 0;
    std::uint16_t SFP_RECCOUNTER = 0;
    std::uint16_t SFP_PLSIZE = 0;
    std::uint32_t SFP_TOTSIZE = 0;
    std::uint32_t SFP_PLOFFSET = 0;

    // Byte offset of the named field, -1 for a name that is not a header field.
    static int get_field_offset(std::string_view name);
    // Value of the named field, absent for a name that is not a header field.
    std::optional<std::uint32_t> get_field_value(std::string_view name) const;

    static ReadResult<SFPHeader> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static SFPHeader read(ByteReader& reader);
    void write(ByteWriter& writer) const;

    friend bool operator==(const SFPHeader&, const SFPHeader&) = default;
};

// The header of a payload sent in one datagram: direction '>', fragment 0 of 1 at offset 0, both
// sizes equal to the payload length; every other field 0 (the caller sets `SFP_MARKER` for SYNC).
SFPHeader make_single_fragment_header(std::uint8_t flow, std::uint8_t tid, std::uint16_t payload_size);

struct SfpHeaderField {
    std::string_view name;
    std::size_t offset;
    std::size_t width;
};

// The 22 header fields in layout order.
constexpr std::array<SfpHeaderField, 22> SFP_HEADER_FIELDS = {{
    {"SFP_MARKER", 0, 1},    {"SFP_DIRECTION", 1, 1}, {"SFP_PROT_VER", 2, 1},    {"SFP_PT_SPARE", 3, 1},
    {"SFP_TAG", 4, 1},       {"SFP_SRC", 5, 1},       {"SFP_FLOW", 6, 1},        {"SFP_TID", 7, 1},
    {"SFP_FLAGS", 8, 1},     {"SFP_WIN", 9, 1},       {"SFP_ERR", 10, 1},        {"SFP_ERR_INFO", 11, 1},
    {"SFP_TOTFRGAS", 12, 2}, {"SFP_FRAG", 14, 2},     {"SFP_RECTYPE", 16, 1},    {"SFP_RECSPARE", 17, 1},
    {"SFP_PLDAP", 18, 1},    {"SFP_PLEXT", 19, 1},    {"SFP_RECCOUNTER", 20, 2}, {"SFP_PLSIZE", 22, 2},
    {"SFP_TOTSIZE", 24, 4},  {"SFP_PLOFFSET", 28, 4},
}};

}  // namespace rts
