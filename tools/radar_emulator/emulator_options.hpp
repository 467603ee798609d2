#pragma once

// The emulator's command line: every setting with its default, and the parser that checks them.

#include "utils/logger.hpp"
#include "utils/network.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace rts::emulator {

constexpr std::uint16_t DEFAULT_PORT = 60003;

struct EmulatorOptions {
    std::string bind_host = "0.0.0.0";
    std::uint16_t port = DEFAULT_PORT;
    // Where everything is sent; absent: learned from the first command datagram.
    std::optional<UdpEndpoint> peer;
    // Takes commands from any host instead of only the peer's.
    bool accept_any_sender = false;

    double rate_hz = 20.0;
    double timetag_hz = 1000.0;
    std::uint32_t timetag_start = 0;

    double latitude_deg = 45.0;
    double longitude_deg = 9.0;
    double ownship_altitude_m = 1000.0;
    double ownship_heading_deg = 0.0;
    double ownship_speed_mps = 0.0;
    double scan_sector_deg = 120.0;
    double sweep_dps = 60.0;

    // 0: never ask for acknowledgements.
    std::uint32_t ack_every = 0;

    std::uint64_t seed = 1;
    double delay_ms = 0.0;
    double jitter_ms = 0.0;
    double loss = 0.0;
    double duplicate = 0.0;
    double reorder = 0.0;
    double noise_m = 0.0;
    double acquisition_delay_s = 0.0;
    // Targets never reported, as a radar that lost them would never report them.
    std::set<int> hidden_target_ids;
    // On what is received: every datagram is taken in this long after it arrived, in arrival order.
    double command_delay_ms = 0.0;
    double command_jitter_ms = 0.0;
    bool ignore_json_reset = false;
    bool never_clear = false;

    // 0: off.
    double image_every_s = 0.0;
    double json_status_hz = 0.0;
    double binary_every_s = 0.0;

    std::string command_log_path;
    std::string applied_log_path;
    // 0: until a signal.
    double duration_s = 0.0;
    logging::Level log_level = logging::Level::INFO;
};

struct HelpRequested {};

struct OptionsError {
    // One line, without the program name.
    std::string message;
};

using OptionsResult = std::variant<EmulatorOptions, HelpRequested, OptionsError>;

// `arguments` without the program name. Options take their value as the next argument or after
// '='; a repeated option keeps its last value.
OptionsResult parse_emulator_options(const std::vector<std::string>& arguments);

// The text of --help.
std::string emulator_help_text();

}  // namespace rts::emulator
