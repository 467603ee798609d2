#pragma once

// Creates the tool's two links from the connection settings (the target link to the radar's
// signal processor and the LRU link), connects and closes them, and passes the SFP link's state
// changes on to whoever registered. GUI thread only.

#include "core/links/communicator_interface.hpp"
#include "utils/callback_list.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rts {

class SfpDatagramSink;
namespace logging {
class Logger;
}

// A new, unconnected link of a kind ("sfp", "serial", "tftp"); null for a kind it does not know.
using LinkFactory = std::function<std::shared_ptr<CommunicatorInterface>(const std::string& type)>;

// The links this program has: SFP, serial and TFTP.
std::shared_ptr<CommunicatorInterface> make_link(const std::string& type);

class CommunicatorManager {
public:
    using ConnectionStateCallback = Callback<void(bool is_connected)>;
    using CallbackId = std::uint64_t;

    struct Links {
        std::shared_ptr<CommunicatorInterface> target;
        bool target_connected = false;
        std::shared_ptr<CommunicatorInterface> lru;
        bool lru_connected = false;
    };

    // Without a logger nothing is logged.
    // `radar_receiver` takes what an SFP target link receives (none: it is dropped); an SFP LRU link
    // carries commands only.
    explicit CommunicatorManager(std::shared_ptr<SfpDatagramSink> radar_receiver, logging::Logger* logger = nullptr,
                                 bool defer_sfp_connection = true, LinkFactory factory = make_link);
    ~CommunicatorManager();
    CommunicatorManager(const CommunicatorManager&) = delete;
    CommunicatorManager& operator=(const CommunicatorManager&) = delete;

    // The "connection" settings with their "target" and "lru" blocks; null counts as empty.
    void set_config(const nlohmann::ordered_json& config);
    // With an optional LRU link, a configuration whose "lru" block names no link type sets up no
    // LRU link and says nothing about it. Off by default: the window warns that it has no LRU link.
    void set_lru_optional(bool optional) { lru_optional_ = optional; }
    const nlohmann::ordered_json& config() const { return config_; }

    // Closes the current links and creates new ones.
    Links initialize_communicators();
    // The operator's Connect: true when the target link is connected afterwards.
    bool connect_target();
    void disconnect_target();
    void shutdown();

    std::shared_ptr<CommunicatorInterface> target_communicator() const { return target_communicator_; }
    std::shared_ptr<CommunicatorInterface> lru_communicator() const { return lru_communicator_; }

    // The same callback registered again is kept once and keeps its id (see Callback).
    CallbackId add_connection_state_callback(ConnectionStateCallback callback);
    void remove_connection_state_callback(CallbackId id);

private:
    struct Notifier;

    std::pair<std::shared_ptr<CommunicatorInterface>, bool> _setup_communicator(
        const nlohmann::ordered_json& block, const std::string& name, const std::shared_ptr<SfpDatagramSink>& receiver);
    void _disconnect_communicator(const std::shared_ptr<CommunicatorInterface>& link, const std::string& name);

    std::shared_ptr<SfpDatagramSink> radar_receiver_;
    logging::Logger* logger_;
    const bool defer_sfp_connection_;
    LinkFactory factory_;
    nlohmann::ordered_json config_ = nlohmann::ordered_json::object();
    bool lru_optional_ = false;
    std::shared_ptr<CommunicatorInterface> target_communicator_;
    std::shared_ptr<CommunicatorInterface> lru_communicator_;
    // Shared with the callbacks registered on SFP links, which may outlive the manager.
    std::shared_ptr<Notifier> notifier_;
};

}  // namespace rts
