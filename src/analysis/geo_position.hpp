#pragma once

// Geographic position of a point given as an offset in metres from a known point: the direct
// geodesic problem on WGS84, with a flat-earth formula when the geodesic solution is not usable.

namespace rts {

inline constexpr double WGS84_A_M = 6378137.0;
inline constexpr double WGS84_F = 1.0 / 298.257223563;
inline constexpr double FEET_TO_M = 0.3048;

struct GeoPoint {
    double latitude_deg;
    double longitude_deg;
};

// Flat earth on a sphere of radius WGS84_A_M: north and east offsets turned into degrees at the
// start point's latitude.
GeoPoint flat_earth_offset_position(double latitude_deg, double longitude_deg, double north_m, double east_m);

// The point `north_m` north and `east_m` east of the start point: distance and azimuth (clockwise
// from North) of the offset, solved as the direct geodesic problem on WGS84; the flat-earth formula
// when that gives no finite answer.
GeoPoint offset_position(double latitude_deg, double longitude_deg, double north_m, double east_m);

struct NorthEastOffset {
    double north_m;
    double east_m;
};

// Where the second point lies from the first, as north and east metres along the geodesic: the
// inverse problem on WGS84 (distance d and forward azimuth a, north = d cos a, east = d sin a). A
// flat-earth approximation on a sphere of radius WGS84_A_M when the geodesic gives no finite answer.
NorthEastOffset offset_between(double from_latitude_deg, double from_longitude_deg, double to_latitude_deg,
                               double to_longitude_deg);

// `value` rounded to 7 decimal places the way a decimal reader would: from its exact binary value,
// not from value * 1e7, which can be off by one in the last place.
double round_to_7_decimals(double value);

}  // namespace rts
