/*
 * Lets a live run proceed without a window: the constructor keeps the scenario, update time and
 * latency monitor that the run asks for, and the messages meant for a user go to the log. Dialog
 * texts are also kept in order, so the caller can look at them later.
 */
#include "app/rtsim/cli_simulation_host.hpp"

#include "utils/logger.hpp"

namespace rts::cli {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.rtsim");
    return instance;
}

}  // namespace

CliSimulationHost::CliSimulationHost(std::shared_ptr<Scenario> scenario, double update_time_s,
                                     std::shared_ptr<LatencyMonitor> latency_monitor)
    : scenario_(std::move(scenario)), update_time_s_(update_time_s), latency_monitor_(std::move(latency_monitor)) {}

// The text is stored without its title or kind. Kinds other than INFORMATION are logged as
// warnings.
void CliSimulationHost::show_dialog(DialogKind kind, const std::string& title, const std::string& text) {
    dialog_texts_.push_back(text);
    if (kind == DialogKind::INFORMATION) {
        logger().info("{}: {}", title, text);
    } else {
        logger().warning("{}: {}", title, text);
    }
}

// The timeout is ignored because a log line does not have to be cleared.
void CliSimulationHost::show_status_message(const std::string& text, int /*timeout_ms*/) {
    logger().info("{}", text);
}

void CliSimulationHost::show_notice(const std::string& text) {
    logger().info("{}", text);
}

}  // namespace rts::cli
