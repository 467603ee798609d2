#include "core/commands/legacy_scenario_commands.hpp"

#include "core/commands/command_builder.hpp"
#include "core/model/scenario.hpp"
#include "utils/logger.hpp"

namespace rts {

std::vector<std::string> build_legacy_scenario_commands(const Scenario& scenario) {
    std::vector<std::string> commands{build_pause(), build_aclatch()};
    for (const auto& target : scenario.get_all_targets()) commands.push_back(build_tgtinit(*target));
    commands.push_back(build_acunlatch());
    commands.push_back(build_continue());
    return commands;
}

bool send_legacy_scenario_commands(const Scenario& scenario, const std::function<bool(const std::string&)>& send,
                                   const std::function<void()>& pause_after, logging::Logger& logger) {
    std::vector<std::string> commands;
    try {
        commands = build_legacy_scenario_commands(scenario);
    } catch (const std::invalid_argument& error) {
        // Built in full before the first is sent, so the radar is never left paused half-way.
        logger.error("Cannot send scenario: {}", error.what());
        return false;
    }
    for (const auto& command : commands) {
        if (!send(command)) {
            logger.error("Failed to send command '{}'. Aborting scenario send.", command);
            // The radar must not stay latched and paused after a half-sent scenario.
            (void)send(build_acunlatch());
            (void)send(build_continue());
            return false;
        }
        pause_after();
    }
    return true;
}

}  // namespace rts
