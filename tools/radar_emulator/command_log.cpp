/*
 * Writes each carried-out command as one line of JSON to a stdio file that is closed with the log.
 */
#include "radar_emulator/command_log.hpp"

#include "radar_emulator/emulator_logger.hpp"
#include "utils/json_text.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace rts::emulator {

std::optional<CommandLog> CommandLog::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        emulator_logger().error("Cannot open the command log '{}': {}.", path, std::strerror(errno));
        return std::nullopt;
    }
    return CommandLog(file);
}

std::string CommandLog::format_line(const ExecutedCommand& command) {
    // The ordered type keeps the keys in the order they are added here.
    nlohmann::ordered_json line;
    line["t"] = command.received_s;
    line["kind"] = std::string(command_kind_name(command.kind));
    line["text"] = command.text;
    // Received at 10.0 s and executed at 12.5 s gives "executed_t" 12.5; equal times leave it out.
    if (command.executed_s > command.received_s) line["executed_t"] = command.executed_s;
    return dump_compact(line);
}

void CommandLog::write(const ExecutedCommand& command) {
    if (!file_) return;
    const std::string line = format_line(command) + "\n";
    // Buffered text may fail only at the flush, so both results are checked. Later commands are
    // still tried after an error.
    if (std::fputs(line.c_str(), file_.get()) < 0 || std::fflush(file_.get()) != 0) {
        emulator_logger().error("Writing the command log failed: {}.", std::strerror(errno));
    }
}

}  // namespace rts::emulator
