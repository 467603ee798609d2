#pragma once

// The leader in front of the pixels of an image payload (flows 'M' and 'S'). Only `DX`, `DY`,
// `STRIDE` and `BPP` carry meaning for the tool; every other field is kept so that a leader reads
// and writes back unchanged.

#include "core/sfp/sfp_data_tag.hpp"
#include "utils/byte_io.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rts {

struct HeaderData {
    static constexpr std::string_view type_name = "HeaderData";
    static constexpr std::size_t size() { return 48; }

    std::uint8_t TYPE = 0;
    std::uint8_t SUBTYPE = 0;
    std::uint8_t LOGCOLORS = 0;
    std::uint8_t IMG_RESERVED = 0;
    std::array<std::uint32_t, 2> PRODINFO = {};
    std::array<std::uint16_t, 2> TOD = {};
    std::uint32_t RESERVED = 0;
    std::uint32_t FCOUNTER = 0;
    std::uint32_t TIMETAG = 0;
    std::uint16_t NOMINALFRATE = 0;
    std::uint16_t FRAMETAG = 0;
    std::uint16_t OX = 0;
    std::uint16_t OY = 0;
    std::uint16_t DX = 0;      // image width in pixels
    std::uint16_t DY = 0;      // image height in rows
    std::uint16_t STRIDE = 0;  // pixels per row in memory, at least DX
    std::uint8_t BPP = 0;      // bytes per pixel, 1 or 2
    std::uint8_t COMP = 0;
    std::uint16_t SPARE = 0;
    std::uint8_t PALTYPE = 0;
    std::uint8_t GAP = 0;

    static ReadResult<HeaderData> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static HeaderData read(ByteReader& reader);
    void write(ByteWriter& writer) const;

    friend bool operator==(const HeaderData&, const HeaderData&) = default;
};

struct GeoData {
    static constexpr std::string_view type_name = "GeoData";
    static constexpr std::size_t size() { return 76; }

    std::uint32_t INVMASK = 0;
    float ORIENTATION = 0.0F;
    float LATITUDE = 0.0F;
    float LONGITUDE = 0.0F;
    std::uint16_t REF_X = 0;
    std::uint16_t REF_Y = 0;
    float SCALE_X = 0.0F;
    float SCALE_Y = 0.0F;
    float POI_ORIENTATION = 0.0F;
    float POI_LATITUDE = 0.0F;
    float POI_LONGITUDE = 0.0F;
    float POI_ALTITUDE = 0.0F;
    std::uint16_t POI_X = 0;
    std::uint16_t POI_Y = 0;
    std::array<std::uint32_t, 7> SPARE = {};

    static ReadResult<GeoData> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static GeoData read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

struct ImageLeaderData {
    static constexpr std::string_view type_name = "ImageLeaderData";
    // The pixels start right after the leader, i.e. at this offset of the payload.
    static constexpr std::size_t size() { return 1316; }
    static constexpr std::size_t get_reserved_data_size() { return 128; }
    static constexpr std::size_t get_colour_map_size() { return 1024; }

    DataTag HEADER_TAG;
    HeaderData HEADER_DATA;
    DataTag GEO_TAG;
    GeoData GEO_DATA;
    DataTag RESERVED_TAG;
    std::array<std::uint8_t, 128> RESERVED_DATA = {};
    DataTag CM_TAG;
    std::array<std::uint32_t, 256> COLOUR_MAP = {};
    DataTag PIXEL_TAG;

    static ReadResult<ImageLeaderData> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static ImageLeaderData read(ByteReader& reader);
    void write(ByteWriter& writer) const;
};

static_assert(sizeof(ImageLeaderData::RESERVED_DATA) == ImageLeaderData::get_reserved_data_size());
static_assert(sizeof(ImageLeaderData::COLOUR_MAP) == ImageLeaderData::get_colour_map_size());

}  // namespace rts
