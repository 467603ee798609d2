#pragma once

// The SFP link to the radar: a transport bound to a local UDP port, sending scenarios and live
// updates in the legacy text dialect or as JSON documents, and SYNC requests. It only moves bytes:
// everything received goes to the datagram sink that whoever owns the run attached.

#include "core/links/communicator_interface.hpp"
#include "core/sfp/sfp_datagram_sink.hpp"
#include "core/sfp/sfp_transport.hpp"
#include "core/sfp/sync_link.hpp"
#include "utils/network.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rts {

// Pause after each legacy command of a scenario send, so the radar takes them one at a time.
constexpr std::chrono::milliseconds SCENARIO_COMMAND_PAUSE{50};

class SFPCommunicator : public CommunicatorInterface, public SyncRequestSender {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    SFPCommunicator();
    ~SFPCommunicator() override;
    SFPCommunicator(const SFPCommunicator&) = delete;
    SFPCommunicator& operator=(const SFPCommunicator&) = delete;

    // `config` is the "sfp" block: "ip", "port", "local_port", optional "use_json_protocol" and
    // "accept_any_sender".
    bool connect(const nlohmann::ordered_json& config) override;
    void disconnect() override;
    bool is_open() const override;
    bool send_scenario(const Scenario& scenario) override;
    bool send_commands(const std::vector<std::string>& commands) override;
    bool send_sync_request(std::uint32_t cookie) override;

    bool _use_json_protocol() const override;
    bool carries_radar_reports() const override { return true; }

    // Where the datagrams and payloads of the next connect go; none: they are received and dropped.
    // The sink of a running transport stays until the link is closed.
    void set_datagram_sink(std::shared_ptr<SfpDatagramSink> sink);
    std::shared_ptr<SfpDatagramSink> datagram_sink() const;
    bool offers_connection_state_callbacks() const override { return true; }
    CallbackId add_connection_state_callback(ConnectionStateCallback callback) override;
    void remove_connection_state_callback(CallbackId id) override;

    // True when the local UDP port of `config` can be bound; the radar is not contacted.
    static bool test_connection(const nlohmann::ordered_json& config);
    static std::vector<std::string> list_available_ports() { return {}; }

    // Kept for callers of the old interface; the datagram sink owns the handlers now.
    void add_payload_handlers(const SfpPayloadHandlerMap& handlers);
    void remove_payload_handlers(const SfpPayloadHandlerMap& handlers);

    // One text sent unchanged on flow 'R' (the packet inspector); the transport's result. Every send
    // goes through here.
    virtual bool _send_single_command(const std::string& command);
    // Writes `content` to "{prefix}_{local timestamp}.json" in the temp folder when
    // "save_sfp_json_payloads" is on; failures are logged only.
    void _save_json_payload_to_temp(const std::string& content, const std::string& prefix) const;
    // A JSON document re-written in the compact form and ended by a line feed; any other text,
    // including text that does not parse, unchanged.
    static std::string _compact_json_if_needed(const std::string& text);

    // The bound local address of the running transport (tests use port numbers they picked).
    std::optional<UdpEndpoint> local_endpoint() const;
    std::optional<UdpEndpoint> destination() const;
    void set_pause_for_testing(Pause pause);

private:
    struct Link {
        std::shared_ptr<SfpTransport> transport;
        UdpEndpoint destination;
    };
    // The transport and destination of the open link, shared so that a send already under way
    // keeps them alive while another thread disconnects.
    std::optional<Link> current_link() const;
    void notify_connection_state();
    bool send_json_document(const std::string& compact_text, const char* save_prefix);
    bool send_legacy_scenario(const Scenario& scenario);

    Pause pause_;

    mutable std::mutex mutex_;
    std::shared_ptr<SfpTransport> transport_;
    std::shared_ptr<SfpDatagramSink> sink_;
    // The sink the running transport delivers to.
    std::shared_ptr<SfpDatagramSink> connected_sink_;
    std::optional<UdpEndpoint> destination_;
    std::optional<nlohmann::ordered_json> config_;
    bool use_json_ = false;

    std::mutex callbacks_mutex_;
    CallbackList<void(bool)> callbacks_;
};

}  // namespace rts
