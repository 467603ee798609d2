#pragma once

// A JSON target update that is longer than one command datagram carries, split into consecutive
// documents that each fit.

#include <cstddef>
#include <string>
#include <vector>

namespace rts {

// `compact_text` is one compact JSON document ending in a line feed. When it is at most `max_bytes`
// long, or is not an object with a "TGTS" array of more than one entry, it comes back unchanged
// as the only element. Otherwise its "TGTS" entries are spread in order over as few documents as
// fit, each compact and ending in a line feed; members other than "TGTS" (the global "CMD") go into
// the first document only. An entry that fits in no document on its own travels alone (and will
// be refused by the link as too long).
std::vector<std::string> split_json_target_update(const std::string& compact_text, std::size_t max_bytes);

}  // namespace rts
