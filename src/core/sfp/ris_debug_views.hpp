#pragma once

// The readable views of a RIS status payload that the packet inspector shows.

#include "core/sfp/sfp_ris_payloads.hpp"

#include <string>

namespace rts {

// The plain-text view's heading lines.
std::string ris_status_text();

// Every scenario field and every slot's fields by name, in layout order, indented by 2; single
// precision values are written as their exact double value.
std::string ris_status_json(const SfpRisStatusPayload& payload);

}  // namespace rts
