#pragma once

#include "utils/logger.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace rts::emulator {

// The emulator's own logger; its records go to standard error (see install_stderr_logging).
logging::Logger& emulator_logger();

// Writes every record of `level` and above, from any logger, to standard error at once, in the
// program's usual line layout. The emulator has no event loop to drain the queued logging system.
void install_stderr_logging(logging::Level level);

// Received text as it may appear in a log line: control characters (escape sequences included)
// shown as '?', and cut after `max_chars` with "..." so one datagram cannot flood or repaint the
// operator's terminal.
std::string loggable(std::string_view text, std::size_t max_chars = 200);

}  // namespace rts::emulator
