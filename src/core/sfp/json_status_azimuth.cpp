/*
 * Finds one azimuth member in a parsed JSON document, reads it as a number or numeric text, and
 * returns it in degrees. A missing member gives an empty result, while one that is present but
 * unusable throws.
 */
#include "core/sfp/json_status_azimuth.hpp"

#include "core/model/units.hpp"
#include "utils/json_text.hpp"
#include "utils/printable_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace rts {

namespace {

// A full turn is about 6.28 radians, so a larger magnitude than this lies outside one turn in
// radians.
constexpr double DEGREE_VALUE_LIMIT = 7.0;

const nlohmann::ordered_json* find_azimuth_member(const nlohmann::ordered_json& object) {
    if (!object.is_object()) return nullptr;
    for (const char* key : {"ant_nav_az", "antenna_azimuth"}) {
        if (const auto found = object.find(key); found != object.end()) return &*found;
    }
    return nullptr;
}

double as_real(const nlohmann::ordered_json& value) {
    double real = NAN;
    if (value.is_number()) {
        real = value.get<double>();
    } else if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const char* first = text.data();
        const char* last = text.data() + text.size();
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
        // from_chars accepts a leading minus but no plus.
        if (first < last && *first == '+') ++first;
        const auto [end, error] = std::from_chars(first, last, real);
        if (error != std::errc() || end != last)
            throw std::invalid_argument("could not convert string to float: " +
                                        printable_text(text, MAX_ECHOED_JSON_CHARS));
    } else {
        throw std::invalid_argument("azimuth is not a number: " + json_excerpt(value));
    }
    // from_chars also reads texts such as "inf" and "nan", which are refused here.
    if (!std::isfinite(real)) throw std::invalid_argument("azimuth is not finite");
    return real;
}

}  // namespace

std::optional<double> antenna_azimuth_deg_from_json(const nlohmann::ordered_json& document) {
    const nlohmann::ordered_json* member = find_azimuth_member(document);
    if (member == nullptr && document.is_object()) {
        if (const auto scenario = document.find("scenario"); scenario != document.end()) {
            member = find_azimuth_member(*scenario);
        }
    }
    if (member == nullptr) return std::nullopt;
    double value = as_real(*member);
    // A value of 90 becomes 1.5708 and returns as 90; a value of 1.5 is left alone and returns as
    // about 85.9.
    if (std::abs(value) > DEGREE_VALUE_LIMIT) value = radians(value);
    return degrees(value);
}

}  // namespace rts
