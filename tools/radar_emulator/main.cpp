// radar-emulator: a radar peer on the SFP link, for tests, demos and trying the tool without a radar.

#include "radar_emulator/emulator_logger.hpp"
#include "radar_emulator/emulator_options.hpp"
#include "radar_emulator/radar_emulator.hpp"

#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

std::atomic<bool> stop_requested{false};
// A handler may touch only lock-free atomics or other signal-safe state; a flag that took a lock
// could deadlock if the signal interrupted a thread holding that lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void on_stop_signal(int /*signal*/) {
    stop_requested.store(true);
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the poll returns at once and the loop sees the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace rts::emulator;

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parse_emulator_options(arguments);
    if (std::holds_alternative<HelpRequested>(parsed)) {
        fmt::print("{}", emulator_help_text());
        return 0;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
        fmt::print(stderr, "radar-emulator: {}\n", error->message);
        // Exit status 2 marks bad options, 1 a failed open, and 0 a normal run or a help request.
        return 2;
    }
    const auto& options = std::get<EmulatorOptions>(parsed);
    install_stderr_logging(options.log_level);
    // Installed before the socket opens, so a signal during start-up still ends in an orderly way:
    // the run loop sees the flag on its first check and the summary is printed.
    install_stop_handlers();

    RadarEmulator emulator(options);
    if (!emulator.open()) return 1;
    const auto local = emulator.local_endpoint();
    fmt::print("radar-emulator listening on {}:{}\n", local ? local->host : options.bind_host,
               local ? local->port : options.port);
    // When stdout is a pipe it is fully buffered, so without the flush a script waiting for this
    // line would not see it while the emulator runs.
    std::fflush(stdout);

    emulator.run(stop_requested);

    fmt::print("{}", format_summary(emulator.stats()));
    std::fflush(stdout);
    return 0;
}
