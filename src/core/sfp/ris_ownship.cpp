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

// Feet from the origin's position, given where the ownship lies from the origin's latitude and
// longitude (none when the origin has no geographic position).
template <typename OffsetOf>
Json placed_state(const RisScenario& scenario, const Json& origin, double reception_time_s, OffsetOf&& offset_of) {
    auto [x_ft, y_ft] = origin_position_ft(origin);
    const auto origin_latitude = number_member(origin, "latitude");
    const auto origin_longitude = number_member(origin, "longitude");
    const double latitude = static_cast<double>(scenario.latitude);
    const double longitude = static_cast<double>(scenario.longitude);
    if (origin_latitude && origin_longitude) {
        const NorthEastOffset offset = offset_of(*origin_latitude, *origin_longitude, latitude, longitude);
        x_ft += offset.north_m * M_TO_FT;
        // The scenario frame's y grows toward West.
        y_ft -= offset.east_m * M_TO_FT;
    }

    Json state = Json::object();
    // One report per radar scan, all with the same seven members: room for them at once.
    state.get_ref<Json::object_t&>().reserve(7);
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

}  // namespace

Json ownship_state_from_ris(const RisScenario& scenario, const Json& origin, double reception_time_s) {
    return placed_state(scenario, origin, reception_time_s, offset_between);
}

Json RisOwnshipPlacer::state_from(const RisScenario& scenario, const Json& origin, double reception_time_s) {
    return placed_state(scenario, origin, reception_time_s,
                        [this](double from_latitude, double from_longitude, double to_latitude, double to_longitude) {
                            return offset_between_kept(from_latitude, from_longitude, to_latitude, to_longitude);
                        });
}

NorthEastOffset RisOwnshipPlacer::offset_between_kept(double from_latitude_deg, double from_longitude_deg,
                                                      double to_latitude_deg, double to_longitude_deg) {
    const bool same_as_last = last_ && last_->from_latitude_deg == from_latitude_deg &&
                              last_->from_longitude_deg == from_longitude_deg &&
                              last_->to_latitude_deg == to_latitude_deg && last_->to_longitude_deg == to_longitude_deg;
    if (!same_as_last) {
        last_ = Geodesic{from_latitude_deg, from_longitude_deg, to_latitude_deg, to_longitude_deg,
                         offset_between(from_latitude_deg, from_longitude_deg, to_latitude_deg, to_longitude_deg)};
    }
    return last_->offset;
}

}  // namespace rts
