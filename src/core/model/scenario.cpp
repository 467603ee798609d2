/*
 * Keeps a scenario's targets and converts them to and from JSON. When loading, Scenario::from_dict
 * hands each list entry to target_from_dict, whose helpers throw on a bad field; from_dict catches
 * that for the one target, reports it and goes on. The total flight time is bounded before the
 * Target constructor builds the path, and the finished path is then checked for finite numbers.
 * The simulation calls pass through to the held targets in list order.
 */
#include "core/model/scenario.hpp"

#include "core/model/units.hpp"
#include "utils/json_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Only a missing key gives the fallback. A key that is present with null or a number throws.
bool read_bool(const Json& data, const char* key, bool fallback) {
    const auto found = data.find(key);
    if (found == data.end()) return fallback;
    if (!found->is_boolean()) throw std::invalid_argument(std::string(key) + " must be true or false");
    return found->get<bool>();
}

double read_number(const Json& data, const char* key, double fallback) {
    const auto found = data.find(key);
    if (found == data.end()) return fallback;
    if (!found->is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
    const double value = found->get<double>();
    // An infinite or NaN value is stopped here, before it can reach the target's signature values.
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(key) + " must be a finite number");
    return value;
}

int read_target_id(const Json& data) {
    const auto found = data.find("target_id");
    if (found == data.end()) throw std::invalid_argument("target_id is missing");
    if (found->is_number_integer()) {
        // Beyond int range it cannot be an id; the range check below reports it.
        const auto id = found->get<long long>();
        // Clamping before the cast keeps a huge number from wrapping into a valid id: 4294967301
        // would narrow to 5, but becomes MAX_TARGET_ID + 1, which the Target constructor refuses.
        return static_cast<int>(std::clamp<long long>(id, MIN_TARGET_ID - 1, MAX_TARGET_ID + 1));
    }
    if (found->is_number_float()) {
        const double id = found->get<double>();
        // Accepts 5.0 as 5 and refuses 5.5. The 1e6 bound keeps the cast within int; a whole
        // number past it gets the error below.
        if (std::floor(id) == id && std::abs(id) < 1e6) return static_cast<int>(id);
    }
    throw std::invalid_argument("target_id must be a whole number");
}

void check_duration(const std::vector<Waypoint>& trajectory) {
    double total_s = 0.0;
    // The sum starts at the second waypoint, so the first one's duration does not count. Durations
    // of 0 or less add nothing and cannot offset a long leg: 90000 and -10000 still total 90000,
    // over the limit of 86400.
    for (std::size_t i = 1; i < trajectory.size(); ++i) {
        const double duration_s = trajectory[i].duration_s.value_or(0.0);
        if (duration_s > 0.0) total_s += duration_s;
    }
    if (total_s > MAX_TRAJECTORY_DURATION_S) {
        throw std::invalid_argument(fmt::format("trajectory lasts {} s, longer than the {} s a target may fly", total_s,
                                                MAX_TRAJECTORY_DURATION_S));
    }
}

}  // namespace

Target target_from_dict(const Json& data) {
    if (!data.is_object()) throw std::invalid_argument("target must be an object");

    std::vector<Waypoint> trajectory;
    if (const auto found = data.find("trajectory"); found != data.end() && !found->is_null()) {
        if (!found->is_array()) throw std::invalid_argument("trajectory must be a list");
        for (const auto& waypoint : *found) trajectory.push_back(Waypoint::from_dict(waypoint));
    }
    // Must come before the Target is constructed: the constructor generates the whole path, and
    // that is the memory this limit protects.
    check_duration(trajectory);

    std::optional<std::string> type_name;
    if (const auto found = data.find("target_type_name"); found != data.end() && !found->is_null()) {
        if (!found->is_string()) throw std::invalid_argument("target_type_name must be text");
        type_name = found->get<std::string>();
    }

    // The fixed false is `restart`, which the stored form does not hold. An id out of range throws
    // from the constructor.
    Target target(read_target_id(data), std::move(trajectory), read_bool(data, "active", true),
                  read_bool(data, "traceable", true), false, read_bool(data, "use_spline", false), std::move(type_name),
                  read_number(data, "rcs", 0.0), read_number(data, "amplitude", 0.0));
    if (!path_is_finite(target._path)) {
        throw std::invalid_argument("the waypoints' numbers overflow: the path's positions or speeds are not finite");
    }
    return target;
}

// The pointer must not be null, since its id is read at once. A replaced target keeps its place in
// the list, but anyone still holding the old pointer keeps the old object.
void Scenario::add_target(std::shared_ptr<Target> target) {
    const auto existing = std::find_if(targets_.begin(), targets_.end(),
                                       [&](const auto& held) { return held->target_id == target->target_id; });
    if (existing != targets_.end()) {
        *existing = std::move(target);
    } else {
        targets_.push_back(std::move(target));
    }
}

// Returns null when no target has the id; otherwise the caller shares the held object and sees its
// later changes.
std::shared_ptr<Target> Scenario::get_target(int target_id) const {
    const auto found =
        std::find_if(targets_.begin(), targets_.end(), [&](const auto& held) { return held->target_id == target_id; });
    return found == targets_.end() ? nullptr : *found;
}

// Does nothing when the id is not present.
void Scenario::remove_target(int target_id) {
    std::erase_if(targets_, [&](const auto& held) { return held->target_id == target_id; });
}

// Adding one by one keeps ids unique: for ids 3, 7, 3 the list ends as 3, 7, with the third object
// in first place.
void Scenario::set_targets(const std::vector<std::shared_ptr<Target>>& targets) {
    targets_.clear();
    for (const auto& target : targets) add_target(target);
}

void Scenario::reset_simulation() {
    for (const auto& target : targets_) target->reset_simulation();
}

void Scenario::update_state(double delta_time_s) {
    for (const auto& target : targets_) target->update_state(delta_time_s);
}

bool Scenario::is_finished() const {
    return std::none_of(targets_.begin(), targets_.end(), [](const auto& target) { return target->active.load(); });
}

Json Scenario::to_dict() const {
    Json targets = Json::array();
    for (const auto& target : targets_) targets.push_back(target->to_dict());
    Json data = Json::object();
    data["name"] = name;
    data["targets"] = std::move(targets);
    return data;
}

Scenario Scenario::from_dict(const Json& data, std::ostream& skipped_report) {
    Scenario scenario("Loaded Scenario");
    if (!data.is_object()) return scenario;
    if (const auto found = data.find("name"); found != data.end() && found->is_string()) {
        scenario.name = found->get<std::string>();
    }
    const auto targets = data.find("targets");
    // Without a usable list the result is an empty scenario, under the stored name if that was
    // text.
    if (targets == data.end() || !targets->is_array()) return scenario;

    for (const auto& target_data : *targets) {
        try {
            auto target = std::make_shared<Target>(target_from_dict(target_data));
            // A second target under one id would silently replace the first.
            if (scenario.get_target(target->target_id)) {
                throw std::invalid_argument(
                    fmt::format("target_id {} is already used by an earlier target", target->target_id));
            }
            scenario.add_target(std::move(target));
        } catch (const std::exception& error) {
            skipped_report << "Skipping invalid target data: " << json_excerpt(target_data)
                           << ". Error: " << error.what() << std::endl;
        }
    }
    return scenario;
}

}  // namespace rts
