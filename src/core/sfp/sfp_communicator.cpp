/*
 * Runs the UDP link to the radar and sends scenarios, commands and SYNC requests over it. connect
 * reads the settings, prepares the datagram sink, starts a transport and then publishes transport,
 * destination and protocol choice together under one mutex; disconnect takes them out again.
 * Senders work on a copy of the link taken under that mutex, so no network call is made while it
 * is held. In JSON mode a scenario travels as one or more JSON documents, otherwise as a series of
 * text commands. Connection callbacks have a mutex of their own and are called with neither mutex
 * held.
 */
#include "core/sfp/sfp_communicator.hpp"

#include "config.hpp"
#include "core/commands/command_builder.hpp"
#include "core/commands/json_payload_batches.hpp"
#include "core/commands/legacy_scenario_commands.hpp"
#include "core/model/scenario.hpp"
#include "core/model/target_record.hpp"
#include "core/sfp/sfp_ris_payloads.hpp"
#include "utils/csv_logger.hpp"
#include "utils/json_text.hpp"
#include "utils/logger.hpp"
#include "utils/printable_text.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

logging::Logger& logger() {
    // The reference is looked up once, at the first use.
    static logging::Logger& instance = logging::get_logger("target_simulator.core.sfp_communicator");
    return instance;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result points into the caller's text and must not outlive it. A text of blanks alone gives
// an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A port number from the settings, which operators write as a number or as text.
std::uint16_t port_number(const Json& value, const char* key) {
    // Starts out of range, so a NaN or infinite setting, which leaves it untouched, is refused by
    // the range check below.
    long long number = -1;
    if (value.is_number_integer()) {
        number = value.get<long long>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        // The fraction is cut off, not rounded: 55001.9 gives 55001.
        if (std::isfinite(real)) number = static_cast<long long>(real);
    } else if (value.is_string()) {
        const std::string_view text = trimmed(value.get_ref<const std::string&>());
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The whole trimmed text has to be a number: " 55001 " is taken, while "55001x", an empty
        // text and a number too large for the type are refused.
        if (error != std::errc() || end != text.data() + text.size()) {
            throw std::invalid_argument(fmt::format("invalid literal for int() with base 10: '{}'",
                                                    printable_text(text, MAX_ECHOED_JSON_CHARS)));
        }
    } else {
        throw std::invalid_argument(fmt::format("'{}' is not a port number: {}", key, json_excerpt(value)));
    }
    // Checked before the narrowing cast, which would otherwise turn 65536 into port 0.
    if (number < 0 || number > std::numeric_limits<std::uint16_t>::max()) {
        throw std::out_of_range(fmt::format("{} must be 0-65535.", key));
    }
    return static_cast<std::uint16_t>(number);
}

std::string host_text(const Json& value) {
    // A host that is not text is passed on as its JSON text instead of being refused here.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string payload_timestamp() {
    // One reading of the clock feeds both parts, so the second and its milliseconds belong
    // together. The milliseconds are padded to three digits, 7 becoming 007, which keeps file
    // names in time order within a second.
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(now));
    return fmt::format("{:%Y%m%d_%H%M%S}_{:03d}", local, millis);
}

}  // namespace

// Pauses really sleep unless set_pause_for_testing puts something else in place.
SFPCommunicator::SFPCommunicator()
    : pause_([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }) {}

SFPCommunicator::~SFPCommunicator() {
    std::shared_ptr<SfpTransport> transport;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the mutex but shut down after its release, so code that runs during the
        // shutdown can still lock it. Unlike disconnect, this calls neither the sink nor the
        // connection callbacks.
        transport.swap(transport_);
    }
    if (transport) transport->shutdown();
}

bool SFPCommunicator::connect(const Json& config) {
    // An open link is kept as it is and the new settings are not looked at; to change them,
    // disconnect first.
    if (is_open()) {
        logger().warning("Already connected. Returning True.");
        return true;
    }
    // Gives null for an absent key and for settings that are not an object, so both cases end in
    // the same check for missing values below.
    const auto member = [&config](const char* key) -> Json {
        if (!config.is_object()) return nullptr;
        const auto found = config.find(key);
        return found == config.end() ? Json(nullptr) : *found;
    };
    const Json ip = member("ip");
    const Json port = member("port");
    const Json local_port = member("local_port");
    if (!json_truthy(ip) || !json_truthy(port) || !json_truthy(local_port)) {
        logger().error("SFP connection failed: Missing 'ip', 'port' (remote), or 'local_port' in config.");
        return false;
    }
    const Json json_flag = member("use_json_protocol");
    // Without this setting, the text commands are used.
    const bool use_json = !json_flag.is_null() && json_truthy(json_flag);
    logger().info("SFP JSON protocol enabled: {}", use_json ? "True" : "False");

    try {
        // A bad port throws here, before the sink is told of an opening link and before a
        // transport exists.
        const UdpEndpoint destination{host_text(ip), port_number(port, "port")};
        const std::uint16_t local_port_number = port_number(local_port, "local_port");
        logger().info("Initializing SFP Transport: Bind {} -> Remote ('{}', {})", local_port_number, destination.host,
                      destination.port);

        const auto sink = datagram_sink();
        // Comes before the transport starts, so the sink is prepared by the time the first
        // datagram can arrive.
        if (sink) sink->link_opening();

        SfpTransportConfig transport_config;
        // Listens on all IPv4 interfaces of the host; the radar's address is given separately.
        transport_config.host = "0.0.0.0";
        transport_config.port = local_port_number;
        transport_config.radar_host = destination.host;
        const Json any_sender = member("accept_any_sender");
        transport_config.accept_any_sender = !any_sender.is_null() && json_truthy(any_sender);
        // The transport holds this callback, so a strong pointer in it would keep the sink alive
        // as long as the transport. Locking the weak one keeps the sink alive for the length of
        // one call, and once the sink is gone the callback does nothing.
        const std::weak_ptr<SfpDatagramSink> weak_sink = sink;
        SfpRawPacketCallback on_datagram;
        if (sink) {
            on_datagram = [weak_sink](std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
                if (auto alive = weak_sink.lock()) alive->update_raw_packet(datagram, sender);
            };
        }
        auto transport = std::make_shared<SfpTransport>(
            transport_config, sink ? sink->get_handlers() : SfpPayloadHandlerMap{}, std::move(on_datagram));
        if (transport->start()) {
            // Published only after a successful start and in one step, so another thread does not
            // see a new transport with an old destination. The sink is remembered for this link
            // because set_datagram_sink may replace the current one before disconnect.
            std::lock_guard lock(mutex_);
            transport_ = std::move(transport);
            connected_sink_ = sink;
            destination_ = destination;
            config_ = config;
            use_json_ = use_json;
            logger().info("SFP Transport started successfully.");
        } else {
            logger().error("Failed to start SFP Transport.");
        }
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Exception during SFP connect: {}", e.what());
        std::lock_guard lock(mutex_);
        transport_.reset();
    }
    // Runs after a failed attempt too, so listeners also hear that the link is not open. The mutex
    // is free by now, which is_open needs.
    notify_connection_state();
    return is_open();
}

// Can be called without a link: the shutdown steps are then skipped, but the callbacks still hear
// the state. The protocol choice is left as it was until the next successful connect.
void SFPCommunicator::disconnect() {
    std::shared_ptr<SfpTransport> transport;
    std::shared_ptr<SfpDatagramSink> sink;
    {
        std::lock_guard lock(mutex_);
        // Swapping the members out first makes senders find no link from here on, and a second
        // call finds nothing left to shut down.
        transport.swap(transport_);
        sink.swap(connected_sink_);
        destination_.reset();
        config_.reset();
    }
    // The sink is told first, then its handlers are removed, then the transport stops. Each step
    // catches its own exceptions, so a failure in one does not keep the transport from being shut
    // down.
    if (sink) {
        try {
            sink->link_closed();
        } catch (const std::exception& e) {
            logger().log_exception(logging::Level::ERROR, e, "Error shutting down payload router.");
        }
    }
    if (transport) {
        logger().info("Shutting down SFP Transport.");
        try {
            if (sink) transport->remove_payload_handlers(sink->get_handlers());
        } catch (const std::exception&) {
            logger().debug("Failed to remove payload handlers from transport before shutdown.");
        }
        try {
            transport->shutdown();
        } catch (const std::exception& e) {
            logger().log_exception(logging::Level::ERROR, e, "Error while shutting down transport");
        }
    }
    notify_connection_state();
}

bool SFPCommunicator::is_open() const {
    std::lock_guard lock(mutex_);
    // Asks the transport as well, so one that is held but no longer open does not count as a
    // connection.
    return transport_ && transport_->is_open();
}

bool SFPCommunicator::_use_json_protocol() const {
    std::lock_guard lock(mutex_);
    return use_json_;
}

std::optional<SFPCommunicator::Link> SFPCommunicator::current_link() const {
    std::lock_guard lock(mutex_);
    if (!transport_ || !destination_) return std::nullopt;
    // The copied shared pointer keeps the transport alive for a sender even when disconnect drops
    // it on another thread in the meantime.
    return Link{transport_, *destination_};
}

std::optional<UdpEndpoint> SFPCommunicator::local_endpoint() const {
    const auto link = current_link();
    return link ? link->transport->local_endpoint() : std::nullopt;
}

std::optional<UdpEndpoint> SFPCommunicator::destination() const {
    std::lock_guard lock(mutex_);
    return destination_;
}

void SFPCommunicator::set_pause_for_testing(Pause pause) {
    // Written without a lock, so it has to be set before another thread starts sending.
    pause_ = std::move(pause);
}

bool SFPCommunicator::send_scenario(const Scenario& scenario) {
    if (!is_open() || !destination()) {
        logger().error("Cannot send scenario: SFP not connected.");
        return false;
    }
    logger().info("Sending scenario '{}' via SFP...", scenario.name);
    if (_use_json_protocol()) {
        std::vector<TargetRecord> records;
        // Copies the targets into records, from which a single update document is built. If
        // building refuses a value, nothing has been sent yet.
        for (const auto& target : scenario.get_all_targets()) records.emplace_back(*target);
        std::string document;
        try {
            document = build_json_update(records);
        } catch (const std::invalid_argument& error) {
            logger().error("Cannot send scenario: {}", error.what());
            return false;
        }
        // Also ends the document with a line feed, since text that parses as JSON is returned with
        // one.
        const std::string payload = _compact_json_if_needed(document);
        if (!send_json_document(payload, "sfp_scenario_init")) {
            logger().error("Failed to send JSON scenario payload.");
            return false;
        }
    } else if (!send_legacy_scenario(scenario)) {
        return false;
    }
    logger().info("Finished sending scenario via SFP.");
    return true;
}

bool SFPCommunicator::send_legacy_scenario(const Scenario& scenario) {
    // The command sequence is decided by the called function; this class lends it the means to
    // send one command and to pause, so tests can replace the waiting.
    return send_legacy_scenario_commands(
        scenario, [this](const std::string& command) { return _send_single_command(command); },
        [this] { pause_(SCENARIO_COMMAND_PAUSE); }, logger());
}

bool SFPCommunicator::send_json_document(const std::string& compact_text, const char* save_prefix) {
    // Saved before the split, so the debug file holds the complete update even when sending fails
    // later.
    _save_json_payload_to_temp(compact_text, save_prefix);
    // One datagram carries at most MAX_SCRIPT_PAYLOAD_SIZE bytes of text, a few targets' worth:
    // larger updates travel as consecutive documents.
    for (const auto& document : split_json_target_update(compact_text, MAX_SCRIPT_PAYLOAD_SIZE)) {
        // Stops at the first document that cannot be sent. Those before it have already gone out,
        // so false does not mean that the radar received nothing.
        if (!_send_single_command(document)) return false;
    }
    return true;
}

bool SFPCommunicator::send_commands(const std::vector<std::string>& commands) {
    if (!is_open()) return false;
    if (_use_json_protocol()) {
        if (commands.empty()) {
            logger().debug("send_commands (JSON mode) called with empty list. Nothing to send.");
            return true;
        }
        // In JSON mode the first entry is taken as the complete update and further entries are not
        // sent.
        return send_json_document(_compact_json_if_needed(commands.front()), "sfp_live_update");
    }
    bool all_sent = true;
    // The send stands left of the && so that it runs even after a failure. Of three commands with
    // the second failing, the third is still sent and the result is false; with the operands
    // swapped it would be skipped.
    for (const auto& command : commands) all_sent = _send_single_command(command) && all_sent;
    return all_sent;
}

bool SFPCommunicator::_send_single_command(const std::string& command) {
    // The link is fetched anew for each command, so a disconnect in the middle of a series makes
    // the following commands return false.
    const auto link = current_link();
    if (!link) return false;
    return link->transport->send_script_command(command, link->destination, SFP_FLOW_RIS);
}

bool SFPCommunicator::send_sync_request(std::uint32_t cookie) {
    const auto link = current_link();
    if (!link) {
        logger().error("Cannot send SYNC request: SFP not connected.");
        return false;
    }
    // Exceptions from building or sending are logged and reported as false, so callers have one
    // kind of failure to handle.
    try {
        if (link->transport->send_raw_packet(build_sync_request(cookie), link->destination)) return true;
        logger().error("Failed to build or send SYNC request.");
    } catch (const std::exception& e) {
        logger().log_exception(logging::Level::ERROR, e, "Failed to build or send SYNC request.");
    }
    return false;
}

CommunicatorInterface::CallbackId SFPCommunicator::add_connection_state_callback(ConnectionStateCallback callback) {
    std::lock_guard lock(callbacks_mutex_);
    // The returned id is what remove_connection_state_callback needs, so keep it for as long as
    // the callback may have to be removed.
    return callbacks_.add(std::move(callback));
}

void SFPCommunicator::remove_connection_state_callback(CallbackId id) {
    std::lock_guard lock(callbacks_mutex_);
    callbacks_.remove(id);
}

void SFPCommunicator::notify_connection_state() {
    std::vector<ConnectionStateCallback> callbacks;
    {
        std::lock_guard lock(callbacks_mutex_);
        // Works on a copy so that a callback may add or remove callbacks without locking the mutex
        // twice. One removed while this runs can still be called once more.
        callbacks = callbacks_.snapshot();
    }
    // Read once, so all callbacks of this round are given the same state.
    const bool open = is_open();
    for (const auto& callback : callbacks) {
        try {
            // An exception from one callback is logged and the remaining ones are still called.
            callback(open);
        } catch (const std::exception& e) {
            logger().log_exception(logging::Level::ERROR, e, "Error in connection state callback");
        }
    }
}

// Tries whether the local port can be bound and frees it at once. Nothing is sent, so true says
// nothing about the radar's presence. A missing or invalid port gives false, not an exception.
bool SFPCommunicator::test_connection(const Json& config) {
    if (!config.is_object() || !config.contains("local_port")) return false;
    try {
        auto socket = create_udp_socket("0.0.0.0", port_number(config["local_port"], "local_port"));
        if (!socket) return false;
        close_udp_socket(*socket);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SFPCommunicator::set_datagram_sink(std::shared_ptr<SfpDatagramSink> sink) {
    // Takes effect at the next connect; a running link keeps the handlers and callback it was
    // started with.
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

std::shared_ptr<SfpDatagramSink> SFPCommunicator::datagram_sink() const {
    std::lock_guard lock(mutex_);
    return sink_;
}

void SFPCommunicator::add_payload_handlers(const SfpPayloadHandlerMap& /*handlers*/) {
    // The argument is ignored, because connect takes the handlers from the datagram sink.
    logger().warning("add_payload_handlers is deprecated. Handlers are managed by the unified router.");
}

void SFPCommunicator::remove_payload_handlers(const SfpPayloadHandlerMap& /*handlers*/) {
    logger().warning("remove_payload_handlers is deprecated. Handlers are managed by the unified router.");
}

std::string SFPCommunicator::_compact_json_if_needed(const std::string& text) {
    const std::string_view content = trimmed(text);
    // Text commands are recognised by their first character and returned unchanged, blanks and
    // line end included.
    if (content.empty() || (content.front() != '{' && content.front() != '[')) return text;
    // Parsing without exceptions marks broken JSON as discarded, and such text is then returned as
    // it came. The ordered type keeps the keys in their original order.
    const Json document = Json::parse(content, nullptr, false);
    if (document.is_discarded()) return text;
    return dump_compact(document) + "\n";
}

// A debugging aid that must not disturb sending: it does nothing unless its flag is set, and
// errors derived from std::exception are logged instead of passed on.
void SFPCommunicator::_save_json_payload_to_temp(const std::string& content, const std::string& prefix) const {
    if (!DebugConfig::flag("save_sfp_json_payloads", false)) return;
    try {
        const std::filesystem::path folder = resolve_trace_folder({}, DebugConfig::text("temp_folder_name", "Temp"));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / fmt::format("{}_{}.json", prefix, payload_timestamp());
        std::ofstream out(file, std::ios::binary);
        out << content;
        // Closing writes out what is still buffered, so the check that follows also notices an
        // error in that last write.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + file.string());
        logger().debug("Saved debug JSON payload to '{}'", file.string());
    } catch (const std::exception& e) {
        logger().error("Failed to save debug JSON payload: {}", e.what());
    }
}

}  // namespace rts
