#pragma once

#include "core/links/serial_port.hpp"

#include <memory>
#include <string>

namespace rts {

// A terminal device opened and set up through termios: raw, local line, no flow control. For
// terminals libserialport cannot describe, such as the pseudo-terminals of virtual serial ports.
// `device` is the resolved path of `settings.port`. Throws SerialError.
std::unique_ptr<SerialPort> open_tty_serial_port(const std::string& device, const SerialPortSettings& settings);

}  // namespace rts
