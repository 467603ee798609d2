#pragma once

#include "core/model/target.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace rts {

// The longest a stored trajectory may fly. Its path is kept in memory at ten vertices a second,
// so a file asking for months would exhaust memory instead of loading.
constexpr double MAX_TRAJECTORY_DURATION_S = 86400.0;

// A named set of targets, at most one per id, kept in insertion order. Targets are shared: the
// engine advances the very objects the GUI shows.
class Scenario {
public:
    explicit Scenario(std::string name_ = "Untitled Scenario") : name(std::move(name_)) {}

    // Stores the target under its id; a target with that id already present is replaced in place.
    void add_target(std::shared_ptr<Target> target);
    void add_target(Target target) { add_target(std::make_shared<Target>(std::move(target))); }
    std::shared_ptr<Target> get_target(int target_id) const;
    void remove_target(int target_id);
    std::vector<std::shared_ptr<Target>> get_all_targets() const { return targets_; }
    // Replaces all targets, in the list's order (a later duplicate id replaces an earlier one).
    void set_targets(const std::vector<std::shared_ptr<Target>>& targets);
    std::size_t size() const { return targets_.size(); }

    void reset_simulation();
    void update_state(double delta_time_s);
    // True when no target is active, also for a scenario without targets.
    bool is_finished() const;

    nlohmann::ordered_json to_dict() const;
    // Reads the stored form. A target that cannot be read (bad or overflowing numbers, a negative
    // duration, an id an earlier target has) is skipped with the line
    // "Skipping invalid target data: <target, cut short>. Error: <reason>" on standard output;
    // reading never fails as a whole. Tools whose standard output is their product send the line
    // elsewhere.
    static Scenario from_dict(const nlohmann::ordered_json& data, std::ostream& skipped_report = std::cout);

    std::string name;

private:
    std::vector<std::shared_ptr<Target>> targets_;
};

// Builds one target from its stored form; throws std::invalid_argument naming the problem, also
// when the path its waypoints give is not finite (path_is_finite).
Target target_from_dict(const nlohmann::ordered_json& data);

}  // namespace rts
