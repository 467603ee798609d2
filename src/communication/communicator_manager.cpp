/*
 * Builds the target and LRU links from the stored settings through the injected factory and keeps
 * shared pointers to them. initialize_communicators() closes the old pair, then sets up each link
 * from its own block; a deferred SFP link comes back unconnected and is opened later by
 * connect_target(). SFP state changes go through one shared Notifier, which passes them to the
 * registered callbacks. Settings are read only while links are set up or connected, so
 * set_config() leaves existing links as they are.
 */
#include "communication/communicator_manager.hpp"

#include "core/sfp/sfp_communicator.hpp"
#include "utils/logger.hpp"

#include <mutex>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

Json block_of(const Json& object, const char* key) {
    if (!object.is_object()) return Json::object();
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? Json::object() : *found;
}

bool is_empty_block(const Json& block) {
    return block.is_null() || (block.is_object() && block.empty());
}

// A type that is not text comes back as its JSON text: 5 becomes "5", which matches no link kind
// but still shows in the log.
std::string type_of(const Json& block) {
    const auto found = block.find("type");
    if (found == block.end() || found->is_null()) return {};
    return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

struct CommunicatorManager::Notifier {
    logging::Logger* logger = nullptr;
    std::mutex mutex;
    CallbackList<void(bool)> callbacks;

    // Callbacks run from a copy with the lock released, because a callback may add or remove
    // registrations and the mutex is not recursive. One removed meanwhile can still be called once
    // from the copy.
    void notify(bool is_connected) {
        std::vector<ConnectionStateCallback> copy;
        {
            std::lock_guard lock(mutex);
            copy = callbacks.snapshot();
        }
        for (const auto& callback : copy) {
            try {
                callback(is_connected);
            } catch (const std::exception& e) {
                if (logger) logger->log_exception(logging::Level::ERROR, e, "Connection state callback failed");
            }
        }
    }
};

CommunicatorManager::CommunicatorManager(std::shared_ptr<SfpDatagramSink> radar_receiver, logging::Logger* logger,
                                         bool defer_sfp_connection, LinkFactory factory)
    : radar_receiver_(std::move(radar_receiver)),
      logger_(logger),
      defer_sfp_connection_(defer_sfp_connection),
      factory_(std::move(factory)),
      notifier_(std::make_shared<Notifier>()) {
    notifier_->logger = logger_;
}

CommunicatorManager::~CommunicatorManager() = default;

void CommunicatorManager::set_config(const Json& config) {
    config_ = config.is_object() ? config : Json::object();
}

CommunicatorManager::Links CommunicatorManager::initialize_communicators() {
    // The old links are closed first because a new one may connect during setup, while the old one
    // could still hold the same port.
    _disconnect_communicator(target_communicator_, "target");
    _disconnect_communicator(lru_communicator_, "LRU");
    Links links;
    std::tie(links.target, links.target_connected) = _setup_communicator(block_of(config_, "target"), "Target", radar_receiver_);
    const Json lru = block_of(config_, "lru");
    if (!lru_optional_ || !type_of(lru).empty()) {
        std::tie(links.lru, links.lru_connected) = _setup_communicator(lru, "LRU", nullptr);
    }
    target_communicator_ = links.target;
    lru_communicator_ = links.lru;
    return links;
}

std::pair<std::shared_ptr<CommunicatorInterface>, bool> CommunicatorManager::_setup_communicator(
    const Json& block, const std::string& name, const std::shared_ptr<SfpDatagramSink>& receiver) {
    const std::string type = type_of(block);
    if (logger_) logger_->info("Initializing {} communicator of type: {}", name, type.empty() ? "None" : type);
    try {
        if (type == "sfp" || type == "serial" || type == "tftp") {
            const Json settings = block_of(block, type.c_str());
            auto link = factory_(type);
            if (link && type == "sfp") {
                if (const auto sfp = std::dynamic_pointer_cast<SFPCommunicator>(link)) sfp->set_datagram_sink(receiver);
                // The link holds only a weak reference, so a state change after the manager is
                // gone finds no notifier and is dropped. Registration comes before connect() so
                // that changes reported during it are passed on.
                const std::weak_ptr<Notifier> notifier = notifier_;
                link->add_connection_state_callback([notifier](bool is_open) {
                    if (auto alive = notifier.lock()) alive->notify(is_open);
                });
                // Returns before the warning below: an unconnected SFP link is the expected result
                // here, and its settings are not looked at until connect_target().
                if (defer_sfp_connection_) return {link, false};
            }
            // A link that cannot connect is dropped: the caller gets null, not a closed link to
            // retry.
            if (link && !is_empty_block(settings) && link->connect(settings)) return {link, true};
        }
    } catch (const std::exception& e) {
        if (logger_)
            logger_->log_exception(logging::Level::ERROR, e, "Failed to initialize or connect {} communicator.", name);
    }
    if (logger_) logger_->warning("Failed to initialize or connect {} communicator.", name);
    return {nullptr, false};
}

bool CommunicatorManager::connect_target() {
    try {
        if (!target_communicator_) initialize_communicators();
        const Json target = block_of(config_, "target");
        const Json sfp = block_of(target, "sfp");
        // Only an SFP link is connected in place, keeping the same object; other kinds, and SFP
        // without settings, go through a rebuild that also replaces the LRU link.
        if (type_of(target) == "sfp" && !is_empty_block(sfp) && target_communicator_) {
            return target_communicator_->connect(sfp);
        }
        const Links links = initialize_communicators();
        return links.target && links.target->is_open();
    } catch (const std::exception& e) {
        if (logger_) logger_->log_exception(logging::Level::ERROR, e, "Unhandled exception in connect_target");
        return false;
    }
}

void CommunicatorManager::disconnect_target() {
    _disconnect_communicator(target_communicator_, "target");
}

void CommunicatorManager::shutdown() {
    if (logger_) logger_->info("Shutting down all communicators.");
    _disconnect_communicator(target_communicator_, "target");
    _disconnect_communicator(lru_communicator_, "LRU");
}

// Errors end here so that shutdown() still reaches the second link. The stored pointer is kept,
// which lets connect_target() reopen the same SFP link.
void CommunicatorManager::_disconnect_communicator(const std::shared_ptr<CommunicatorInterface>& link,
                                                   const std::string& name) {
    if (!link) return;
    try {
        if (link->is_open()) link->disconnect();
    } catch (const std::exception& e) {
        if (logger_) logger_->log_exception(logging::Level::ERROR, e, "Error disconnecting {} communicator", name);
    }
}

CommunicatorManager::CallbackId CommunicatorManager::add_connection_state_callback(ConnectionStateCallback callback) {
    std::lock_guard lock(notifier_->mutex);
    return notifier_->callbacks.add(std::move(callback));
}

void CommunicatorManager::remove_connection_state_callback(CallbackId id) {
    std::lock_guard lock(notifier_->mutex);
    notifier_->callbacks.remove(id);
}

}  // namespace rts
