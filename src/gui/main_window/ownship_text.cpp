/*
 * Turns the ownship state, a JSON object, and display targets into the strings that the main
 * window shows. Each ownship value is read leniently first and formatted second: an absent or null
 * key counts as zero, while a value of the wrong type becomes the dash text. Target rows are
 * stricter about position, and show the no-position text unless the ownship's latitude, longitude
 * and position are present. The functions keep no changing state, so they can be called in any
 * order.
 */
#include "gui/main_window/ownship_text.hpp"

#include "analysis/geo_position.hpp"
#include "analysis/simulation_state_hub.hpp"
#include "core/model/target.hpp"
#include "core/model/units.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* DEGREE_SIGN = "\u00b0";
constexpr const char* VELOCITY_Z_FPS = "velocity_z_fps";

// The sign moves into the letter: -12.5 with N and S gives "12.50000° S". Zero takes the positive
// letter.
std::string format_hemisphere(double value_deg, char positive, char negative) {
    return fmt::format("{:.5f}{} {}", std::fabs(value_deg), DEGREE_SIGN, value_deg >= 0.0 ? positive : negative);
}

// Absent or null: the default. Anything else that is not a number: empty.
std::optional<double> number_or(const Json& state, const char* key, double fallback) {
    const auto found = state.find(key);
    if (found == state.end() || found->is_null()) return fallback;
    if (!found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Without a usable number the whole value is a dash rather than a made-up zero.
template <typename Format>
std::string text_or_dash(const std::optional<double>& value, Format format) {
    return value ? format(*value) : std::string(NO_VALUE_TEXT);
}

// Length of the horizontal velocity vector: [30, 40] gives 50 ft/s. Absent or null means standing
// still, as in number_or, but an array that is too short or holds other types gives no value.
// Elements after the second are ignored.
std::optional<double> ground_speed_fps(const Json& state) {
    const auto found = state.find(ownship_keys::VELOCITY_XY_FPS);
    if (found == state.end() || found->is_null()) return 0.0;
    if (!found->is_array() || found->size() < 2 || !(*found)[0].is_number() || !(*found)[1].is_number()) {
        return std::nullopt;
    }
    return std::hypot((*found)[0].get<double>(), (*found)[1].get<double>());
}

// Numbers and booleans count as present, because only null and empty containers or strings mean
// that there is no position.
bool is_empty_position(const Json& position) {
    if (position.is_null()) return true;
    if (position.is_array() || position.is_object() || position.is_string()) return position.empty();
    return false;
}

}  // namespace

std::string format_latitude(double latitude_deg) {
    return format_hemisphere(latitude_deg, 'N', 'S');
}

std::string format_longitude(double longitude_deg) {
    return format_hemisphere(longitude_deg, 'E', 'W');
}

// The plus sign is written too, so a climb of 3 reads "+3.0". Small negative values keep their
// sign: -0.04 reads "-0.0".
std::string format_signed_one_decimal(double value) {
    return fmt::format("{:+.1f}", value);
}

// A state that is empty or not an object gives the default OwnshipText. Once there is any key,
// each missing one reads as zero, so a state with only a latitude shows a heading of 0.00°.
OwnshipText ownship_text(const Json& state) {
    OwnshipText text;
    if (!state.is_object() || state.empty()) return text;
    text.latitude = text_or_dash(number_or(state, ownship_keys::LATITUDE, 0.0), format_latitude);
    text.longitude = text_or_dash(number_or(state, ownship_keys::LONGITUDE, 0.0), format_longitude);
    text.altitude = text_or_dash(number_or(state, ownship_keys::ALTITUDE_FT, 0.0),
                                 [](double feet) { return fmt::format("{:.1f} ft", feet); });
    text.heading = text_or_dash(number_or(state, ownship_keys::HEADING_DEG, 0.0),
                                [](double heading) { return fmt::format("{:.2f}{}", heading, DEGREE_SIGN); });
    text.ground_speed =
        text_or_dash(ground_speed_fps(state), [](double fps) { return fmt::format("{:.1f} kn", fps * FPS_TO_KNOTS); });
    text.vertical_speed = text_or_dash(number_or(state, VELOCITY_Z_FPS, 0.0),
                                       [](double fps) { return format_signed_one_decimal(fps) + " ft/s"; });
    return text;
}

// The ownship's own position is only checked for presence; the result comes from its latitude and
// longitude plus the target's offset.
GeoText geo_position_text(const Target& target, const Json& own_latitude, const Json& own_longitude,
                          const Json& own_pos_xy_ft) {
    if (!own_latitude.is_number() || !own_longitude.is_number() || is_empty_position(own_pos_xy_ft)) {
        return {NO_GEO_TEXT, NO_GEO_TEXT};
    }
    // The display target is already placed relative to the ownship: x North, y West.
    const double north_m = target._pos_x_ft * FEET_TO_M;
    // East is the negative of the westward y: a target 1000 ft to the west has y = 1000 and lies
    // at -304.8 m east.
    const double east_m = -target._pos_y_ft * FEET_TO_M;
    const GeoPoint point =
        flat_earth_offset_position(own_latitude.get<double>(), own_longitude.get<double>(), north_m, east_m);
    return {format_latitude(point.latitude_deg), format_longitude(point.longitude_deg)};
}

// Altitude, heading and speeds come from the target alone, so a missing ownship state affects just
// the two position cells.
TargetRowText target_row_text(const Target& target, const Json& ownship_state) {
    // A null that outlives the call, so that field can return a reference for a missing key as
    // well. geo_position_text takes it as no position.
    static const Json missing;
    const auto field = [&ownship_state](const char* key) -> const Json& {
        if (!ownship_state.is_object()) return missing;
        const auto found = ownship_state.find(key);
        return found != ownship_state.end() ? *found : missing;
    };
    const GeoText geo = geo_position_text(target, field(ownship_keys::LATITUDE), field(ownship_keys::LONGITUDE),
                                          field(ownship_keys::POSITION_XY_FT));
    // The values are given by position, so their order has to match the fields of TargetRowText.
    // Speed is converted to knots, while vertical speed stays in ft/s.
    return {
        fmt::format("{}", target.target_id),
        geo.latitude,
        geo.longitude,
        fmt::format("{:.1f}", target.current_altitude_ft.load()),
        fmt::format("{:.2f}", target.current_heading_deg.load()),
        fmt::format("{:.1f}", target.current_velocity_fps * FPS_TO_KNOTS),
        format_signed_one_decimal(target.current_vertical_velocity_fps),
    };
}

}  // namespace rts
