#include "analysis/archive_geo_placer.hpp"

#include "analysis/geo_position.hpp"

namespace rts {

namespace {

// A JSON number as a double, the way arithmetic on it would see it (true counts as 1).
bool numeric_value(const nlohmann::ordered_json& value, double& number) {
    if (value.is_number()) {
        number = value.get<double>();
        return true;
    }
    if (value.is_boolean()) {
        number = value.get<bool>() ? 1.0 : 0.0;
        return true;
    }
    return false;
}

}  // namespace

void ArchiveGeoPlacer::add_ownship(const nlohmann::ordered_json& sample) {
    try {
        _add_ownship(sample);
    } catch (...) {
        // Out of memory at worst. A sample missing here would leave the index and the fixes out of
        // step, so no later state is placed rather than one placed wrongly.
        _times_unusable = true;
    }
}

std::optional<ArchiveGeoRecord> ArchiveGeoPlacer::place(double timestamp, double x_ft, double y_ft, double z_ft) const {
    try {
        return _place(timestamp, x_ft, y_ft, z_ft);
    } catch (...) {
        return std::nullopt;
    }
}

void ArchiveGeoPlacer::_add_ownship(const nlohmann::ordered_json& sample) {
    double timestamp = 0.0;  // a missing one counts as 0.0
    bool timestamp_usable = true;
    OwnshipFix fix;
    if (sample.is_object()) {
        const auto found = sample.find("timestamp");
        if (found != sample.end()) timestamp_usable = numeric_value(*found, timestamp);
        const auto latitude = sample.find("latitude");
        const auto longitude = sample.find("longitude");
        const auto position = sample.find("position_xy_ft");
        fix.usable = latitude != sample.end() && longitude != sample.end() && position != sample.end() &&
                     numeric_value(*latitude, fix.latitude_deg) && numeric_value(*longitude, fix.longitude_deg) &&
                     position->is_array() && position->size() >= 2 && numeric_value((*position)[0], fix.x_ft) &&
                     numeric_value((*position)[1], fix.y_ft);
    } else {
        timestamp_usable = false;
    }
    _fixes.push_back(fix);
    _times.add(timestamp);
    if (!timestamp_usable) _times_unusable = true;
}

std::optional<ArchiveGeoRecord> ArchiveGeoPlacer::_place(double timestamp, double x_ft, double y_ft,
                                                         double z_ft) const {
    if (_times_unusable) return std::nullopt;
    const auto nearest = _times.nearest(timestamp);
    if (!nearest) return std::nullopt;
    const OwnshipFix& ownship = _fixes[*nearest];
    if (!ownship.usable) return std::nullopt;

    const double north_m = (x_ft - ownship.x_ft) * FEET_TO_M;
    const double east_m = -(y_ft - ownship.y_ft) * FEET_TO_M;
    const GeoPoint point = offset_position(ownship.latitude_deg, ownship.longitude_deg, north_m, east_m);
    return ArchiveGeoRecord{timestamp, round_to_7_decimals(point.latitude_deg),
                            round_to_7_decimals(point.longitude_deg), z_ft};
}

}  // namespace rts
