#include "core/sfp/ris_ownship.hpp"

#include "analysis/geo_position.hpp"
#include "core/model/units.hpp"
#include "core/sfp/ris_real_target.hpp"

#include <array>
#include <optional>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

std::optional<double> number_member(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::array<double, 2> origin_position_ft(const Json& origin) {
    if (!origin.is_object()) return {0.0, 0.0};
    const auto found = origin.find("position_xy_ft");
    if (found == origin.end() || !found->is_array() || found->size() < 2 || !(*found)[0].is_number() ||
        !(*found)[1].is_number()) {
        return {0.0, 0.0};
    }
    return {(*found)[0].get<double>(), (*found)[1].get<double>()};
}

}  // namespace

Json ownship_state_from_ris(const RisScenario& scenario, const Json& origin, double reception_time_s) {
    auto [x_ft, y_ft] = origin_position_ft(origin);
    const auto origin_latitude = number_member(origin, "latitude");
    const auto origin_longitude = number_member(origin, "longitude");
    const double latitude = static_cast<double>(scenario.latitude);
    const double longitude = static_cast<double>(scenario.longitude);
    if (origin_latitude && origin_longitude) {
        const NorthEastOffset offset = offset_between(*origin_latitude, *origin_longitude, latitude, longitude);
        x_ft += offset.north_m * M_TO_FT;
        // The scenario frame's y grows toward West.
        y_ft -= offset.east_m * M_TO_FT;
    }

    Json state = Json::object();
    state["timestamp"] = reception_time_s;
    state["position_xy_ft"] = Json::array({x_ft, y_ft});
    state["altitude_ft"] = static_cast<double>(scenario.baro_altitude) * M_TO_FT;
    state["velocity_xy_fps"] =
        Json::array({static_cast<double>(scenario.vx) * M_TO_FT, static_cast<double>(scenario.vy) * M_TO_FT});
    state["heading_deg"] = floor_mod(degrees(static_cast<double>(scenario.true_heading)), 360.0);
    state["latitude"] = latitude;
    state["longitude"] = longitude;
    return state;
}

}  // namespace rts
