#pragma once

// The UDP end point of the SFP link: one bound socket and one receive thread that acknowledges
// datagrams when asked, reassembles fragments per (flow, transaction id) and hands whole payloads to
// the handlers of their flow. Sends wrap a command text into a single-fragment script payload, or
// pass a ready datagram through.

#include "core/sfp/sfp_reassembler.hpp"
#include "utils/network.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace rts {

constexpr std::size_t MAX_SCRIPT_PAYLOAD_SIZE = 1020;
// The size of a DataTag, where a script starts when nothing else says so.
constexpr std::size_t SCRIPT_TAG_SIZE = 8;
constexpr double SFP_TRANSPORT_JOIN_TIMEOUT_S = 2.0;
// Datagrams from a foreign sender are counted always, warned about at most this often.
constexpr double SFP_FOREIGN_SENDER_WARNING_INTERVAL_S = 1.0;

using SfpPayloadHandlerFunction = std::function<void(std::span<const std::uint8_t> payload)>;
// A handler is identified by its pointer, so the same handler can be found again for removal.
using SfpPayloadHandler = std::shared_ptr<const SfpPayloadHandlerFunction>;
using SfpPayloadHandlerMap = std::map<std::uint8_t, SfpPayloadHandler>;
using SfpRawPacketCallback = std::function<void(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender)>;
// Window size placed in acknowledgements, per flow; 0 for a flow not listed.
using SfpAckConfig = std::map<std::uint8_t, std::uint8_t>;

SfpPayloadHandler make_payload_handler(SfpPayloadHandlerFunction function);

struct SfpTransportConfig {
    // Local address and port to bind.
    std::string host = "0.0.0.0";
    std::uint16_t port = 0;
    // Only datagrams whose source address is this host are taken; the others are dropped before
    // anything sees them, so a stranger on the network can neither feed payloads nor make the
    // transport send acknowledgements elsewhere.
    std::string radar_host;
    // Takes datagrams from any sender.
    bool accept_any_sender = false;
    SfpAckConfig ack_config;
    SfpReassemblyLimits reassembly_limits;
};

// The 32 bytes that acknowledge a datagram whose header is `header`: direction '<', the given
// window, flags with "ACQ_REQ" set and "RESENT" cleared, every other byte as received.
std::array<std::uint8_t, 32> build_acknowledgement(std::span<const std::uint8_t, 32> header, std::uint8_t window);

// The datagram that carries `command` to the radar: the text trimmed of white space at both ends
// and ended by a line feed (unless empty), behind a single-fragment header. Absent when the text is
// longer than MAX_SCRIPT_PAYLOAD_SIZE bytes.
std::optional<std::vector<std::uint8_t>> build_script_command_datagram(std::string_view command, std::uint8_t flow,
                                                                       std::uint8_t tid);
// The command text as sent: trimmed, ended by a line feed unless empty.
std::string normalize_script_command(std::string_view command);

class SfpTransport {
public:
    SfpTransport(SfpTransportConfig config, const SfpPayloadHandlerMap& payload_handlers,
                 SfpRawPacketCallback raw_packet_callback = {});
    ~SfpTransport();
    SfpTransport(const SfpTransport&) = delete;
    SfpTransport& operator=(const SfpTransport&) = delete;

    void add_payload_handlers(const SfpPayloadHandlerMap& handlers);
    void remove_payload_handlers(const SfpPayloadHandlerMap& handlers);

    // True when the socket is bound and the receive thread runs.
    bool start();
    // Stops the thread (waiting up to SFP_TRANSPORT_JOIN_TIMEOUT_S) and closes the socket; safe to
    // call repeatedly.
    void shutdown();

    bool send_script_command(std::string_view command, const UdpEndpoint& destination,
                             std::uint8_t flow = SFP_FLOW_RIS);
    bool send_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& destination);

    bool is_open() const;
    bool is_receiving() const;
    // The bound address with the real port (useful after binding port 0); absent without a socket.
    std::optional<UdpEndpoint> local_endpoint() const;
    // Datagrams dropped because they did not come from the radar host.
    std::uint64_t foreign_datagrams_dropped() const;

    // What the receive loop does with each datagram it receives: empty ones and those of a foreign
    // sender are dropped, then the raw-packet callback sees it, then `process_datagram`.
    void handle_received(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender);
    // Parses, acknowledges (to `sender`, through the socket when there is one), reassembles and
    // dispatches one datagram. Needs no socket, so tests and the fuzz target drive it directly.
    void process_datagram(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender);

private:
    // Everything the receive thread touches, co-owned by it so that a thread abandoned after the
    // join time-out never reaches freed memory.
    struct Shared;
    struct Run;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

}  // namespace rts
