/*
 * Runs the emulated radar from two entry points, with time passed in by the caller. Datagrams go
 * from receive, through the receive delay, to take_in, which acknowledges, reassembles and hands
 * complete payloads to the command interpreter or to answer_sync. On tick, due flows are built
 * from the target table, the ownship and the time tag, then cut into datagrams that emit puts into
 * the impairments; send_now finally hands them to the sink. No scheduled flow starts before a peer
 * is known, and learning it lines up all four schedules.
 */
#include "radar_emulator/emulator_core.hpp"

#include "core/sfp/sfp_command_script.hpp"
#include "core/sfp/sfp_header.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "core/sfp/sfp_transport.hpp"
#include "radar_emulator/antenna_sweep.hpp"
#include "radar_emulator/emulator_logger.hpp"
#include "radar_emulator/image_payload_builder.hpp"
#include "radar_emulator/ris_payload_builder.hpp"
#include "radar_emulator/side_flow_payloads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace rts::emulator {

namespace {

// Noise draws come from their own generator, so turning noise on does not change the impairments.
constexpr std::uint64_t NOISE_SEED_MIX = 0x9E3779B97F4A7C15ULL;
// Likewise for the jitter on what is received.
constexpr std::uint64_t RECEIVE_SEED_MIX = 0xD1B54A32D192ED03ULL;
// RIS status, SYNC replies, JSON status and binary blocks each travel in one datagram.
constexpr std::size_t SINGLE_DATAGRAM_BYTES = 65535;

// Filled by position: all five options are doubles, so two swapped values would compile unnoticed.
ImpairmentSettings impairment_settings(const EmulatorOptions& options) {
    return {options.delay_ms, options.jitter_ms, options.loss, options.duplicate, options.reorder};
}

OwnshipState ownship_start(const EmulatorOptions& options) {
    OwnshipState state;
    state.latitude_deg = options.latitude_deg;
    state.longitude_deg = options.longitude_deg;
    state.altitude_m = options.ownship_altitude_m;
    // The only unit change here: 90 degrees becomes about 1.571 rad, which is West.
    state.heading_rad = options.ownship_heading_deg * DEG_TO_RAD;
    state.ground_speed_mps = options.ownship_speed_mps;
    return state;
}

// 20 Hz gives 0.05 s. A rate of 0 gives a period of 0, which Schedule reads as off, and is never
// divided by.
double period_of_rate(double rate_hz) {
    return rate_hz > 0.0 ? 1.0 / rate_hz : 0.0;
}

}  // namespace

bool EmulatorCore::Schedule::take(double now_s) {
    if (!enabled() || now_s < next_s) return false;
    // Steps from the planned slot, not from now, so late ticks do not add up to a drift. With a
    // period of 0.05 and a slot at 1.00, a tick at 1.02 plans 1.05; a tick at 1.30 finds 1.05
    // already past and plans 1.35.
    next_s += period_s;
    // After a stall the missed slots are skipped rather than sent in a burst.
    if (next_s <= now_s) next_s = now_s + period_s;
    return true;
}

// table_ is declared before interpreter_ in the class and so is built by the time the interpreter
// receives it; keep that order. The listeners set below capture `this`, so the core has to stay at
// its address while the interpreter can call them.
EmulatorCore::EmulatorCore(const EmulatorOptions& options, DatagramSink sink, CommandLog* command_log,
                           AppliedStateLog* applied_log)
    : options_(options),
      sink_(std::move(sink)),
      command_log_(command_log),
      applied_log_(applied_log),
      interpreter_(table_, InterpreterSettings{options.ignore_json_reset, options.never_clear}),
      ownship_(ownship_start(options)),
      timetag_(options.timetag_hz, options.timetag_start),
      impairments_(impairment_settings(options), options.seed),
      receive_delay_(options.command_delay_ms, options.command_jitter_ms, options.seed ^ RECEIVE_SEED_MIX),
      noise_(options.noise_m, options.seed ^ NOISE_SEED_MIX) {
    // Two options are rates and two are already periods; all four end up as seconds per slot.
    report_schedule_.period_s = period_of_rate(options.rate_hz);
    image_schedule_.period_s = options.image_every_s;
    json_schedule_.period_s = period_of_rate(options.json_status_hz);
    binary_schedule_.period_s = options.binary_every_s;
    interpreter_.set_listener([this](const ExecutedCommand& command) { log_command(command); });
    // The listener is set only when there is a log, so it can use the pointer unchecked.
    if (applied_log_ != nullptr) {
        interpreter_.set_state_listener([this](const AppliedTargetState& state) { applied_log_->write(state); });
    }
    // A peer given in the options is fixed from time 0, and no later sender replaces it.
    if (options.peer) learn_peer(*options.peer, 0.0);
}

// Only the host is compared, so the peer may send from a different port than the one it is served
// on. Until a peer is known, every sender is accepted.
bool EmulatorCore::accepts(const UdpEndpoint& sender) const {
    return options_.accept_any_sender || !peer_ || sender.host == peer_->host;
}

void EmulatorCore::learn_peer(const UdpEndpoint& sender, double now_s) {
    if (peer_) return;
    peer_ = sender;
    emulator_logger().info("Sending to {}.", sender);
    for (Schedule* schedule : {&report_schedule_, &image_schedule_, &json_schedule_, &binary_schedule_}) {
        schedule->next_s = now_s;
    }
}

void EmulatorCore::receive(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender, double now_s) {
    // Counted before any check, so foreign and invalid datagrams are included.
    ++stats_.datagrams_received;
    if (!receive_delay_.enabled()) {
        take_in(datagram, sender, now_s, now_s);
        return;
    }
    receive_delay_.submit(datagram, sender, now_s);
    // A jitter may draw no delay at all; then the datagram is not left waiting for the next tick.
    take_in_due(now_s);
}

// Keeps the arrival time apart from the time of taking in: a datagram that arrived at 2.0 with a
// 500 ms delay, picked up by a tick at 2.51, is passed on with 2.0 and 2.51.
void EmulatorCore::take_in_due(double now_s) {
    for (const auto& delayed : receive_delay_.take_due(now_s)) {
        take_in(delayed.bytes, delayed.sender, delayed.arrival_s, now_s);
    }
}

// The order of the checks matters: foreign hosts are dropped before they can get an
// acknowledgement or reach the reassembler, and bare acknowledgements are filtered out before the
// ACQ_REQ test.
void EmulatorCore::take_in(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender, double arrival_s,
                           double now_s) {
    if (!accepts(sender)) {
        ++stats_.foreign_datagrams;
        emulator_logger().debug("Dropped a datagram from {}: only the peer's host is served.", sender);
        return;
    }
    // Asking a span for more bytes than it has is undefined, so a short datagram is passed on at
    // its own length and left for the parser to refuse.
    const auto header_bytes = datagram.first(std::min(datagram.size(), SFPHeader::size()));
    const auto header = SFPHeader::from_bytes(header_bytes);
    if (!header) {
        ++stats_.invalid_datagrams;
        emulator_logger().warning("Datagram of {} bytes from {} is too small for an SFP header.", datagram.size(),
                                  sender);
        return;
    }
    if (datagram.size() == SFPHeader::size() && header->SFP_DIRECTION == SFP_DIRECTION_ACK) {
        // An acknowledgement carries ACQ_REQ itself; answering it would start an endless exchange.
        ++stats_.acks_received;
        return;
    }
    // Done for each datagram before reassembly, so a fragment is acknowledged even if its payload
    // never completes. The reply goes to the sender, since the peer may still be unknown, and
    // skips the impairments.
    if ((header->SFP_FLAGS & SFP_FLAG_ACQ_REQ) != 0) {
        const auto ack = build_acknowledgement(datagram.first<32>(), 0);
        send_now(ack, sender);
        ++stats_.acks_sent;
    }
    // Empty until the last missing fragment is in; only then is there a payload to dispatch.
    auto completed = reassembler_.add_fragment(*header, datagram.subspan(SFPHeader::size()));
    if (!completed) return;
    dispatch_payload(header->SFP_FLOW, header->SFP_TID, completed->data, sender, arrival_s, now_s);
}

// A payload is tried as a SYNC request first, then as a command script, which must both parse and
// carry the command script tag. The peer is learned only after these checks, so a stray payload
// cannot become the peer.
void EmulatorCore::dispatch_payload(std::uint8_t flow, std::uint8_t tid, std::span<const std::uint8_t> payload,
                                    const UdpEndpoint& sender, double arrival_s, double now_s) {
    if (is_sync_reply(payload)) {
        answer_sync(tid, payload, sender, arrival_s, now_s);
        return;
    }
    const auto script = SfpCommandScriptPayload::from_bytes(payload);
    if (!script || !script->script_tag.has_id(TAG_ID_COMMAND_SCRIPT)) {
        ++stats_.invalid_datagrams;
        emulator_logger().warning(
            "Payload of {} bytes on flow {} from {} is neither a command script nor a SYNC "
            "request{}.",
            payload.size(), flow, sender, script ? "" : fmt::format(" ({})", script.error()));
        return;
    }
    learn_peer(sender, now_s);
    const std::string text(script->script.begin(), script->script.end());
    interpreter_.execute_script(text, arrival_s, now_s);
}

void EmulatorCore::answer_sync(std::uint8_t tid, std::span<const std::uint8_t> payload, const UdpEndpoint& sender,
                               double arrival_s, double now_s) {
    const auto request = read_sync_reply(payload);
    if (!request) {
        ++stats_.invalid_datagrams;
        emulator_logger().warning("SYNC request from {} too short: {}", sender, request.error());
        return;
    }
    learn_peer(sender, now_s);
    // Rounded to whole milliseconds: 20 Hz gives 50, 30 Hz gives 33. The option parser keeps the
    // rate from 0.01 to 1000, hence a result from 100000 down to 1.
    const auto period_ms = static_cast<std::int32_t>(std::lround(1000.0 / options_.rate_hz));
    const auto reply = build_sync_reply_payload(*request, timetag_.at(now_s), period_ms);
    // Reuses the request's transaction id and leaves ris_tid_, the count for status reports,
    // alone.
    for (auto& datagram : fragment_payload(SFP_FLOW_RIS, tid, reply, SINGLE_DATAGRAM_BYTES)) {
        emit(std::move(datagram), now_s);
    }
    ++stats_.sync_replies;
    // SYNC does not pass through the interpreter, whose listener logs the other commands, so it is
    // logged here.
    log_command(ExecutedCommand{CommandKind::SYNC, fmt::format("SYNC {}", request->cc_cookie), arrival_s, now_s});
    // Sent at once (unless delayed), not at the next tick, so the measured round trip is the link's.
    for (const auto& datagram : impairments_.take_due(now_s)) send_now(datagram, *peer_);
}

// Commands that are due come first, so a report in the same tick already shows their effect and a
// peer learned from them is served at once. The impairments are emptied last, so a datagram
// without delay leaves in the tick that built it.
void EmulatorCore::tick(double now_s) {
    take_in_due(now_s);
    ownship_.advance_to(now_s);
    table_.advance_to(now_s);
    if (peer_) {
        if (report_schedule_.take(now_s)) send_ris_status(now_s);
        if (image_schedule_.take(now_s)) send_image(now_s);
        if (json_schedule_.take(now_s)) send_json_status(now_s);
        if (binary_schedule_.take(now_s)) send_binary(now_s);
        for (const auto& datagram : impairments_.take_due(now_s)) send_now(datagram, *peer_);
    }
}

void EmulatorCore::flush() {
    if (const auto lost = receive_delay_.take_all(); !lost.empty()) {
        emulator_logger().info("{} received datagrams still on their delay were dropped at the stop.", lost.size());
    }
    // Taken before the peer check, so the queue is emptied either way.
    const auto waiting = impairments_.take_all();
    if (!peer_) return;
    for (const auto& datagram : waiting) send_now(datagram, *peer_);
}

// Waits at most one second. At 10.0 with a report planned for 10.03 the answer is 10.03; a
// datagram overdue since 9.99 gives 10.0.
double EmulatorCore::next_wakeup_s(double now_s) const {
    double next = now_s + 1.0;
    if (peer_) {
        for (const Schedule* schedule : {&report_schedule_, &image_schedule_, &json_schedule_, &binary_schedule_}) {
            // learn_peer sets next_s on disabled schedules too; without this test that past time
            // would wake the loop without pause.
            if (schedule->enabled()) next = std::min(next, schedule->next_s);
        }
    }
    if (const auto due = impairments_.next_due_s()) next = std::min(next, *due);
    if (const auto due = receive_delay_.next_due_s()) next = std::min(next, *due);
    return std::max(next, now_s);
}

// The interpreter and the impairments keep their own counters; they are merged into a copy here,
// so stats_ itself does not hold them.
EmulatorStats EmulatorCore::stats() const {
    EmulatorStats result = stats_;
    const auto& commands = interpreter_.counters();
    result.commands_executed = commands.executed;
    result.unknown_commands = commands.unknown;
    result.malformed_commands = commands.malformed;
    result.ignored_clears = commands.ignored_clears;
    const auto& impaired = impairments_.counters();
    result.dropped = impaired.dropped;
    result.duplicated = impaired.duplicated;
    result.reordered = impaired.reordered;
    return result;
}

void EmulatorCore::send_ris_status(double now_s) {
    table_.advance_to(now_s);
    RisReport report;
    report.timetag = timetag_.at(now_s);
    report.paused = table_.paused();
    report.ownship = ownship_.state();
    report.antenna_azimuth_rad = antenna_azimuth_rad(now_s, options_.scan_sector_deg, options_.sweep_dps);
    report.targets = reportable_targets(table_.snapshot(), now_s, options_.acquisition_delay_s, options_.hidden_target_ids);
    // Three samples per target in a row, so the noise a seed gives depends on how many targets
    // were reported before.
    for (auto& target : report.targets) {
        target.x_m += noise_.sample();
        target.y_m += noise_.sample();
        target.z_m += noise_.sample();
    }
    // Kept for the JSON status. tick sends the RIS status first, so when both are due the JSON
    // count matches the report just built.
    last_reported_targets_ = report.targets.size();
    const auto payload = build_ris_status(report).to_bytes();
    // The id is taken once for the whole payload, so its fragments share it, and wraps from 255 to
    // 0.
    for (auto& datagram : fragment_payload(SFP_FLOW_RIS, ris_tid_++, payload, SINGLE_DATAGRAM_BYTES)) {
        emit(std::move(datagram), now_s);
    }
    ++stats_.ris_payloads_sent;
}

void EmulatorCore::send_image(double now_s) {
    const std::uint32_t frame = image_counter_++;
    // Frame 0 goes out on the MFD flow, frame 1 on the SAR flow, and so on in turn.
    const std::uint8_t flow = frame % 2 == 0 ? SFP_FLOW_MFD : SFP_FLOW_SAR;
    // One transaction id per image across both flows, wrapping at 256.
    const auto tid = static_cast<std::uint8_t>(frame & 0xFFU);
    const auto payload = build_test_image_payload(frame, timetag_.at(now_s), ownship_.state());
    // Uses the default fragment size, not the single-datagram limit the other flows pass.
    for (auto& datagram : fragment_payload(flow, tid, payload)) emit(std::move(datagram), now_s);
    ++stats_.images_sent;
}

void EmulatorCore::send_json_status(double now_s) {
    JsonStatus status;
    status.timetag = timetag_.at(now_s);
    status.antenna_azimuth_rad = antenna_azimuth_rad(now_s, options_.scan_sector_deg, options_.sweep_dps);
    status.ownship = ownship_.state();
    status.reported_targets = last_reported_targets_;
    status.paused = table_.paused();
    const std::string text = build_json_status(status);
    // Only a view of `text`, which must stay alive until the payload has been cut up.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (auto& datagram : fragment_payload(SFP_FLOW_JSON, json_tid_++, bytes, SINGLE_DATAGRAM_BYTES)) {
        emit(std::move(datagram), now_s);
    }
    ++stats_.json_status_sent;
}

void EmulatorCore::send_binary(double now_s) {
    const auto payload = build_binary_payload(binary_counter_++, timetag_.at(now_s));
    for (auto& datagram : fragment_payload(SFP_FLOW_BIN, binary_tid_++, payload, SINGLE_DATAGRAM_BYTES)) {
        emit(std::move(datagram), now_s);
    }
    ++stats_.binary_sent;
}

// Counts what was built, before the impairments drop or double anything. With ack_every at 3, the
// 3rd, 6th and 9th datagrams ask for an acknowledgement; 0 turns this off and also keeps the
// modulo from dividing by zero.
void EmulatorCore::emit(Datagram datagram, double now_s) {
    ++stats_.datagrams_generated;
    ++emitted_;
    if (options_.ack_every > 0 && emitted_ % options_.ack_every == 0) {
        // The header is already serialized, so the flag is set in its byte; the OR keeps the other
        // flags.
        datagram[static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_FLAGS"))] |= SFP_FLAG_ACQ_REQ;
        ++stats_.acks_requested;
    }
    impairments_.submit(std::move(datagram), now_s);
}

// The one way out to the sink, for acknowledgements too, so both counters include them. An empty
// sink counts as a failed send.
void EmulatorCore::send_now(std::span<const std::uint8_t> datagram, const UdpEndpoint& destination) {
    if (sink_ && sink_(datagram, destination)) {
        ++stats_.datagrams_sent;
    } else {
        ++stats_.send_failures;
    }
}

void EmulatorCore::log_command(const ExecutedCommand& command) {
    if (command_log_ != nullptr) command_log_->write(command);
}

}  // namespace rts::emulator
