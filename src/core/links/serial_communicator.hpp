#pragma once

// The serial link to the radar: legacy text commands written one per line (CR LF), 50 ms apart.
// Nothing is read back and nothing is acknowledged.

#include "core/links/communicator_interface.hpp"
#include "core/links/serial_port.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

// The choices the link supports; a byte size, parity or stop-bit value outside them falls back to
// the default (8, "N", 1) on connect.
struct SerialParams {
    std::array<int, 5> baudrates{9600, 19200, 38400, 57600, 115200};
    std::array<int, 2> bytesizes{7, 8};
    std::array<std::string_view, 3> parities{"N", "E", "O"};
    std::array<int, 2> stopbits{1, 2};
};
inline constexpr SerialParams SERIAL_PARAMS{};

constexpr int SERIAL_DEFAULT_BAUDRATE = 115200;
// The radar takes one line at a time; it needs this pause after each before the next.
constexpr std::chrono::milliseconds SERIAL_COMMAND_PAUSE{50};

class SerialCommunicator : public CommunicatorInterface {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    SerialCommunicator();
    ~SerialCommunicator() override;
    SerialCommunicator(const SerialCommunicator&) = delete;
    SerialCommunicator& operator=(const SerialCommunicator&) = delete;

    // `config` is the "serial" block: "port" (required), "baudrate", "bytesize", "parity",
    // "stopbits".
    bool connect(const nlohmann::ordered_json& config) override;
    void disconnect() override;
    bool is_open() const override;
    bool send_scenario(const Scenario& scenario) override;
    bool send_commands(const std::vector<std::string>& commands) override;

    // True when the port can be opened and closed with these settings, taken as they stand (no
    // fallbacks).
    static bool test_connection(const nlohmann::ordered_json& config);
    static std::vector<std::string> list_available_ports();

    // The settings of the last connect, kept even when it failed; absent after a disconnect.
    std::optional<nlohmann::ordered_json> config() const;
    // What the open port was opened with, after the fallbacks; absent while closed.
    std::optional<SerialPortSettings> port_settings() const;
    void set_pause_for_testing(Pause pause);

private:
    // Writes one command with its line end; a write error disconnects.
    bool _send_single_command(const std::string& command);
    std::shared_ptr<SerialPort> current_port() const;
    // Closes `port` and forgets the settings, unless a new connect has replaced it meanwhile.
    void disconnect_after_failure(const std::shared_ptr<SerialPort>& port);

    Pause pause_;

    mutable std::mutex mutex_;
    // Shared so that a write under way on the engine thread keeps the device while the GUI thread
    // disconnects; closing it makes that write fail at once.
    std::shared_ptr<SerialPort> port_;
    std::optional<nlohmann::ordered_json> config_;
};

}  // namespace rts
