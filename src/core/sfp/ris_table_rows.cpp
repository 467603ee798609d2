/*
 * Turns a decoded RIS status document into the text cells of the scenario and target tables.
 * build_ris_tables walks the scenario object, then the target array, and hands each value or slot
 * to the formatter of the chosen view mode. The formatters read numbers through number_of and
 * member, which throw on a wrong type or an absent field. Where a converted view fails, it falls
 * back to the received values; a failure that remains ends the filling and is stored next to the
 * rows already made. Nothing is kept between calls.
 */
#include "core/sfp/ris_table_rows.hpp"

#include "core/model/units.hpp"
#include "core/sfp/ris_real_target.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "utils/json_text.hpp"
#include "utils/number_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;
constexpr std::string_view MASTER_MODE_SUFFIX = "_master_mode";

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The value as a real; throws for anything that is not a number, as a conversion that fails.
double number_of(const Json& value) {
    // Texts, booleans and null are refused here, so a caller's catch block decides what is shown
    // in place of a converted number.
    if (!value.is_number()) throw std::invalid_argument("not a number: " + json_excerpt(value, 40));
    return value.get<double>();
}

// The inner braces take the precision from the second argument: 1.5 with 3 decimals gives 1.500.
std::string fixed(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals);
}

// The brackets and commas belong to the outer list alone. Elements go through
// ris_value_as_received, which joins an inner array with blanks, so [[1,2],3] becomes [1 2, 3].
std::string list_in_brackets(const Json& array) {
    std::string out = "[";
    bool first = true;
    for (const auto& element : array) {
        if (!first) out += ", ";
        first = false;
        out += ris_value_as_received(element);
    }
    return out + "]";
}

// Chooses the conversion by field name. Angles come in radians: a true_heading of 1.5 with two
// decimals reads 85.94°. A value that cannot be converted throws, is caught and is shown as
// received, so one odd field does not stop the table. An array under a converted name such as vx
// takes that way too and gets no brackets.
std::string simplified_scenario_value(const std::string& name, const Json& value, int d) {
    try {
        if (is_one_of(name, {"platform_azimuth", "true_heading", "ant_nav_az", "ant_nav_el"})) {
            return fixed(number_of(value) * DEGREES_PER_RADIAN, d) + "°";
        }
        if (is_one_of(name, {"vx", "vy", "vz"})) return fixed(number_of(value) * M_TO_FT, d) + " ft/s";
        if (name == "baro_altitude") return fixed(number_of(value) * M_TO_FT, d) + " ft";
        if (name == "latitude") return degrees_minutes_seconds(number_of(value), GeoAxis::LATITUDE);
        if (name == "longitude") return degrees_minutes_seconds(number_of(value), GeoAxis::LONGITUDE);
        // The integer test also holds for unsigned numbers. One of 2^63 or more turns negative in
        // the conversion and finds no name, so it is shown as a plain number, like any mode
        // outside the table.
        if (name == "mode" && value.is_number_integer()) {
            if (const auto short_name = master_mode_short_name(value.get<std::int64_t>())) {
                return fmt::format("{} ({})", ris_value_as_received(value), *short_name);
            }
        }
        if (value.is_array()) return list_in_brackets(value);
    } catch (const std::exception&) {
        // Shown as received below.
    }
    return ris_value_as_received(value);
}

std::string flags_text(const Json& flags) {
    // Unsigned is tested first because the integer test below accepts unsigned numbers as well,
    // and reading those as signed would turn the upper half of the range negative.
    if (flags.is_number_unsigned()) return fmt::format("0x{:X}", flags.get<std::uint64_t>());
    if (flags.is_number_integer()) {
        const auto value = flags.get<std::int64_t>();
        // The sign stands after the prefix: -1 gives 0x-1. Converting to unsigned before negating
        // keeps the lowest 64-bit value defined, which a signed negation would overflow.
        return value < 0 ? fmt::format("0x-{:X}", -static_cast<std::uint64_t>(value)) : fmt::format("0x{:X}", value);
    }
    throw std::invalid_argument("flags are not a whole number: " + json_excerpt(flags, 40));
}

// The reference points into the slot and lives as long as the document does. An absent field
// throws instead of yielding a default, so it cannot pass for a zero coordinate.
const Json& member(const Json& object, const char* name) {
    if (!object.is_object()) throw std::invalid_argument("a target slot is not an object");
    const auto found = object.find(name);
    if (found == object.end()) throw std::invalid_argument(fmt::format("a target slot has no '{}'", name));
    return *found;
}

// Decimals are fixed here, six for the heading and three for positions, whatever the caller asked
// for. It is also the fallback of the two converted views; when it throws itself, the error
// reaches build_ris_tables and ends the filling.
void fill_raw(RisTargetRow& row, const Json& slot) {
    row.heading = fixed(number_of(member(slot, "heading")), 6);
    row.x = fixed(number_of(member(slot, "x")), 3);
    row.y = fixed(number_of(member(slot, "y")), 3);
    row.z = fixed(number_of(member(slot, "z")), 3);
}

void fill_simplified(RisTargetRow& row, const Json& slot, int d) {
    try {
        row.heading = fixed(number_of(member(slot, "heading")) * DEGREES_PER_RADIAN, d) + "°";
        row.x = fixed(number_of(member(slot, "x")) * M_TO_FT, d) + " ft";
        row.y = fixed(number_of(member(slot, "y")) * M_TO_FT, d) + " ft";
        row.z = fixed(number_of(member(slot, "z")) * M_TO_FT, d) + " ft";
    } catch (const std::exception&) {
        // Rewrites all four cells, so a slot whose y fails after heading and x were converted does
        // not end up with mixed units.
        fill_raw(row, slot);
    }
}

// Maps an angle to -180 inclusive up to 180 exclusive: 180 becomes -180, and -190 becomes 170.
// std::fmod keeps the sign of its first argument, hence the correction for negative remainders.
double azimuth_in_half_open_circle(double degrees) {
    double wrapped = std::fmod(degrees + 180.0, 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    return wrapped - 180.0;
}

void fill_polar(RisTargetRow& row, const Json& slot, int d, OwnshipPositionFt ownship) {
    try {
        // The axes cross over: the slot's y is measured against the ownship's x and the slot's x
        // against its y. With atan2(a, b), azimuth 0 lies along the slot's positive x and grows
        // towards its positive y. For an ownship at 0, 0 and a equal to b at one nautical mile
        // each, the cells read 1.41 NM and 45.00° with two decimals.
        const double a = number_of(member(slot, "y")) * M_TO_FT - ownship.x_ft;
        const double b = number_of(member(slot, "x")) * M_TO_FT - ownship.y_ft;
        row.x = fixed(std::hypot(a, b) / NM_TO_FT, d) + " NM";
        row.y = fixed(azimuth_in_half_open_circle(std::atan2(a, b) * DEGREES_PER_RADIAN), d) + "°";
        // The heading stays in the received unit, and the height below is converted but not taken
        // relative to the ownship.
        row.heading = fixed(number_of(member(slot, "heading")), 6);
        row.z = fixed(number_of(member(slot, "z")) * M_TO_FT, d) + " ft";
    } catch (const std::exception&) {
        fill_raw(row, slot);
    }
}

}  // namespace

std::optional<RisViewMode> ris_view_mode_from_name(std::string_view name) {
    for (std::size_t i = 0; i < RIS_VIEW_MODE_NAMES.size(); ++i) {
        // The position in the name list is cast to the enum, so both must keep the same order:
        // "polar" at index 2 is POLAR. The match is exact, case included.
        if (RIS_VIEW_MODE_NAMES[i] == name) return static_cast<RisViewMode>(i);
    }
    return std::nullopt;
}

std::optional<std::string> master_mode_short_name(std::int64_t mode) {
    // Both ends are checked before the number becomes an index, since a negative mode cast to an
    // unsigned size would be huge.
    if (mode < 0 || mode >= static_cast<std::int64_t>(MASTER_MODE_NAMES.size())) return std::nullopt;
    std::string name(MASTER_MODE_NAMES[static_cast<std::size_t>(mode)]);
    // The search starts from the front again after each removal, so a suffix formed by joining the
    // remaining parts is removed too. Each pass shortens the name, so the loop ends.
    for (auto at = name.find(MASTER_MODE_SUFFIX); at != std::string::npos; at = name.find(MASTER_MODE_SUFFIX)) {
        name.erase(at, MASTER_MODE_SUFFIX.size());
    }
    return name;
}

std::string degrees_minutes_seconds(double value, GeoAxis axis) {
    if (!std::isfinite(value)) throw std::invalid_argument("no position: " + format_real(value));
    // The sign is carried by the letter alone, so the parts are computed from the absolute value:
    // a latitude of -0.25 gives 0° 15' 0.00" S. Zero counts as N or E.
    const double a = std::fabs(value);
    const double degrees = std::trunc(a);
    const double m = (a - degrees) * 60.0;
    const double minutes = std::trunc(m);
    const double seconds = (m - minutes) * 60.0;
    const char* direction = axis == GeoAxis::LATITUDE ? (value >= 0.0 ? "N" : "S") : (value >= 0.0 ? "E" : "W");
    return fmt::format("{:.0f}° {:.0f}' {:.2f}\" {}", degrees, minutes, seconds, direction);
}

std::string ris_value_as_received(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return format_real(value.get<double>());
        case Json::value_t::array: {
            std::string out;
            for (const auto& element : value) {
                // The blank depends on the text so far, not on the element's position, so leading
                // empty texts add no blanks.
                if (!out.empty()) out.push_back(' ');
                out += ris_value_as_received(element);
            }
            return out;
        }
        default:
            // Booleans, null and objects are shown as JSON text.
            return dump_compact(value);
    }
}

RisTables build_ris_tables(const Json& document, RisViewMode mode, int decimals, OwnshipPositionFt ownship) {
    // Values outside the range are pulled to its nearer end, so 9 decimals become 6 and -1 becomes
    // 0.
    const int d = std::clamp(decimals, 0, RIS_MAX_DECIMALS);
    RisTables tables;
    try {
        if (!document.is_object()) throw std::invalid_argument("the RIS status is not a JSON object");
        if (const auto scenario = document.find("scenario"); scenario != document.end()) {
            if (!scenario->is_object()) throw std::invalid_argument("'scenario' is not an object");
            for (const auto& [name, value] : scenario->items()) {
                tables.scenario.emplace_back(name, mode == RisViewMode::SIMPLIFIED
                                                       ? simplified_scenario_value(name, value, d)
                                                       : ris_value_as_received(value));
            }
        }
        const auto targets = document.find("targets");
        // A document without targets is not a failure: the scenario rows are returned with an
        // empty target list. An absent scenario is skipped in the same way.
        if (targets == document.end()) return tables;
        if (!targets->is_array()) throw std::invalid_argument("'targets' is not an array");
        std::size_t index = 0;
        for (const auto& slot : *targets) {
            RisTargetRow row;
            row.index = std::to_string(index++);
            // Read before the view's cells and without a fallback, so bad flags end the filling in
            // all three modes.
            row.flags = flags_text(member(slot, "flags"));
            switch (mode) {
                case RisViewMode::SIMPLIFIED:
                    fill_simplified(row, slot, d);
                    break;
                case RisViewMode::POLAR:
                    fill_polar(row, slot, d, ownship);
                    break;
                case RisViewMode::RAW:
                    fill_raw(row, slot);
                    break;
            }
            // A row is added once all its cells are filled, so a slot that throws leaves no
            // half-filled row behind.
            tables.targets.push_back(std::move(row));
        }
    } catch (const std::exception& error) {
        tables.failure = error.what();
    }
    return tables;
}

bool decode_ris_status(std::span<const std::uint8_t> payload, Json& document, std::string& error) {
    // Views the payload in place without copying; the length comes from the span, so the bytes
    // need no terminating zero.
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    return parse_json_document(text, document, error);
}

}  // namespace rts
