#pragma once

// The packet inspector's RIS tables as text: one row per scenario field and one row per target
// slot, in the three view modes ("simplified" converts to feet, degrees and the names of master
// modes; "raw" shows what the radar sent; "polar" places the slots around the ownship).

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rts {

enum class RisViewMode { SIMPLIFIED, RAW, POLAR };

// The names the view's choice shows, in its order.
constexpr std::array<std::string_view, 3> RIS_VIEW_MODE_NAMES = {"simplified", "raw", "polar"};
constexpr int RIS_MAX_DECIMALS = 6;

std::optional<RisViewMode> ris_view_mode_from_name(std::string_view name);

// A master mode's name with every "_master_mode" removed: "rws" for 4, "invalid_" for 22; absent
// for a number outside the table.
std::optional<std::string> master_mode_short_name(std::int64_t mode);

enum class GeoAxis { LATITUDE, LONGITUDE };

// 33° 30' 0.00" S for -33.5 as a latitude. Seconds are rounded in the text only: 45.999999 gives
// 45° 59' 60.00" N. Throws std::invalid_argument for a value that is not finite.
std::string degrees_minutes_seconds(double value, GeoAxis axis);

// A value as the radar sent it: numbers in their shortest decimal form, texts as they are, the
// elements of an array separated by blanks.
std::string ris_value_as_received(const nlohmann::ordered_json& value);

struct RisTargetRow {
    std::string index;
    std::string flags;
    std::string heading;
    std::string x;
    std::string y;
    std::string z;

    friend bool operator==(const RisTargetRow&, const RisTargetRow&) = default;
};

struct RisTables {
    std::vector<std::pair<std::string, std::string>> scenario;
    std::vector<RisTargetRow> targets;
    // Why filling stopped early; the rows made before stay.
    std::optional<std::string> failure;
};

struct OwnshipPositionFt {
    double x_ft = 0.0;
    double y_ft = 0.0;
};

// The rows of a RIS status document ({"scenario": {...}, "targets": [...]}) with `decimals` (0 to
// 6) decimals where a value is converted. `ownship` is used by the polar mode only.
RisTables build_ris_tables(const nlohmann::ordered_json& document, RisViewMode mode, int decimals,
                           OwnshipPositionFt ownship = {});

// The router's RIS status JSON text; false with the reason when it is no JSON document.
bool decode_ris_status(std::span<const std::uint8_t> payload, nlohmann::ordered_json& document, std::string& error);

}  // namespace rts
