/*
 * Prints the commands that would carry a scenario: by default the legacy text commands one per
 * line, with --json a single update payload, and with --reset-ids the payloads that reset target
 * ids. The option combinations are checked before the scenario is loaded, and the reset limits
 * afterwards, before anything is printed. The scenario file is required and loaded even for
 * --reset-ids, although the reset payloads do not depend on its content.
 */
#include "core/commands/command_builder.hpp"
#include "core/commands/legacy_scenario_commands.hpp"
#include "core/model/models.hpp"
#include "app/rtsim/cli_args.hpp"
#include "app/rtsim/cli_error.hpp"
#include "app/rtsim/rtsim.hpp"
#include "app/rtsim/scenario_source.hpp"

#include <fmt/format.h>

#include <limits>
#include <ostream>

namespace rts::cli {

namespace {

// Narrowing comes after the check because a plain cast could turn 5000000000 into the unrelated
// but plausible 705032704.
int bounded_int(long long value, const char* name) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw CliError(std::string(name) + " is out of range");
    }
    return static_cast<int>(value);
}

// The payload of the first id alone, without its newline: the builder measures batches from the
// first id, and when not even that fits it puts every id into one payload, far over the limit.
int single_entry_payload_bytes() {
    // With the size limit at its maximum, the one id 0 cannot be split, so front() is the whole
    // payload. A text of 50 bytes with its newline counts as 49.
    return static_cast<int>(build_json_reset_ids(0, std::numeric_limits<int>::max()).front().size()) - 1;
}

}  // namespace

int run_commands_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const CliArgs options(args, {"--scenario-file", "--scenario", "--max-id", "--max-bytes"},
                          {"--json", "--reset-ids"});
    const auto file = options.required("--scenario-file");
    const bool reset_ids = options.has("--reset-ids");
    if (reset_ids && options.has("--json")) throw CliError("--json and --reset-ids exclude each other");
    if (!reset_ids && (options.has("--max-id") || options.has("--max-bytes"))) {
        throw CliError("--max-id and --max-bytes go with --reset-ids");
    }

    const Scenario scenario = load_scenario(file, options.value("--scenario"), err);

    if (reset_ids) {
        const int max_id = bounded_int(options.integer("--max-id").value_or(31), "--max-id");
        const int max_bytes = bounded_int(options.integer("--max-bytes").value_or(1020), "--max-bytes");
        if (max_id < MIN_TARGET_ID || max_id > MAX_TARGET_ID) {
            throw CliError(fmt::format("--max-id must be between {} and {}", MIN_TARGET_ID, MAX_TARGET_ID));
        }
        // Refusing a limit below one entry keeps the builder out of its oversized single-payload
        // case.
        if (const int minimum = single_entry_payload_bytes(); max_bytes < minimum) {
            throw CliError(fmt::format("--max-bytes must be at least {}, the size of one entry's payload", minimum));
        }
        // No newline is added, as the payloads end with their own.
        for (const auto& payload : build_json_reset_ids(max_id, max_bytes)) out << payload;
        return EXIT_OK;
    }

    if (options.has("--json")) {
        std::vector<TargetRecord> records;
        for (const auto& target : scenario.get_all_targets()) records.emplace_back(*target);
        out << build_json_update(records) << '\n';
        return EXIT_OK;
    }
    for (const auto& command : build_legacy_scenario_commands(scenario)) out << command << '\n';
    return EXIT_OK;
}

}  // namespace rts::cli
