#pragma once

// An open serial port that the serial link writes its commands to. Ports the host describes as
// serial devices are driven through libserialport; terminals it does not describe (pseudo-terminals
// of virtual serial ports and port bridges) are driven through termios directly.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rts {

// Anything the port or the system refuses: opening, configuring, writing.
class SerialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SerialParity { NONE, EVEN, ODD, MARK, SPACE };

struct SerialPortSettings {
    std::string port;
    int baudrate = 115200;
    int bytesize = 8;
    SerialParity parity = SerialParity::NONE;
    int stopbits = 1;
    // A write that cannot finish in this time fails: a line held up by its other end must not hold
    // the engine thread for ever.
    std::chrono::milliseconds write_timeout{1000};
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The name the port was opened by, as the operator gave it.
    const std::string& name() const { return settings_.port; }
    const SerialPortSettings& settings() const { return settings_; }

    // Writes all of `bytes` or throws SerialError (also when the port was closed meanwhile).
    void write(std::string_view bytes);
    // Another thread may be writing: that write stops within a few milliseconds and fails. The
    // device itself is released when the last owner lets go of the object.
    void close() { closed_.store(true, std::memory_order_release); }
    bool is_closed() const { return closed_.load(std::memory_order_acquire); }

protected:
    explicit SerialPort(SerialPortSettings settings) : settings_(std::move(settings)) {}

    // Writes some of `bytes` within `timeout`; the count written (0 when the time ran out) or a
    // SerialError.
    virtual std::size_t write_some(std::string_view bytes, std::chrono::milliseconds timeout) = 0;

private:
    SerialPortSettings settings_;
    std::atomic<bool> closed_{false};
};

// Opens and configures the port (no flow control). Throws std::invalid_argument for a setting no
// port can take (byte size outside 5..8, stop bits other than 1 or 2, a baud rate of 0 or less)
// and SerialError when the device cannot be opened or configured.
std::unique_ptr<SerialPort> open_serial_port(const SerialPortSettings& settings);

// Device names of the host's serial ports, as libserialport finds them.
std::vector<std::string> list_serial_ports();

}  // namespace rts
