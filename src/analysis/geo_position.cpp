#include "analysis/geo_position.hpp"

#include <fmt/format.h>
#include <geodesic.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace rts {

namespace {

const geod_geodesic& wgs84() {
    static const geod_geodesic geodesic = [] {
        geod_geodesic g{};
        geod_init(&g, WGS84_A_M, WGS84_F);
        return g;
    }();
    return geodesic;
}

}  // namespace

GeoPoint flat_earth_offset_position(double latitude_deg, double longitude_deg, double north_m, double east_m) {
    constexpr double RAD_TO_DEG = 180.0 / std::numbers::pi;
    const double latitude_rad = latitude_deg * std::numbers::pi / 180.0;
    return {latitude_deg + north_m / WGS84_A_M * RAD_TO_DEG,
            longitude_deg + east_m / (WGS84_A_M * std::cos(latitude_rad)) * RAD_TO_DEG};
}

GeoPoint offset_position(double latitude_deg, double longitude_deg, double north_m, double east_m) {
    const double distance_m = std::sqrt(east_m * east_m + north_m * north_m);
    const double azimuth_deg = std::atan2(east_m, north_m) * 180.0 / std::numbers::pi;
    double latitude = NAN;
    double longitude = NAN;
    double final_azimuth = NAN;
    geod_direct(&wgs84(), latitude_deg, longitude_deg, azimuth_deg, distance_m, &latitude, &longitude, &final_azimuth);
    if (std::isfinite(latitude) && std::isfinite(longitude)) return {latitude, longitude};
    return flat_earth_offset_position(latitude_deg, longitude_deg, north_m, east_m);
}

NorthEastOffset offset_between(double from_latitude_deg, double from_longitude_deg, double to_latitude_deg,
                               double to_longitude_deg) {
    constexpr double DEG_TO_RAD = std::numbers::pi / 180.0;
    double distance_m = NAN;
    double azimuth_deg = NAN;
    double final_azimuth = NAN;
    geod_inverse(&wgs84(), from_latitude_deg, from_longitude_deg, to_latitude_deg, to_longitude_deg, &distance_m,
                 &azimuth_deg, &final_azimuth);
    if (std::isfinite(distance_m) && std::isfinite(azimuth_deg)) {
        return {distance_m * std::cos(azimuth_deg * DEG_TO_RAD), distance_m * std::sin(azimuth_deg * DEG_TO_RAD)};
    }
    return {
        WGS84_A_M * (to_latitude_deg - from_latitude_deg) * DEG_TO_RAD,
        WGS84_A_M * (to_longitude_deg - from_longitude_deg) * DEG_TO_RAD * std::cos(from_latitude_deg * DEG_TO_RAD)};
}

// Every real state of a run is rounded twice, so the usual case is worked out in arithmetic: the
// nearest whole number of 1e-7 steps, divided by 1e7, is the double nearest to that decimal (the
// division rounds correctly), which is what reading back its text gives. Only a product within a
// hair of a tie, where its own rounding could decide the side, goes through the text.
double round_to_7_decimals(double value) {
    if (!std::isfinite(value)) return value;
    const double scaled = value * 1e7;
    // Below 1e12 the product is within 1e-4 of value × 10^7.
    if (std::abs(scaled) < 1e12) {
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::abs(fraction - 0.5) > 1e-3) {
            const double nearest = fraction < 0.5 ? whole : whole + 1.0;
            // A value that rounds to zero keeps its sign, as its text does ("-0.0000000").
            if (nearest == 0.0) return std::copysign(0.0, value);
            return nearest / 1e7;
        }
    }
    const std::string text = fmt::format("{:.7f}", value);
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

}  // namespace rts
