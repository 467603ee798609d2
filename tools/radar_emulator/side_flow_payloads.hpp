#pragma once

// The optional extra flows: a small JSON status on 'J' and an opaque binary block on 'B'.

#include "radar_emulator/ownship_model.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rts::emulator {

struct JsonStatus {
    std::uint32_t timetag = 0;
    double antenna_azimuth_rad = 0.0;
    OwnshipState ownship;
    std::size_t reported_targets = 0;
    bool paused = false;
};

// Compact JSON: "timetag", "ant_nav_az" (radians), "latitude", "longitude", "true_heading"
// (radians), "baro_altitude" (metres), "targets" (how many the last report held), "paused".
std::string build_json_status(const JsonStatus& status);

constexpr std::size_t BINARY_PAYLOAD_SIZE = 64;

// "EMUB", the sequence number and the time tag (little-endian u32 each), then bytes counting up from
// the sequence number: recognisable in a hex view, meaningless to the tool.
std::vector<std::uint8_t> build_binary_payload(std::uint32_t sequence, std::uint32_t timetag);

}  // namespace rts::emulator
