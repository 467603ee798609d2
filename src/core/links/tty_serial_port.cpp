/*
 * Drives a terminal directly through termios and poll. Opening yields a non-blocking descriptor,
 * which must prove to be a terminal and take the settings before an object owns it. Writing waits
 * until the terminal has room, then hands over what fits. A result of 0 means "try again", and the
 * loop in SerialPort::write() decides when to give up.
 */
#include "core/links/tty_serial_port.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace rts {

namespace {

// Takes the error number by value, so callers must pass errno before another call can change it.
// On Linux, 2 gives "[Errno 2] No such file or directory".
std::string errno_text(int error_number) {
    return fmt::format("[Errno {}] {}", error_number, std::strerror(error_number));
}

// termios takes its own B constants for speeds. Only an exact match is accepted: 115200 gives
// B115200, while 12345 throws instead of being rounded to a neighbour.
speed_t speed_for(int baudrate) {
    static constexpr std::array<std::pair<int, speed_t>, 30> SPEEDS{{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    }};
    for (const auto& [rate, speed] : SPEEDS) {
        if (rate == baudrate) return speed;
    }
    throw SerialError(fmt::format("Invalid baud rate: {}", baudrate));
}

// Sole owner of the descriptor. close() in the base class only sets a flag, so the descriptor
// stays valid for a write under way until the object is destroyed.
class TtySerialPort final : public SerialPort {
public:
    TtySerialPort(int fd, const SerialPortSettings& settings) : SerialPort(settings), fd_(fd) {}
    ~TtySerialPort() override { ::close(fd_); }

protected:
    std::size_t write_some(std::string_view bytes, std::chrono::milliseconds timeout) override {
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
        if (polled < 0) {
            // A signal cut the wait short; 0 makes the caller go round again with the time that is
            // left.
            if (errno == EINTR) return 0;
            throw SerialError(fmt::format("write failed: {}", errno_text(errno)));
        }
        if (polled == 0) return 0;
        // A terminal whose other end is gone reports it here (a hang-up) rather than as writable.
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (ready.revents & POLLOUT) == 0) {
            // poll() reports this state in `revents` and sets no errno, so EIO is supplied for the
            // message.
            throw SerialError(fmt::format("write failed: {}", errno_text(EIO)));
        }
        // The descriptor does not block, so this may take only a part: if 4 of 10 bytes fit, 4 is
        // returned and the caller offers the other 6 next.
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            // The room that poll() saw can be gone by now; that is a retry, not a failure.
            if (errno == EAGAIN || errno == EINTR) return 0;
            throw SerialError(fmt::format("write failed: {}", errno_text(errno)));
        }
        return static_cast<std::size_t>(written);
    }

private:
    int fd_;
};

// Starts from the terminal's current settings and applies the changes in one call at the end, so
// an unsupported baud rate throws before the terminal is altered.
void configure(int fd, const SerialPortSettings& settings) {
    termios options{};
    if (::tcgetattr(fd, &options) != 0) {
        throw SerialError(fmt::format("Could not configure port: {}", errno_text(errno)));
    }
    ::cfmakeraw(&options);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // enables the receiver.
    options.c_cflag |= CLOCAL | CREAD;
    // The size bits must be cleared before one is chosen: raw mode sets CS8, and on Linux OR-ing
    // CS7 into that would leave CS8.
    options.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    options.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    switch (settings.bytesize) {
        case 5:
            options.c_cflag |= CS5;
            break;
        case 6:
            options.c_cflag |= CS6;
            break;
        case 7:
            options.c_cflag |= CS7;
            break;
        // Means 8 here, as open_serial_port() has already refused sizes outside 5 to 8.
        default:
            options.c_cflag |= CS8;
            break;
    }
    switch (settings.parity) {
        case SerialParity::NONE:
            break;
        case SerialParity::EVEN:
            options.c_cflag |= PARENB;
            break;
        case SerialParity::ODD:
            options.c_cflag |= PARENB | PARODD;
            break;
        case SerialParity::MARK:
            // CMSPAR makes the parity bit constant: 1 together with PARODD (mark), 0 without it
            // (space).
            options.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SerialParity::SPACE:
            options.c_cflag |= PARENB | CMSPAR;
            break;
    }
    if (settings.stopbits == 2) options.c_cflag |= CSTOPB;
    const speed_t speed = speed_for(settings.baudrate);
    ::cfsetispeed(&options, speed);
    ::cfsetospeed(&options, speed);
    if (::tcsetattr(fd, TCSANOW, &options) != 0) {
        throw SerialError(fmt::format("Could not configure port: {}", errno_text(errno)));
    }
}

}  // namespace

std::unique_ptr<SerialPort> open_tty_serial_port(const std::string& device, const SerialPortSettings& settings) {
    const std::string& name = settings.port;
    // O_NOCTTY keeps the device from becoming the process's controlling terminal. O_NONBLOCK
    // avoids waiting for a carrier on opening and stays set, which write_some() depends on.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw SerialError(fmt::format("could not open port {}: {}", name, errno_text(errno)));
    }
    try {
        // Turns away paths that open well but are no terminal, such as a regular file.
        if (::isatty(fd) == 0) throw SerialError(fmt::format("could not open port {}: not a serial port", name));
        configure(fd, settings);
    } catch (...) {
        ::close(fd);
        // No object owns the descriptor until the return below, so it is closed by hand before the
        // error goes on.
        throw;
    }
    return std::make_unique<TtySerialPort>(fd, settings);
}

}  // namespace rts
