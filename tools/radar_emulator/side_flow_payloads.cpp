/*
 * Builds the two side payloads from values passed in, keeping no state between calls; the caller
 * supplies the sequence number and time tag.
 */
#include "radar_emulator/side_flow_payloads.hpp"

#include "utils/byte_io.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

namespace rts::emulator {

std::string build_json_status(const JsonStatus& status) {
    // The ordered variant writes keys in the order they are assigned below; the plain json type
    // would sort them by name.
    nlohmann::ordered_json document;
    document["timetag"] = status.timetag;
    document["ant_nav_az"] = status.antenna_azimuth_rad;
    document["latitude"] = status.ownship.latitude_deg;
    document["longitude"] = status.ownship.longitude_deg;
    document["true_heading"] = status.ownship.heading_rad;
    document["baro_altitude"] = status.ownship.altitude_m;
    document["targets"] = status.reported_targets;
    document["paused"] = status.paused;
    return dump_compact(document);
}

std::vector<std::uint8_t> build_binary_payload(std::uint32_t sequence, std::uint32_t timetag) {
    ByteWriter writer(BINARY_PAYLOAD_SIZE);
    for (const char c : {'E', 'M', 'U', 'B'}) writer.write_u8(static_cast<std::uint8_t>(c));
    writer.write_u32(sequence);
    writer.write_u32(timetag);
    // Only the low 8 bits count, and the increment wraps from 255 to 0. Sequence 300 starts at 44,
    // and the 52 bytes after the header run up to 95.
    std::uint8_t value = static_cast<std::uint8_t>(sequence);
    while (writer.size() < BINARY_PAYLOAD_SIZE) writer.write_u8(value++);
    return writer.take();
}

}  // namespace rts::emulator
