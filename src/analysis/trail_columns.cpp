/*
 * Maps header names to column indices and tells from them whether positions can be read and how
 * wide a row must be.
 */
#include "analysis/trail_columns.hpp"

#include <algorithm>

namespace rts {

TrailColumns::TrailColumns(const std::vector<std::string_view>& header) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string_view name = header[i];
        if (name == "timestamp") timestamp = i;
        if (name == "source") source = i;
        if (name == "target_id") target_id = i;
        if (name == "x_ft") x = i;
        if (name == "y_ft") y = i;
        if (name == "z_ft") z = i;
    }
}

bool TrailColumns::pairable() const {
    return timestamp != NONE && source != NONE && x != NONE && y != NONE && z != NONE;
}

std::size_t TrailColumns::pairing_width() const {
    // Columns 0, 1, 3, 4 and 5 give 5 + 1 = 6 fields; target_id plays no part.
    return pairable() ? std::max({timestamp, source, x, y, z}) + 1 : 0;
}

}  // namespace rts
