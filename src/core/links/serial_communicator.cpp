/*
 * Carries text commands to the radar over a serial port, one write per command. Connecting turns a
 * JSON configuration into port settings and opens the port; scenario and live sends then both go
 * through _send_single_command, which closes the link when a write fails. The mutex guards the
 * port pointer and the stored configuration, not the writing: a sender takes its own shared
 * pointer and writes with the lock released, so another thread can disconnect meanwhile. The
 * connection test opens a port of its own and touches no communicator.
 */
#include "core/links/serial_communicator.hpp"

#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/commands/legacy_scenario_commands.hpp"
#include "core/model/scenario.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.serial_communicator");
    return instance;
}

// Answers null both for an absent key and for a configuration that is not an object, so callers
// need one test for "not given".
Json member(const Json& config, const char* key) {
    if (!config.is_object()) return nullptr;
    const auto found = config.find(key);
    return found == config.end() ? Json(nullptr) : *found;
}

// Settings are compared as the text the operator wrote: 8 and "8" are the same choice.
std::string setting_text(const Json& value) {
    // A missing setting arrives as null and becomes the text "null"; the number 8.0 becomes "8.0",
    // which differs from "8".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A whole number given as a JSON number or as its text.
int integer_setting(const Json& value, const char* what) {
    if (value.is_number_integer()) {
        const auto number = value.get<long long>();
        // A number outside int is not cut down to fit; it drops through to the throw at the end.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
            return static_cast<int>(number);
        }
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // The 1e9 bound keeps the cast inside int. 9600.0 is taken as 9600, while 9600.5 is
        // refused.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) <= 1e9) {
            return static_cast<int>(number);
        }
    } else if (value.is_string()) {
        const std::string_view text = trimmed(value.get_ref<const std::string&>());
        int number = 0;
        // Parsing must use up the whole text: " 9600 " passes once trimmed, "9600x" stops early
        // and "99999999999" overflows, and both of those are refused.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
    }
    // Reached by every value not returned above, including null, booleans, arrays and objects.
    throw std::invalid_argument(fmt::format("invalid {}: {}", what, json_excerpt(value)));
}

// Letters are matched exactly, so "n" throws. A caller that wants a default instead has to check
// the text first.
SerialParity parity_of(std::string_view text) {
    if (text == "N") return SerialParity::NONE;
    if (text == "E") return SerialParity::EVEN;
    if (text == "O") return SerialParity::ODD;
    if (text == "M") return SerialParity::MARK;
    if (text == "S") return SerialParity::SPACE;
    throw std::invalid_argument(fmt::format("Not a valid parity: '{}'", text));
}

template <typename Choices>
bool is_choice(const Choices& choices, std::string_view text) {
    // Works for lists of text and of numbers alike: a numeric choice is turned into text first, so
    // the choice 8 matches the setting text "8".
    return std::any_of(choices.begin(), choices.end(), [text](const auto& choice) {
        if constexpr (std::is_same_v<std::decay_t<decltype(choice)>, std::string_view>) {
            return choice == text;
        } else {
            return std::to_string(choice) == text;
        }
    });
}

// The port settings of a connect: choices outside SERIAL_PARAMS fall back to their defaults, an
// unreadable baud rate is an error.
SerialPortSettings connect_settings(const std::string& port, const Json& config) {
    SerialPortSettings settings;
    settings.port = port;
    const Json baudrate = member(config, "baudrate");
    // Only an absent or null baud rate takes the default; one that is present but unreadable
    // throws, and connect reports it as a failed connection.
    settings.baudrate = baudrate.is_null() ? SERIAL_DEFAULT_BAUDRATE : integer_setting(baudrate, "baud rate");
    const std::string bytesize = setting_text(member(config, "bytesize"));
    // std::stoi sees only text that matched a choice. Anything else, a missing setting included,
    // gives 8 without an error.
    settings.bytesize = is_choice(SERIAL_PARAMS.bytesizes, bytesize) ? std::stoi(bytesize) : 8;
    const std::string parity = setting_text(member(config, "parity"));
    settings.parity = is_choice(SERIAL_PARAMS.parities, parity) ? parity_of(parity) : SerialParity::NONE;
    const std::string stopbits = setting_text(member(config, "stopbits"));
    settings.stopbits = is_choice(SERIAL_PARAMS.stopbits, stopbits) ? std::stoi(stopbits) : 1;
    return settings;
}

// The port settings of a connection test: the values as given, defaults only for missing ones.
SerialPortSettings test_settings(const std::string& port, const Json& config) {
    SerialPortSettings settings;
    settings.port = port;
    // The fallback covers only null. A value that is present goes to its converter, whose
    // exception makes the test fail rather than quietly trying other settings.
    const auto read = [&config](const char* key, auto fallback, auto convert) {
        const Json value = member(config, key);
        return value.is_null() ? fallback : convert(value);
    };
    settings.baudrate = read("baudrate", SERIAL_DEFAULT_BAUDRATE,
                             [](const Json& value) { return integer_setting(value, "baud rate"); });
    // Not compared with SERIAL_PARAMS, unlike in a connect: any whole number is handed on to the
    // port as given.
    settings.bytesize = read("bytesize", 8, [](const Json& value) { return integer_setting(value, "byte size"); });
    settings.parity =
        read("parity", SerialParity::NONE, [](const Json& value) { return parity_of(setting_text(value)); });
    settings.stopbits = read("stopbits", 1, [](const Json& value) { return integer_setting(value, "stop bits"); });
    return settings;
}

}  // namespace

SerialCommunicator::SerialCommunicator()
    : pause_([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }) {}

SerialCommunicator::~SerialCommunicator() {
    std::lock_guard lock(mutex_);
    if (port_) port_->close();
}

bool SerialCommunicator::connect(const Json& config) {
    // Both calls lock the mutex themselves, so they come before this function takes it.
    if (is_open()) {
        logger().warning("Already connected. Disconnecting first.");
        disconnect();
    }
    {
        std::lock_guard lock(mutex_);
        config_ = config;
    }
    const Json port = member(config, "port");
    if (!json_truthy(port)) {
        logger().error("Connection failed: Port not specified in config.");
        return false;
    }
    const std::string port_name = setting_text(port);
    try {
        const SerialPortSettings settings = connect_settings(port_name, config);
        logger().info("Attempting to connect to {} with config: {}", port_name, dump_compact(config));
        // Opened with the lock released, so is_open and the other readers do not wait for the
        // device; the port is published only once it is open.
        std::shared_ptr<SerialPort> opened = open_serial_port(settings);
        {
            std::lock_guard lock(mutex_);
            port_ = std::move(opened);
        }
        logger().info("Successfully connected to {}.", port_name);
        return true;
    } catch (const std::exception& e) {
        logger().error("Failed to connect to {}. Error: {}", port_name, e.what());
        return false;
    }
}

void SerialCommunicator::disconnect() {
    std::shared_ptr<SerialPort> port;
    {
        std::lock_guard lock(mutex_);
        // Taking the pointer out under the lock lets just one caller close the port; a second
        // disconnect finds null and does nothing.
        port.swap(port_);
        config_.reset();
    }
    if (port) {
        port->close();
        logger().info("Disconnected from {}.", port->name());
    }
}

void SerialCommunicator::disconnect_after_failure(const std::shared_ptr<SerialPort>& port) {
    {
        std::lock_guard lock(mutex_);
        // Another thread may have disconnected or reconnected since the failed write. The link is
        // dropped only if it still uses the port that failed, so a newer connection survives.
        if (port_ != port) return;
        port_.reset();
        config_.reset();
    }
    port->close();
    logger().info("Disconnected from {}.", port->name());
}

bool SerialCommunicator::is_open() const {
    std::lock_guard lock(mutex_);
    // A port can be held and yet be closed, so both are checked.
    return port_ && !port_->is_closed();
}

std::shared_ptr<SerialPort> SerialCommunicator::current_port() const {
    std::lock_guard lock(mutex_);
    // The copy shares ownership: the port object outlives a disconnect that happens during a
    // write.
    return port_;
}

std::optional<Json> SerialCommunicator::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

std::optional<SerialPortSettings> SerialCommunicator::port_settings() const {
    std::lock_guard lock(mutex_);
    if (!port_ || port_->is_closed()) return std::nullopt;
    return port_->settings();
}

void SerialCommunicator::set_pause_for_testing(Pause pause) {
    pause_ = std::move(pause);
}

bool SerialCommunicator::_send_single_command(const std::string& command) {
    const auto port = current_port();
    if (!port) {
        logger().error("Cannot send command: Serial port is not open.");
        return false;
    }
    try {
        port->write(command + "\r\n");
        logger().debug("Sent: '{}'", command);
        return true;
    } catch (const std::exception& e) {
        logger().error("Failed to send command. Error: {}", e.what());
        // After this is_open is false, and further commands are refused until the next connect.
        disconnect_after_failure(port);
        return false;
    }
}

bool SerialCommunicator::send_scenario(const Scenario& scenario) {
    logger().info("Atomically sending scenario '{}' via Serial...", scenario.name);
    // Both callbacks run on the calling thread, so this returns only after the last command and
    // its pause.
    if (!send_legacy_scenario_commands(
            scenario, [this](const std::string& command) { return _send_single_command(command); },
            [this] { pause_(SERIAL_COMMAND_PAUSE); }, logger())) {
        return false;
    }
    logger().info("Finished sending scenario.");
    return true;
}

bool SerialCommunicator::send_commands(const std::vector<std::string>& commands) {
    // Because of this check an empty batch fails on a closed link, though it succeeds on an open
    // one.
    if (!is_open()) {
        logger().error("Cannot send commands: Serial port is not open.");
        return false;
    }
    for (const auto& command : commands) {
        // Commands already written are not taken back: if the second of three fails, the first has
        // gone out and the third is never tried.
        if (!_send_single_command(command)) {
            logger().error("Failed to send command '{}'. Aborting batch send.", command);
            return false;
        }
        // Follows the last command too, which also spaces it from the next batch. The caller waits
        // one pause per command, so ten commands cost ten pauses.
        pause_(SERIAL_COMMAND_PAUSE);
    }
    logger().debug("Successfully sent a batch of {} commands.", commands.size());
    return true;
}

bool SerialCommunicator::test_connection(const Json& config) {
    const Json port = member(config, "port");
    if (!json_truthy(port)) return false;
    try {
        // Closed again at once, since only the opening is tested. Unreadable settings and a port
        // that cannot be opened both throw, and both end as false.
        open_serial_port(test_settings(setting_text(port), config))->close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> SerialCommunicator::list_available_ports() {
    return list_serial_ports();
}

}  // namespace rts
