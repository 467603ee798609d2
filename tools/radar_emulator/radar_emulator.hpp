#pragma once

// The emulator's run loop: one thread polls the socket with a time-out up to the core's next job,
// feeds received datagrams to the core and lets it send what is due, on the steady clock.

#include "radar_emulator/applied_state_log.hpp"
#include "radar_emulator/command_log.hpp"
#include "radar_emulator/emulator_core.hpp"
#include "radar_emulator/emulator_options.hpp"
#include "utils/network.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace rts::emulator {

class RadarEmulator {
public:
    explicit RadarEmulator(EmulatorOptions options);
    RadarEmulator(const RadarEmulator&) = delete;
    RadarEmulator& operator=(const RadarEmulator&) = delete;

    // Binds the socket and opens the command and applied logs; false (logged) when one fails. The
    // emulator's clock, and so its time tag, starts here.
    bool open();
    // The bound address with the real port; absent before `open`.
    std::optional<UdpEndpoint> local_endpoint() const;

    // Runs until `stop` is set or the duration has passed, then sends what is still waiting.
    void run(const std::atomic<bool>& stop);

    EmulatorStats stats() const;

private:
    double elapsed_s() const;
    void receive_ready_datagrams();

    EmulatorOptions options_;
    std::optional<UdpSocket> socket_;
    std::optional<CommandLog> command_log_;
    std::optional<AppliedStateLog> applied_log_;
    std::unique_ptr<EmulatorCore> core_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace rts::emulator
