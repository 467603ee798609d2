#pragma once

// Texts of the simulation panel's ownship read-out and targets table, as plain functions so that
// they can be checked without widgets. Every input comes from other threads' records (the hub's
// ownship mapping, display targets); nothing here throws on odd values.

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace rts {

class Target;

// Shown for a value the ownship state does not hold in a usable form, and for an empty state.
inline constexpr const char* NO_VALUE_TEXT = "-";
// Shown in place of a target's latitude and longitude when the ownship's position is unknown.
inline constexpr const char* NO_GEO_TEXT = "N/A";

// Absolute value with 5 decimals, "°", a blank and the hemisphere letter: N/E for 0 or more.
std::string format_latitude(double latitude_deg);
std::string format_longitude(double longitude_deg);

// One decimal with an explicit sign ("+0.0", "-12.5").
std::string format_signed_one_decimal(double value);

struct OwnshipText {
    std::string latitude = NO_VALUE_TEXT;
    std::string longitude = NO_VALUE_TEXT;
    std::string altitude = NO_VALUE_TEXT;
    std::string heading = NO_VALUE_TEXT;
    std::string ground_speed = NO_VALUE_TEXT;
    std::string vertical_speed = NO_VALUE_TEXT;
};

// The six read-out values of an ownship state (the hub's ownship keys plus `velocity_z_fps`). An
// empty or non-object state gives dashes everywhere; an absent or null key counts as 0.0; a key
// holding something that is not a number gives a dash for its value alone.
OwnshipText ownship_text(const nlohmann::ordered_json& state);

struct GeoText {
    std::string latitude;
    std::string longitude;
};

// Latitude and longitude texts of a display target (position already relative to the ownship,
// x North, y West, feet), by the flat-earth formula around the ownship. "N/A" for both when the
// ownship's latitude or longitude is missing or not a number, or its position is missing or empty.
GeoText geo_position_text(const Target& target, const nlohmann::ordered_json& own_latitude,
                          const nlohmann::ordered_json& own_longitude, const nlohmann::ordered_json& own_pos_xy_ft);

inline constexpr std::size_t TARGET_ROW_COLUMNS = 7;
using TargetRowText = std::array<std::string, TARGET_ROW_COLUMNS>;

// The targets table's cells for one display target: id, latitude, longitude, altitude, heading,
// ground speed in knots, signed vertical speed. The ownship state is the hub's ownship record.
TargetRowText target_row_text(const Target& target, const nlohmann::ordered_json& ownship_state);

}  // namespace rts
