/*
 * Turns an ownship's latitude and longitude into scenario feet and builds its JSON record.
 * OriginPlacement::of reads the origin leniently, so a bad member becomes an absent value rather
 * than an error. position_xy_ft then moves the origin's position by the geodesic offset, and
 * to_json calls it for the record.
 */
#include "analysis/ownship_sample.hpp"

#include "analysis/geo_position.hpp"
#include "core/model/units.hpp"

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

std::optional<double> number_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

}  // namespace

OriginPlacement OriginPlacement::of(const Json& origin) {
    OriginPlacement placement;
    placement.latitude = number_member(origin, "latitude");
    placement.longitude = number_member(origin, "longitude");
    if (!origin.is_object()) return placement;
    const auto found = origin.find("position_xy_ft");
    // The size is checked before the elements are read, and both must be numbers, so x and y are
    // taken together or not at all.
    if (found != origin.end() && found->is_array() && found->size() >= 2 && (*found)[0].is_number() &&
        (*found)[1].is_number()) {
        placement.x_ft = (*found)[0].get<double>();
        placement.y_ft = (*found)[1].get<double>();
    }
    return placement;
}

std::array<double, 2> OwnshipSample::position_xy_ft() const {
    std::array<double, 2> position{origin.x_ft, origin.y_ft};
    // One coordinate alone cannot place the ownship, so without both the origin's own position is
    // returned unchanged.
    if (origin.latitude && origin.longitude) {
        const NorthEastOffset offset = offset_between(*origin.latitude, *origin.longitude, latitude, longitude);
        position[0] += offset.north_m * M_TO_FT;
        // The scenario frame's y grows toward West.
        position[1] -= offset.east_m * M_TO_FT;
    }
    return position;
}

Json OwnshipSample::to_json() const {
    // The geodesic is solved anew on each call, as nothing is kept in the sample.
    const auto [x_ft, y_ft] = position_xy_ft();
    Json state = Json::object();
    // An ordered JSON object stores its members in a vector, so room for all seven avoids
    // regrowing it. The members appear in the order they are assigned below.
    state.get_ref<Json::object_t&>().reserve(7);
    state["timestamp"] = timestamp;
    state["position_xy_ft"] = Json::array({x_ft, y_ft});
    state["altitude_ft"] = altitude_ft;
    state["velocity_xy_fps"] = Json::array({velocity_x_fps, velocity_y_fps});
    state["heading_deg"] = heading_deg;
    state["latitude"] = latitude;
    state["longitude"] = longitude;
    return state;
}

}  // namespace rts
