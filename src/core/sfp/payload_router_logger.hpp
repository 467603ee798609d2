#pragma once

// The one logger of the pieces behind the payload router (feed, tap, report screen), so that the
// logger levels panel reaches all of them under the router's name.

#include "utils/logger.hpp"

namespace rts {

inline logging::Logger& payload_router_logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.payload_router");
    return instance;
}

}  // namespace rts
