/*
 * Opens a serial port by name and writes to it in short slices, so that a close from another
 * thread is noticed. Opening first checks the settings, then resolves links, then asks
 * libserialport for the device, and turns to the termios port when the library does not know it.
 * Either way the caller gets a SerialPort whose write() loop keeps the deadline and the closed
 * flag, while the concrete class supplies only write_some(). Refused settings raise
 * std::invalid_argument before a device is touched; later failures raise SerialError.
 */
#include "core/links/serial_port.hpp"

#include "core/links/tty_serial_port.hpp"

#include <libserialport.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace rts {

namespace {

// How often a write looks whether another thread closed the port meanwhile.
constexpr std::chrono::milliseconds WRITE_SLICE{20};

// For SP_ERR_FAIL the text comes from the system's last error, so call this straight after the
// failing library call, before another call can replace that error.
std::string describe(sp_return code) {
    switch (code) {
        case SP_ERR_ARG:
            return "invalid argument";
        case SP_ERR_MEM:
            return "out of memory";
        case SP_ERR_SUPP:
            return "operation not supported by this port";
        case SP_ERR_FAIL: {
            char* message = sp_last_error_message();
            std::string text = message != nullptr ? message : "unknown failure";
            // The message belongs to the library's allocator; it is copied into `text` first
            // because it is gone after this.
            sp_free_error_message(message);
            return text;
        }
        case SP_OK:
            break;
    }
    return "unknown failure";
}

// Error codes of the library are negative and SP_OK is 0, so only a negative code throws.
void check(sp_return code, std::string_view what) {
    if (code < 0) throw SerialError(fmt::format("{}: {}", what, describe(code)));
}

struct PortDeleter {
    void operator()(sp_port* port) const { sp_free_port(port); }
};
using PortHandle = std::unique_ptr<sp_port, PortDeleter>;

// Takes a port that is already open and configured. The destructor body closes it before the
// member's deleter frees it; the deleter alone would not close it.
class LibSerialPort final : public SerialPort {
public:
    LibSerialPort(PortHandle port, const SerialPortSettings& settings) : SerialPort(settings), port_(std::move(port)) {}
    ~LibSerialPort() override { sp_close(port_.get()); }

protected:
    std::size_t write_some(std::string_view bytes, std::chrono::milliseconds timeout) override {
        // A time-out of 0 would mean "wait for ever" to the library.
        const auto timeout_ms = static_cast<unsigned int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1));
        // May return fewer bytes than asked when the time runs out; write() then offers the rest
        // again.
        const sp_return written = sp_blocking_write(port_.get(), bytes.data(), bytes.size(), timeout_ms);
        if (written < 0) throw SerialError(fmt::format("write failed: {}", describe(written)));
        return static_cast<std::size_t>(written);
    }

private:
    PortHandle port_;
};

sp_parity library_parity(SerialParity parity) {
    switch (parity) {
        case SerialParity::EVEN:
            return SP_PARITY_EVEN;
        case SerialParity::ODD:
            return SP_PARITY_ODD;
        case SerialParity::MARK:
            return SP_PARITY_MARK;
        case SerialParity::SPACE:
            return SP_PARITY_SPACE;
        case SerialParity::NONE:
            break;
    }
    return SP_PARITY_NONE;
}

void validate(const SerialPortSettings& settings) {
    if (settings.baudrate <= 0) throw std::invalid_argument(fmt::format("Not a valid baudrate: {}", settings.baudrate));
    if (settings.bytesize < 5 || settings.bytesize > 8) {
        throw std::invalid_argument(fmt::format("Not a valid byte size: {}", settings.bytesize));
    }
    if (settings.stopbits != 1 && settings.stopbits != 2) {
        throw std::invalid_argument(fmt::format("Not a valid stop bit size: {}", settings.stopbits));
    }
}

}  // namespace

// The closed flag is tested before the empty check, so even an empty write fails on a closed port.
// The empty check precedes the deadline, so a write whose last byte went out late still succeeds.
// With 1000 ms allowed, slices last at most 20 ms; with 5 ms left, the slice is 5 ms.
void SerialPort::write(std::string_view bytes) {
    const auto deadline = std::chrono::steady_clock::now() + settings_.write_timeout;
    do {
        if (is_closed()) throw SerialError("Attempting to use a port that is not open");
        if (bytes.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) throw SerialError("Write timeout");
        // Rounds up: 0.3 ms left becomes 1 ms, where plain truncation would give a wait of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        bytes.remove_prefix(std::min(write_some(bytes, std::min(left, WRITE_SLICE)), bytes.size()));
    } while (true);
}

std::unique_ptr<SerialPort> open_serial_port(const SerialPortSettings& settings) {
    validate(settings);
    // Names such as /dev/serial/by-id/... are links; the library only knows the device they lead to.
    std::error_code error;
    // Needs the path to exist, so a missing device fails here with the system's error text.
    const std::filesystem::path device = std::filesystem::canonical(settings.port, error);
    if (error) {
        throw SerialError(
            fmt::format("could not open port {}: [Errno {}] {}", settings.port, error.value(), error.message()));
    }

    sp_port* found = nullptr;
    if (sp_get_port_by_name(device.c_str(), &found) != SP_OK) {
        // The library lists only what the kernel shows as serial hardware; a pseudo-terminal is
        // written to the same way through termios.
        return open_tty_serial_port(device.string(), settings);
    }
    // Owns the library's handle from here on, so each throw below frees it.
    PortHandle port(found);
    const std::string context = fmt::format("could not open port {}", settings.port);
    check(sp_open(port.get(), SP_MODE_READ_WRITE), context);
    try {
        const std::string setup = fmt::format("could not configure port {}", settings.port);
        check(sp_set_baudrate(port.get(), settings.baudrate), setup);
        check(sp_set_bits(port.get(), settings.bytesize), setup);
        check(sp_set_parity(port.get(), library_parity(settings.parity)), setup);
        check(sp_set_stopbits(port.get(), settings.stopbits), setup);
        check(sp_set_flowcontrol(port.get(), SP_FLOWCONTROL_NONE), setup);
    } catch (...) {
        // No LibSerialPort exists yet to close the opened port, and the handle's deleter only
        // frees it.
        sp_close(port.get());
        throw;
    }
    return std::make_unique<LibSerialPort>(std::move(port), settings);
}

std::vector<std::string> list_serial_ports() {
    std::vector<std::string> names;
    sp_port** ports = nullptr;
    // A failed listing looks the same to the caller as a host with no ports: an empty list.
    if (sp_list_ports(&ports) != SP_OK) return names;
    for (sp_port** entry = ports; *entry != nullptr; ++entry) {
        if (const char* name = sp_get_port_name(*entry)) names.emplace_back(name);
    }
    sp_free_port_list(ports);
    return names;
}

}  // namespace rts
