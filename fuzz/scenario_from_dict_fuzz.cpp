// Arbitrary bytes as a stored scenario: whatever parses as JSON must load without crashing, skip
// what it cannot read, and write back a form that loads to the same scenario. Every target it
// keeps must render into commands at every moment of its flight: a number that overflowed would
// make the builder refuse it.
#include "core/commands/command_builder.hpp"
#include "core/model/models.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::ordered_json document;
    std::string error;
    if (!rts::parse_json_document(std::string_view(reinterpret_cast<const char*>(data), size), document, error)) {
        return 0;
    }

    std::ostringstream skipped;
    rts::Scenario scenario = rts::Scenario::from_dict(document, skipped);
    const auto stored = scenario.to_dict();

    std::ostringstream skipped_again;
    const rts::Scenario reread = rts::Scenario::from_dict(stored, skipped_again);
    if (!skipped_again.str().empty() || reread.to_dict() != stored) std::abort();

    const auto render = [&scenario] {
        std::vector<rts::TargetRecord> records;
        for (const auto& target : scenario.get_all_targets()) {
            records.emplace_back(*target);
            rts::build_tgtinit(*target);
        }
        rts::build_json_update(records);
    };
    try {
        render();
        for (int tick = 0; tick < 50 && !scenario.is_finished(); ++tick) {
            scenario.update_state(0.7);
            render();
        }
    } catch (const std::invalid_argument&) {
        std::abort();
    }
    return 0;
}
