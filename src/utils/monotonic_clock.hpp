#pragma once

#include <chrono>

namespace rts {

// Seconds of the host's monotonic clock: the time base of every state, hub entry and trace row.
inline double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace rts
