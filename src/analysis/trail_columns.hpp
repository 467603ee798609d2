#pragma once

// Where the trail file's columns (timestamp, source, target_id, x_ft, y_ft, z_ft) are, found by
// name in its header row.

#include <cstddef>
#include <string_view>
#include <vector>

namespace rts {

struct TrailColumns {
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    std::size_t timestamp = NONE;
    std::size_t source = NONE;
    std::size_t target_id = NONE;
    std::size_t x = NONE;
    std::size_t y = NONE;
    std::size_t z = NONE;

    // A header naming a column twice is read as rows keyed by name are: the last one wins.
    explicit TrailColumns(const std::vector<std::string_view>& header);

    // Without the target id nothing can be read; without any of the others positions cannot.
    bool has_target_id() const { return target_id != NONE; }
    bool pairable() const;
    // The fields a row needs for its position to count; 0 when the header is not pairable.
    std::size_t pairing_width() const;
};

}  // namespace rts
