/*
 * Renders a parsed RIS status payload as indented JSON for reading, and supplies a fixed heading
 * text. The JSON is assembled bottom up: spare words become lists, the scenario and each target
 * become objects, and the document joins them.
 */
#include "core/sfp/ris_debug_views.hpp"

#include <nlohmann/json.hpp>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

template <std::size_t N>
Json integer_list(const std::array<std::uint32_t, N>& values) {
    Json list = Json::array();
    for (const auto value : values) list.push_back(value);
    return list;
}

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the output; moving a line moves the field in the view.
Json scenario_json(const RisScenario& s) {
    Json object = Json::object();
    object["timetag"] = s.timetag;
    object["flags"] = s.flags;
    object["mode"] = s.mode;
    object["spare1"] = integer_list(s.spare1);
    // Widening shows the value really held: a float set to 0.1 is written as 0.10000000149011612.
    object["platform_azimuth"] = static_cast<double>(s.platform_azimuth);
    object["vx"] = static_cast<double>(s.vx);
    object["vy"] = static_cast<double>(s.vy);
    object["vz"] = static_cast<double>(s.vz);
    object["baro_altitude"] = static_cast<double>(s.baro_altitude);
    object["true_heading"] = static_cast<double>(s.true_heading);
    object["latitude"] = static_cast<double>(s.latitude);
    object["longitude"] = static_cast<double>(s.longitude);
    object["ant_nav_az"] = static_cast<double>(s.ant_nav_az);
    object["ant_nav_el"] = static_cast<double>(s.ant_nav_el);
    object["spare2"] = integer_list(s.spare2);
    return object;
}

Json target_json(const RisTarget& t) {
    Json object = Json::object();
    object["flags"] = t.flags;
    object["heading"] = static_cast<double>(t.heading);
    object["x"] = static_cast<double>(t.x);
    object["y"] = static_cast<double>(t.y);
    object["z"] = static_cast<double>(t.z);
    object["spare"] = integer_list(t.spare);
    return object;
}

}  // namespace

std::string ris_status_text() {
    return "RIS Status Payload:\n\nScenario:";
}

std::string ris_status_json(const SfpRisStatusPayload& payload) {
    Json targets = Json::array();
    // Slots with flags 0 are listed too, so an element's index in the array is its slot number.
    for (const auto& target : payload.tgt) targets.push_back(target_json(target));
    Json document = Json::object();
    document["scenario"] = scenario_json(payload.scenario);
    document["targets"] = std::move(targets);
    // Non-finite numbers come out as null, and the replace handler substitutes invalid UTF-8
    // instead of throwing.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace rts
