/*
 * Sends a reset over an open link and then polls the hub until no active real target is left or
 * the time runs out. reset_radar picks the legacy or the JSON way by the link's protocol; the JSON
 * way has a second stage with per-ID payloads. For links that carry radar reports the time is
 * noted before sending, and the wait asks for reports from then on. The wait sleeps on the calling
 * thread, so the hub has to be filled from another.
 */
#include "simulation/radar_reset.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/commands/command_builder.hpp"
#include "core/links/communicator_interface.hpp"
#include "utils/logger.hpp"
#include "utils/monotonic_clock.hpp"

#include <thread>

namespace rts {

namespace {

// A link that carries the radar's status reports lets a reset be confirmed by
// a report that arrives after it; the other links bring nothing back and an empty hub is all there
// is to go by.
std::optional<double> confirmation_start(const CommunicatorInterface& link) {
    if (!link.carries_radar_reports()) return std::nullopt;
    return monotonic_seconds();
}

// A link that throws and one that refuses look the same to the callers: both give false.
bool send_one(logging::Logger& logger, CommunicatorInterface& link, const std::string& text) {
    try {
        return link.send_commands({text});
    } catch (const std::exception& e) {
        logger.log_exception(logging::Level::ERROR, e, "Sending '{}' failed.", text);
        return false;
    }
}

bool reset_legacy(logging::Logger& logger, CommunicatorInterface& link, const SimulationStateHub& hub,
                  const RadarResetTimeouts& timeouts) {
    logger.info("Sending legacy reset command...");
    // Taken before the send, so that a report arriving while the send is still running counts.
    const auto sent_at = confirmation_start(link);
    if (!send_one(logger, link, LEGACY_RESET_ALL_COMMAND)) {
        logger.error("Failed to send legacy reset command.");
        return false;
    }
    if (!wait_for_clear(hub, timeouts.legacy_s, timeouts.poll_interval_s, sent_at)) {
        logger.error("Legacy reset failed: server did not clear targets.");
        return false;
    }
    return true;
}

bool reset_json(logging::Logger& logger, CommunicatorInterface& link, const SimulationStateHub& hub,
                const RadarResetTimeouts& timeouts) {
    logger.info("Sending primary JSON reset command...");
    const auto primary_sent_at = confirmation_start(link);
    // A failed send and a wait that timed out lead on to the same fallback; only a clear hub ends
    // the reset here.
    if (send_one(logger, link, JSON_GLOBAL_RESET_COMMAND)) {
        if (wait_for_clear(hub, timeouts.json_primary_s, timeouts.poll_interval_s, primary_sent_at)) {
            logger.info("Primary JSON reset successful.");
            return true;
        }
        logger.warning("Primary JSON reset timed out. Trying fallback...");
    } else {
        logger.warning("Primary JSON reset command failed. Trying fallback...");
    }

    logger.info("Sending fallback per-ID JSON reset payloads...");
    std::vector<std::string> payloads;
    try {
        payloads = build_json_reset_ids();
    } catch (const std::exception& e) {
        logger.log_exception(logging::Level::ERROR, e, "Failed to build fallback payloads: {}", e.what());
        return false;
    }
    // A new start time, so that reports received during the primary attempt do not confirm the
    // fallback.
    const auto fallback_sent_at = confirmation_start(link);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // The first part that fails ends the reset; the parts sent before it are not taken back.
        if (!send_one(logger, link, payloads[i])) {
            logger.error("Failed to send fallback payload part {}.", i + 1);
            return false;
        }
    }
    if (!wait_for_clear(hub, timeouts.json_fallback_s, timeouts.poll_interval_s, fallback_sent_at)) {
        logger.error("Fallback per-ID JSON reset failed to clear targets.");
        return false;
    }
    logger.info("Fallback per-ID JSON reset successful.");
    return true;
}

}  // namespace

bool wait_for_clear(const SimulationStateHub& hub, double timeout_s, double poll_interval_s,
                    std::optional<double> reports_since_s) {
    const auto start = std::chrono::steady_clock::now();
    const auto timeout = std::chrono::duration<double>(timeout_s);
    // Without a start time this is true at once, and the hub's targets alone decide.
    const auto reported_since = [&] { return !reports_since_s || hub.real_packets_since(*reports_since_s) >= 2; };
    // With a time-out of 1.0 s and a poll of 0.2 s the hub is asked about five times, from 0 to
    // 0.8 s.
    do {
        // Read before the targets: the other way round, the hub could look empty, then take in
        // reports that bring targets, and still pass for clear.
        const bool has_report = reported_since();
        if (has_report && !hub.has_active_real_targets()) return true;
        std::this_thread::sleep_for(std::chrono::duration<double>(poll_interval_s));
    } while (std::chrono::steady_clock::now() - start < timeout);
    return false;
}

bool reset_radar(logging::Logger& logger, CommunicatorInterface* link, const SimulationStateHub& hub,
                 const RadarResetTimeouts& timeouts) {
    if (link == nullptr || !link->is_open()) {
        logger.error("Cannot reset radar: communicator is not connected.");
        return false;
    }
    return link->_use_json_protocol() ? reset_json(logger, *link, hub, timeouts)
                                      : reset_legacy(logger, *link, hub, timeouts);
}

}  // namespace rts
