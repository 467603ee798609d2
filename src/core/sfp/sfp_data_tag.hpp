#pragma once

// The 8-byte tag that heads every block inside an SFP payload.

#include "utils/byte_io.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rts {

using DataTagId = std::array<std::uint8_t, 2>;

constexpr DataTagId TAG_ID_COMMAND_SCRIPT = {'C', 'S'};
constexpr DataTagId TAG_ID_SYNC = {'S', 'Y'};

struct DataTag {
    static constexpr std::string_view type_name = "DataTag";
    static constexpr std::size_t size() { return 8; }

    DataTagId ID = {0, 0};
    std::uint8_t VALID = 0;
    std::uint8_t VERSION = 0;
    std::uint32_t SIZE = 0;

    // A valid tag of version 1, as the tool builds them.
    static DataTag make(DataTagId id, std::uint32_t data_size);
    bool has_id(DataTagId id) const { return ID == id; }

    static ReadResult<DataTag> from_bytes(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> to_bytes() const;
    static DataTag read(ByteReader& reader);
    void write(ByteWriter& writer) const;

    friend bool operator==(const DataTag&, const DataTag&) = default;
};

}  // namespace rts
