/*
 * Joins commands into one script and uploads it over TFTP, and can probe a server without being
 * configured. Connecting only checks and stores the settings; each send copies them under the
 * mutex and then works without the lock, so a slow transfer does not hold up other threads. Both
 * kinds of send compose the script, optionally save a debug copy, then upload, and an upload
 * failure is logged and returned as false. The probe takes its settings as an argument and leaves
 * the stored ones alone.
 */
#include "core/links/tftp_communicator.hpp"

#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/commands/legacy_scenario_commands.hpp"
#include "core/model/scenario.hpp"
#include "utils/csv_logger.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"
#include "utils/network.hpp"
#include "utils/tftp_client.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.tftp_communicator");
    return instance;
}

logging::Logger& test_logger() {
    static logging::Logger& instance = logging::get_logger("TFTPCommunicator.test_connection");
    return instance;
}

// A missing key and a config that is no object both give null, so callers test one case and no
// lookup throws.
Json member(const Json& config, const char* key) {
    if (!config.is_object()) return nullptr;
    const auto found = config.find(key);
    return found == config.end() ? Json(nullptr) : *found;
}

// Strings come out bare, because dump() would put JSON quotes around them and spoil a host name;
// other values appear as their JSON text.
std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// A server port from the settings, a number or its text; absent for anything else, including
// numbers no UDP port can have.
std::optional<std::uint16_t> port_number(const Json& value) {
    long long number = -1;
    if (value.is_number_integer()) {
        number = value.get<long long>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        // A whole number stored as a float passes, so 69.0 gives 69, while 69.5, infinity and NaN
        // are refused.
        if (!std::isfinite(real) || std::trunc(real) != real) return std::nullopt;
        number = static_cast<long long>(real);
    } else if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string&>();
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        // The whole trimmed text must be consumed: " 69 " gives 69, but "69x" stops early and is
        // refused.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // This range makes the narrowing cast below lossless; 0 and 70000 are both refused.
    if (number < 1 || number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

// Each command gets a line end, the last one too: "a" and "b" give "a\nb\n". An empty list gives
// an empty script.
std::string compose_script(const std::vector<std::string>& commands) {
    std::string script;
    for (const auto& command : commands) {
        script += command;
        script += '\n';
    }
    return script;
}

// std::tm stops at whole seconds, so the milliseconds are taken separately from the same instant
// and padded to three digits, 7 becoming "007".
std::string script_timestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(now));
    return fmt::format("{:%Y%m%d_%H%M%S}_{:03d}", local, millis);
}

// Twelve random letters make it very unlikely that the server has such a file, so the usual answer
// to the probe is an ERROR. The distribution includes both bounds, hence the size minus one.
std::string random_test_filename() {
    static constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::mt19937 generator(seed());
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    std::string name;
    for (int i = 0; i < 12; ++i) name.push_back(LETTERS[pick(generator)]);
    return name + ".tmp";
}

}  // namespace

TFTPCommunicator::TFTPCommunicator(std::filesystem::path base_folder)
    : temp_folder_(resolve_trace_folder(base_folder, DebugConfig::text("temp_folder_name", "Temp"))) {}

// Settings are replaced only after both values pass, so a refused connect leaves an earlier
// configuration in force.
bool TFTPCommunicator::connect(const Json& config) {
    const Json ip = member(config, "ip");
    const Json port = member(config, "port");
    if (!json_truthy(ip) || !json_truthy(port)) {
        logger().error("Connection config failed: IP and Port are required.");
        return false;
    }
    const auto number = port_number(port);
    if (!number) {
        logger().error("Invalid port specified: {}. Must be a number.", text_of(port));
        return false;
    }
    Json stored = config;
    // Stores the parsed number in place of the original value, so "69" becomes 69; upload_script()
    // reads it back as a 16-bit integer and relies on this.
    stored["port"] = *number;
    {
        std::lock_guard lock(mutex_);
        config_ = std::move(stored);
    }
    logger().info("TFTP communicator configured for server {}:{}.", text_of(ip), *number);
    return true;
}

// Does not stop a transfer under way, which works on its own copy of the settings. A second call
// does nothing and logs nothing.
void TFTPCommunicator::disconnect() {
    std::lock_guard lock(mutex_);
    if (!config_) return;
    config_.reset();
    logger().info("TFTP communicator disconnected (config cleared).");
}

// Stays true after a failed upload, since sending does not clear the settings; it says nothing
// about whether the server can be reached.
bool TFTPCommunicator::is_open() const {
    std::lock_guard lock(mutex_);
    return config_.has_value();
}

std::optional<Json> TFTPCommunicator::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

// Written without the mutex, so call it before another thread starts sending.
void TFTPCommunicator::set_timeouts_for_testing(double scenario_s, double commands_s) {
    scenario_timeout_s_ = scenario_s;
    commands_timeout_s_ = commands_s;
}

bool TFTPCommunicator::send_scenario(const Scenario& scenario) {
    // A disconnect on another thread meanwhile leaves this send its own copy of the address.
    const auto settings = config();
    if (!settings) {
        logger().error("Cannot send scenario: TFTP communicator not configured.");
        return false;
    }
    logger().info("Atomically sending scenario '{}' via TFTP...", scenario.name);
    std::string script;
    try {
        // The builder refuses a scenario with std::invalid_argument; that ends the send before a
        // script is saved or uploaded.
        script = compose_script(build_legacy_scenario_commands(scenario));
    } catch (const std::invalid_argument& error) {
        logger().error("Cannot send scenario: {}", error.what());
        return false;
    }
    // Saved before the upload, so the debug copy is there even when the transfer fails.
    save_script(script, "scenario_init");
    return upload_script(*settings, script, scenario_timeout_s_);
}

// The configuration is checked before the list, so an empty list returns false when not configured
// and true, with no traffic, when configured.
bool TFTPCommunicator::send_commands(const std::vector<std::string>& commands) {
    const auto settings = config();
    if (!settings) {
        logger().error("Batch command send failed: Communicator not configured.");
        return false;
    }
    if (commands.empty()) {
        logger().debug("send_commands called with an empty list. Nothing to send.");
        return true;
    }
    const std::string script = compose_script(commands);
    save_script(script, "live_update_batch");
    return upload_script(*settings, script, commands_timeout_s_);
}

// Goes out as a batch of one, with the same line end, debug copy and time-out as a longer list.
bool TFTPCommunicator::send_single_command(const std::string& command) {
    return send_commands({command});
}

// Expects settings that passed connect(): "ip" present and "port" an integer. Exceptions end here,
// so the send methods see only true or false.
bool TFTPCommunicator::upload_script(const Json& settings, const std::string& script, double timeout_s) {
    try {
        TFTPClient client(text_of(settings["ip"]), settings["port"].get<std::uint16_t>(), timeout_s);
        // Mode "octet" transfers the bytes unchanged; "netascii" would turn each line feed into CR
        // LF.
        if (client.upload(REMOTE_FILENAME, std::string_view(script), "octet")) return true;
        logger().warning("TFTP upload client returned False.");
    } catch (const TFTPError& e) {
        logger().error("A TFTP error occurred during upload: {}", e.what());
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "An unexpected error during TFTP upload: {}", e.what());
    }
    return false;
}

// A failure here is only logged, so a full disk or a missing permission does not stop the send.
void TFTPCommunicator::save_script(const std::string& script, const char* prefix) const {
    if (!DebugConfig::flag("save_tftp_scripts", false)) return;
    try {
        std::filesystem::create_directories(temp_folder_);
        const std::filesystem::path file = temp_folder_ / fmt::format("{}_{}.txt", prefix, script_timestamp());
        std::ofstream out(file, std::ios::binary);
        out << script;
        // Buffered data may reach the disk only on closing, so the stream is closed first and
        // tested afterwards; the destructor would hide such an error.
        out.close();
        if (!out) throw std::runtime_error(fmt::format("cannot write '{}'", file.string()));
        logger().debug("Saved debug script to '{}'", file.string());
    } catch (const std::exception& e) {
        logger().error("Failed to save debug script: {}", e.what());
    }
}

bool TFTPCommunicator::test_connection(const Json& config) {
    return test_connection_within(config, TFTP_TEST_TIMEOUT_S);
}

// The port is examined before the address, so an unusable port throws even when "ip" is missing.
// An absent or null port means TFTP_PORT. The other failures, a time-out among them, are logged
// and give false.
bool TFTPCommunicator::test_connection_within(const Json& config, double timeout_s) {
    const Json ip = member(config, "ip");
    const Json port = member(config, "port");
    std::uint16_t port_value = TFTP_PORT;
    if (!port.is_null()) {
        const auto number = port_number(port);
        if (!number)
            throw std::invalid_argument(fmt::format("Invalid port specified: {}. Must be a number.", text_of(port)));
        port_value = *number;
    }
    if (!json_truthy(ip)) {
        test_logger().error("Missing IP or port for TFTP test connection.");
        return false;
    }
    const std::string host = text_of(ip);
    const std::string filename = random_test_filename();
    try {
        // Resolved once, so the request goes to the same address that the reply filter below
        // compares with.
        const auto address = resolve_ipv4(host);
        if (!address) throw std::runtime_error(fmt::format("cannot resolve the server address '{}'", host));
        UdpSocketOptions options;
        options.receive_buffer_bytes = std::nullopt;
        options.receive_timeout_s = timeout_s;
        // Local port 0 lets the system pick a free one, so the probe does not need a fixed port.
        auto socket = create_udp_socket("0.0.0.0", 0, options);
        if (!socket) throw std::runtime_error("could not open a UDP socket");

        test_logger().info("Sending TFTP RRQ to {}:{} for file '{}'", host, port_value, filename);
        if (!udp_send_to(*socket, build_tftp_request(TftpOpcode::RRQ, filename, "octet"),
                         UdpEndpoint{*address, port_value})) {
            throw std::runtime_error(fmt::format("could not send to {}:{}", host, port_value));
        }
        std::array<std::uint8_t, TFTP_REPLY_BUFFER_SIZE> buffer{};
        UdpEndpoint sender;
        // Servers answer from a port of their own; only the host tells the answer apart from a
        // stray datagram.
        const std::size_t size = receive_tftp_reply(
            *socket, buffer, timeout_s, [&address](const UdpEndpoint& from) { return from.host == *address; }, sender);
        // Only the received bytes count as the reply; the rest of the buffer is just its zero
        // fill.
        const auto reply = std::span<const std::uint8_t>(buffer).first(size);
        test_logger().info("Received response from {}: {} (first 32 bytes)", sender, hex_prefix(reply, 32));
        // The opcode takes two bytes; a shorter reply is not decoded but still counts as an
        // answer.
        if (reply.size() >= 2) {
            const std::uint16_t opcode = tftp_field(reply, 0);
            test_logger().info("TFTP response opcode: {}", opcode);
            // An ERROR is logged without changing the result, since it proves that a server
            // answered.
            if (opcode == static_cast<std::uint16_t>(TftpOpcode::ERROR)) {
                test_logger().error("TFTP Error {}: {}", tftp_error_code(reply), tftp_error_message(reply));
            }
        }
        return true;
    } catch (const TFTPTimeout&) {
        test_logger().warning("No response from TFTP server (timeout)");
    } catch (const std::exception& e) {
        test_logger().error("Exception during TFTP test connection: {}", e.what());
    }
    return false;
}

}  // namespace rts
