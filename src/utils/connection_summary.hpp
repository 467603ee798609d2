#pragma once

// The one-line summary of a link's settings shown beside the Connect button, e.g.
// "192.168.1.10 (remote:60003 local:60002)", "/dev/ttyUSB0 @115200" or "10.0.0.5".

#include <nlohmann/json.hpp>

#include <string>

namespace rts {

// Summary of one link section ({"type": ..., "sfp"|"serial"|"tftp": {...}}); "-" when there is
// nothing to show or it cannot be formatted.
std::string format_connection_summary(const nlohmann::ordered_json& section);

// The `type` of the connection settings' target section as written, "-" when absent.
std::string connection_type_text(const nlohmann::ordered_json& connection);

}  // namespace rts
