#pragma once

// The emulated radar without socket or clock: it takes datagrams and the emulator time, and hands
// the datagrams it sends to a sink. The run loop feeds it from the real socket and the steady clock;
// tests feed it directly on virtual time.

#include "core/sfp/sfp_reassembler.hpp"
#include "radar_emulator/applied_state_log.hpp"
#include "radar_emulator/command_interpreter.hpp"
#include "radar_emulator/command_log.hpp"
#include "radar_emulator/emulator_options.hpp"
#include "radar_emulator/emulator_stats.hpp"
#include "radar_emulator/impairment_scheduler.hpp"
#include "radar_emulator/ownship_model.hpp"
#include "radar_emulator/receive_delay.hpp"
#include "radar_emulator/target_table.hpp"
#include "radar_emulator/timetag_clock.hpp"
#include "utils/network.hpp"

#include <functional>
#include <optional>
#include <span>

namespace rts::emulator {

class EmulatorCore {
public:
    // Sends one datagram; false when it did not go out.
    using DatagramSink = std::function<bool(std::span<const std::uint8_t> datagram, const UdpEndpoint& destination)>;

    // The logs may be null; when given they must outlive the core.
    EmulatorCore(const EmulatorOptions& options, DatagramSink sink, CommandLog* command_log = nullptr,
                 AppliedStateLog* applied_log = nullptr);

    // One datagram that arrived at emulator time `now_s`: acknowledged when asked, reassembled, and
    // carried out (command script) or answered (SYNC request) at once, or, with a command delay,
    // when that delay has passed (at a later `tick`).
    void receive(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender, double now_s);
    // Does whatever is due at `now_s`: takes in the received datagrams whose delay has passed, sends
    // reports and extra flows on their schedules (once the peer is known), then the datagrams whose
    // delay has passed.
    void tick(double now_s);
    // Sends everything still waiting in the impairments, for a clean stop. Received datagrams still
    // on their delay are dropped: at the stop they have not reached the radar yet.
    void flush();
    // The next time `tick` has something to do; never earlier than `now_s`.
    double next_wakeup_s(double now_s) const;

    std::optional<UdpEndpoint> peer() const { return peer_; }
    const TargetTable& targets() const { return table_; }
    const OwnshipModel& ownship() const { return ownship_; }
    const CommandInterpreter& interpreter() const { return interpreter_; }
    EmulatorStats stats() const;

private:
    struct Schedule {
        // 0 or less: off.
        double period_s = 0.0;
        double next_s = 0.0;
        bool enabled() const { return period_s > 0.0; }
        // True when due at `now_s`; moves on by one period, or restarts from now after a stall.
        bool take(double now_s);
    };

    void take_in(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender, double arrival_s, double now_s);
    void take_in_due(double now_s);
    void dispatch_payload(std::uint8_t flow, std::uint8_t tid, std::span<const std::uint8_t> payload,
                          const UdpEndpoint& sender, double arrival_s, double now_s);
    void answer_sync(std::uint8_t tid, std::span<const std::uint8_t> payload, const UdpEndpoint& sender,
                     double arrival_s, double now_s);
    void learn_peer(const UdpEndpoint& sender, double now_s);
    bool accepts(const UdpEndpoint& sender) const;

    void send_ris_status(double now_s);
    void send_image(double now_s);
    void send_json_status(double now_s);
    void send_binary(double now_s);
    // Into the impairments, with ACQ_REQ on every N-th datagram.
    void emit(Datagram datagram, double now_s);
    void send_now(std::span<const std::uint8_t> datagram, const UdpEndpoint& destination);
    void log_command(const ExecutedCommand& command);

    EmulatorOptions options_;
    DatagramSink sink_;
    CommandLog* command_log_;
    AppliedStateLog* applied_log_;

    TargetTable table_;
    CommandInterpreter interpreter_;
    OwnshipModel ownship_;
    TimetagClock timetag_;
    ImpairmentScheduler impairments_;
    ReceiveDelay receive_delay_;
    PositionNoise noise_;
    SfpReassembler reassembler_;

    std::optional<UdpEndpoint> peer_;
    Schedule report_schedule_;
    Schedule image_schedule_;
    Schedule json_schedule_;
    Schedule binary_schedule_;

    std::uint8_t ris_tid_ = 0;
    std::uint8_t json_tid_ = 0;
    std::uint8_t binary_tid_ = 0;
    std::uint32_t image_counter_ = 0;
    std::uint32_t binary_counter_ = 0;
    std::uint64_t emitted_ = 0;
    std::size_t last_reported_targets_ = 0;
    EmulatorStats stats_;
};

}  // namespace rts::emulator
