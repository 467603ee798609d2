#pragma once

// Renders target states and control orders into the radar's command texts: the legacy text
// commands and the JSON payloads. Stateless; sends nothing and adds no line ends (except the
// reset payloads, which carry their own newline). A number that is not finite is never rendered:
// the functions that take target states throw std::invalid_argument naming the target and field.

#include "core/model/target_record.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rts {

// Extra members appended to a target's JSON entry, by target id ("TR", "TD" for turns).
using TurnParams = std::map<int, nlohmann::ordered_json>;

std::string build_tgtinit(const TargetRecord& target);
std::string build_tgtset_from_target_state(const TargetRecord& target, bool include_flags = false);
// `updates` maps field names (range_nm, azimuth_deg, velocity_fps, heading_deg, altitude_ft,
// active, traceable, restart) to values; an absent state value is written as "*".
std::string build_tgtset_selective(int target_id, const nlohmann::ordered_json& updates);
std::string build_tgtreset(int target_id = -1);
std::string build_pause();
std::string build_continue();
std::string build_aclatch();
std::string build_acunlatch();
std::string build_reset();

// The indented JSON document that updates all listed targets.
std::string build_json_update(const std::vector<TargetRecord>& targets,
                              const std::optional<std::string>& global_cmd = std::nullopt,
                              const TurnParams& turn_params = {});
// The same document as a JSON value, for callers that re-serialise it.
nlohmann::ordered_json json_update_document(const std::vector<TargetRecord>& targets,
                                            const std::optional<std::string>& global_cmd = std::nullopt,
                                            const TurnParams& turn_params = {});

// Compact payloads, each ending in "\n", that zero and stop targets 0..max_id, as many per payload
// as fit in max_bytes (measured before the newline). Throws std::invalid_argument for an id above
// the largest target id.
std::vector<std::string> build_json_reset_ids(int max_id = 31, int max_bytes = 1020);

// The fixed texts that reset the radar: every target inactive (legacy) and the JSON global reset.
constexpr const char* LEGACY_RESET_ALL_COMMAND = "tgtset /-s\n";
constexpr const char* JSON_GLOBAL_RESET_COMMAND = "{\"CMD\":\"reset\"}\n";

}  // namespace rts
