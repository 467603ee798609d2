#pragma once

// Every SFP wire structure in one include: the datagram header, the block tag, the command script,
// RIS status and SYNC payloads, and the image leader. All are little-endian with no padding.

#include "core/sfp/sfp_command_script.hpp"
#include "core/sfp/sfp_data_tag.hpp"
#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_image_leader.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
