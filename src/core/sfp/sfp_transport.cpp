/*
 * Runs the UDP link to the radar: a background thread receives datagrams, and script commands or
 * raw packets go out through the same socket. A received datagram passes the sender check and the
 * raw callback, is acknowledged if it asks for it, goes to the reassembler, and once its payload
 * is whole reaches the handlers of its flow. Shared holds the state used by both the transport and
 * the thread, and Run holds the stop and done signals of a single thread. The thread co-owns both,
 * so it can outlive the transport object. start() must succeed before anything can be sent, and
 * shutdown() closes the socket before it waits for the thread.
 */
#include "core/sfp/sfp_transport.hpp"

#include "core/sfp/sfp_command_script.hpp"
#include "utils/log_rate_limiter.hpp"
#include "utils/logger.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.core.sfp_transport");
    return instance;
}

// Slows the receive thread after an exception, so that a failure repeating on each pass neither
// spins a core nor floods the log.
constexpr std::chrono::milliseconds FAILURE_PAUSE{10};

void name_this_thread() {
#if defined(__linux__)
    // Linux keeps at most 15 characters of a thread name.
    pthread_setname_np(pthread_self(), std::string("SfpTransportThread").substr(0, 15).c_str());
#endif
}

// The flow as a letter when it is one, else as its number.
std::string flow_text(std::uint8_t flow) {
    // Covers printable ASCII, digits and punctuation included: 82 gives "R", 10 gives "10", and 48
    // gives "0".
    if (flow >= 0x20 && flow < 0x7F) return std::string(1, static_cast<char>(flow));
    return std::to_string(flow);
}

// Lists the characters itself because std::isspace depends on the locale and is undefined for
// negative char values.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Handlers are compared by pointer, since std::function has no equality. Wrapping the same
// function twice makes two distinct handlers, and removal needs the pointer that was registered.
SfpPayloadHandler make_payload_handler(SfpPayloadHandlerFunction function) {
    return std::make_shared<const SfpPayloadHandlerFunction>(std::move(function));
}

// Starts from a copy of the received header, so the fields not changed here return to the sender
// as they came. Direction and window are replaced, the ACQ_REQ bit is set and the RESENT bit
// cleared.
std::array<std::uint8_t, 32> build_acknowledgement(std::span<const std::uint8_t, 32> header, std::uint8_t window) {
    std::array<std::uint8_t, 32> ack{};
    std::copy(header.begin(), header.end(), ack.begin());
    ack[static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_DIRECTION"))] = SFP_DIRECTION_ACK;
    ack[static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_WIN"))] = window;
    auto& flags = ack[static_cast<std::size_t>(SFPHeader::get_field_offset("SFP_FLAGS"))];
    flags = static_cast<std::uint8_t>((flags | SFP_FLAG_ACQ_REQ) & ~SFP_FLAG_RESENT);
    return ack;
}

// Blanks go from both ends and one newline is added: "  abc \r\n" becomes "abc\n", while a blank
// command becomes an empty string without a newline. A second pass changes nothing, which matters
// because send_script_command and build_script_command_datagram both apply it.
std::string normalize_script_command(std::string_view command) {
    std::size_t first = 0;
    std::size_t last = command.size();
    while (first < last && is_blank(command[first])) ++first;
    while (last > first && is_blank(command[last - 1])) --last;
    std::string text(command.substr(first, last - first));
    if (!text.empty()) text.push_back('\n');
    return text;
}

std::optional<std::vector<std::uint8_t>> build_script_command_datagram(std::string_view command, std::uint8_t flow,
                                                                       std::uint8_t tid) {
    const std::string text = normalize_script_command(command);
    const auto payload = SfpCommandScriptPayload::for_script(text);
    // Refuses the command before the payload is dereferenced and before its size is narrowed to
    // the header's 16 bits.
    if (!payload || text.size() > MAX_SCRIPT_PAYLOAD_SIZE) return std::nullopt;
    const std::vector<std::uint8_t> payload_bytes = payload->to_bytes();
    std::vector<std::uint8_t> datagram =
        make_single_fragment_header(flow, tid, static_cast<std::uint16_t>(payload_bytes.size())).to_bytes();
    datagram.insert(datagram.end(), payload_bytes.begin(), payload_bytes.end());
    return datagram;
}

// ---------------------------------------------------------------------------------------------

struct SfpTransport::Shared {
    // Configuration, radar address and raw callback are set in the constructor, before a receive
    // thread exists, and are not changed afterwards; that is why they are read without a lock.
    SfpTransportConfig config;
    // The radar host in dotted form; absent when it does not resolve.
    std::optional<std::string> radar_address;
    SfpRawPacketCallback raw_packet_callback;

    mutable std::mutex handlers_mutex;
    std::map<std::uint8_t, std::vector<SfpPayloadHandler>> handlers;

    // Guards the pointer, not the socket's use. Senders copy the pointer and release the lock
    // before they send.
    mutable std::mutex socket_mutex;
    std::shared_ptr<UdpSocket> socket;

    // The receive thread is the only regular caller; the lock keeps a direct call from another
    // thread (tests) from interleaving with it.
    std::mutex processing_mutex;
    // Used under processing_mutex. The constructor replaces this default instance with one that
    // has the configured limits.
    SfpReassembler reassembler;

    // Atomic, so that commands sent from several threads draw different numbers.
    std::atomic<std::uint32_t> transaction_counter{0};

    std::atomic<std::uint64_t> foreign_dropped{0};
    // What a sender can provoke once per datagram is written at a limited rate.
    LogRateLimiter foreign_warnings{SFP_FOREIGN_SENDER_WARNING_INTERVAL_S, 1};
    // Each kind of message has its own limiter, so a flood of one does not silence the others.
    LogRateLimiter short_datagram_warnings;
    LogRateLimiter unhandled_flow_warnings;
    LogRateLimiter ack_failures;

    // Returns null for a closed socket as well as for a missing one. The copy keeps the object
    // alive, but shutdown() may still close it while the caller holds it.
    std::shared_ptr<UdpSocket> open_socket() const {
        std::lock_guard lock(socket_mutex);
        if (socket && socket->is_open()) return socket;
        return nullptr;
    }

    // Compares the address only, not the port. A radar host that did not resolve matches no
    // sender.
    bool accepts(const UdpEndpoint& sender) const {
        return config.accept_any_sender || (radar_address && sender.host == *radar_address);
    }

    void note_foreign_sender(const UdpEndpoint& sender) {
        // Counted before the limiter is asked, so the total includes drops that were not logged.
        // fetch_add returns the old value, hence the + 1.
        const std::uint64_t dropped = foreign_dropped.fetch_add(1, std::memory_order_relaxed) + 1;
        if (!foreign_warnings.admit()) return;
        logger().warning(
            "[SfpTransport] Loop Dropped datagram from {}: only the radar host {} is accepted ({} dropped so far).",
            sender, config.radar_host, dropped);
    }

    void send_acknowledgement(std::span<const std::uint8_t, 32> header, std::uint8_t flow, const UdpEndpoint& sender) {
        const auto window_entry = config.ack_config.find(flow);
        // A flow without an entry in ack_config is acknowledged with window 0.
        const std::uint8_t window = window_entry == config.ack_config.end() ? 0 : window_entry->second;
        const auto ack = build_acknowledgement(header, window);
        const auto socket_now = open_socket();
        // The acknowledgement goes to the address the datagram came from. A failure is only
        // logged, and the fragment is still processed.
        if (socket_now && udp_send_to(*socket_now, ack, sender)) {
            logger().debug("[SfpTransport] ACK Sent to {} for flow {} with WIN={}.", sender, flow_text(flow), window);
        } else if (const auto held = ack_failures.admit()) {
            logger().error("[SfpTransport] ACK Failed to send to {}.{}", sender, suppressed_note(*held));
        }
    }

    void dispatch(const SfpCompletedPayload& completed) {
        // The list is copied so that no lock is held while handlers run: a handler may then add or
        // remove handlers without deadlock. One removed after the copy can still receive this
        // payload.
        std::vector<SfpPayloadHandler> flow_handlers;
        {
            std::lock_guard lock(handlers_mutex);
            if (const auto entry = handlers.find(completed.key.flow); entry != handlers.end())
                flow_handlers = entry->second;
        }
        if (flow_handlers.empty()) {
            if (const auto held = unhandled_flow_warnings.admit()) {
                logger().warning("No payload handler registered for flow ID {}.{}", completed.key.flow,
                                 suppressed_note(*held));
            }
            return;
        }
        for (const auto& handler : flow_handlers) {
            // Caught for each handler separately, so one that throws does not keep the payload
            // from the rest.
            try {
                (*handler)(completed.data);
            } catch (const std::exception& error) {
                logger().log_exception(logging::Level::ERROR, error, "Error executing payload handler for flow {}.",
                                       completed.key.flow);
            } catch (...) {
                logger().error("Error executing payload handler for flow {}.", completed.key.flow);
            }
        }
    }

    void process_datagram(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
        if (datagram.size() < SFPHeader::size()) {
            if (const auto held = short_datagram_warnings.admit()) {
                logger().warning("Packet from {} is too small for SFP header. Ignoring.{}", sender,
                                 suppressed_note(*held));
            }
            return;
        }
        // first<32>() requires at least 32 bytes, which the size check above ensures.
        const auto header_bytes = datagram.first<32>();
        const auto header = SFPHeader::from_bytes(header_bytes);
        if (!header) return;  // cannot happen with 32 bytes present

        std::optional<SfpCompletedPayload> completed;
        {
            // Covers acknowledgement and reassembly but is released before dispatch, so a handler
            // that feeds in another datagram does not block on a mutex its own thread holds.
            std::lock_guard lock(processing_mutex);
            // Acknowledged before any other check: the sender wants to know the datagram arrived,
            // whatever becomes of it.
            if ((header->SFP_FLAGS & SFP_FLAG_ACQ_REQ) != 0)
                send_acknowledgement(header_bytes, header->SFP_FLOW, sender);
            completed = reassembler.add_fragment(*header, datagram.subspan(SFPHeader::size()));
        }
        if (completed) dispatch(*completed);
    }

    void handle_received(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
        // Empty datagrams are ignored before the sender check, so they are neither counted as
        // foreign nor shown to the raw callback.
        if (datagram.empty()) return;
        if (!accepts(sender)) {
            note_foreign_sender(sender);
            return;
        }
        // The callback sees accepted datagrams before the header is examined, including ones too
        // short to hold it. If it throws, the datagram is dropped without acknowledgement or
        // reassembly.
        if (raw_packet_callback) {
            try {
                raw_packet_callback(datagram, sender);
            } catch (const std::exception& error) {
                logger().log_exception(logging::Level::ERROR, error,
                                       "[SfpTransport] Loop Unexpected error in recvfrom.");
                std::this_thread::sleep_for(FAILURE_PAUSE);
                return;
            } catch (...) {
                logger().error("[SfpTransport] Loop Unexpected error in recvfrom.");
                std::this_thread::sleep_for(FAILURE_PAUSE);
                return;
            }
        }
        process_datagram(datagram, sender);
    }
};

// Each start() makes a new Run. A thread that shutdown() had to detach keeps its own stop flag
// set, so a later start cannot set it going again.
struct SfpTransport::Run {
    std::shared_ptr<UdpSocket> socket;
    std::atomic<bool> stop{false};
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;

    bool is_done() {
        std::lock_guard lock(done_mutex);
        return done;
    }
};

namespace {

// A template, so that this free function can work with the transport's nested types without naming
// them.
template <typename Shared, typename Run>
void receive_loop(Shared& shared, Run& run) {
    logger().info("[SfpTransport] Loop Starting receive loop.");
    // One buffer serves all datagrams. The spans passed on point into it and hold only until the
    // next receive, so whoever needs the bytes later must copy them.
    std::vector<std::uint8_t> buffer(MAX_DATAGRAM_SIZE);
    while (!run.stop.load()) {
        if (!run.socket || !run.socket->is_open()) {
            logger().info("[SfpTransport] Loop Socket is not available. Stopping loop.");
            break;
        }
        try {
            const UdpReceiveResult received = udp_receive_from(*run.socket, buffer);
            // The time-out returns control to the loop condition, so a stop request is noticed
            // even when no traffic arrives.
            if (received.status == UdpReceiveStatus::TIMEOUT) continue;
            if (received.status == UdpReceiveStatus::ERROR) {
                // After a stop request the error is expected, because shutdown() closes the socket
                // to wake this call. Otherwise it is logged; either way the loop ends, and
                // receiving resumes only with another start().
                if (!run.stop.load()) logger().error("[SfpTransport] Loop Socket error: {}", received.error);
                break;
            }
            shared.handle_received(std::span<const std::uint8_t>(buffer.data(), received.size), received.sender);
        } catch (const std::exception& error) {
            logger().log_exception(logging::Level::ERROR, error, "[SfpTransport] Loop Unexpected error in recvfrom.");
            std::this_thread::sleep_for(FAILURE_PAUSE);
        } catch (...) {
            logger().error("[SfpTransport] Loop Unexpected error in recvfrom.");
            std::this_thread::sleep_for(FAILURE_PAUSE);
        }
    }
    logger().info("[SfpTransport] Loop Receive loop terminated.");
    {
        // Set under the mutex so that shutdown() cannot miss the notification between testing the
        // flag and going to sleep.
        std::lock_guard lock(run.done_mutex);
        run.done = true;
    }
    run.done_changed.notify_all();
}

}  // namespace

SfpTransport::SfpTransport(SfpTransportConfig config, const SfpPayloadHandlerMap& payload_handlers,
                           SfpRawPacketCallback raw_packet_callback)
    : shared_(std::make_shared<Shared>()) {
    logger().info("[SfpTransport] Initializing for {}:{}...", config.host, config.port);
    // The limits and the radar host must be read before config is moved from below.
    shared_->reassembler = SfpReassembler(config.reassembly_limits);
    // Resolved once here: a later change of the host's address is not picked up, even by a
    // restart.
    shared_->radar_address = resolve_ipv4(config.radar_host);
    shared_->config = std::move(config);
    shared_->raw_packet_callback = std::move(raw_packet_callback);
    add_payload_handlers(payload_handlers);
}

SfpTransport::~SfpTransport() {
    if (thread_.joinable() || shared_->open_socket()) shutdown();
    // Destroying a std::thread that is still joinable terminates the program.
    if (thread_.joinable()) thread_.detach();
}

void SfpTransport::add_payload_handlers(const SfpPayloadHandlerMap& handlers) {
    std::lock_guard lock(shared_->handlers_mutex);
    for (const auto& [flow, handler] : handlers) {
        if (!handler) continue;
        auto& list = shared_->handlers[flow];
        // Registering the same pointer twice for a flow has no effect, so a handler is not called
        // twice for one payload.
        if (std::find(list.begin(), list.end(), handler) == list.end()) list.push_back(handler);
    }
}

void SfpTransport::remove_payload_handlers(const SfpPayloadHandlerMap& handlers) {
    std::lock_guard lock(shared_->handlers_mutex);
    for (const auto& [flow, handler] : handlers) {
        const auto entry = shared_->handlers.find(flow);
        if (entry != shared_->handlers.end()) {
            auto& list = entry->second;
            if (const auto found = std::find(list.begin(), list.end(), handler); found != list.end()) {
                list.erase(found);
                // Drops the flow with its last handler. Both `list` and `entry` are invalid after
                // this, so the loop must move on at once.
                if (list.empty()) shared_->handlers.erase(entry);
                continue;
            }
        }
        logger().warning("[SfpTransport] Handler for flow {} not found for removal.", flow);
    }
}

// Returns true if the receiver already runs. After a failure it can be called again. It changes
// thread_ and run_ without a lock, so it must not overlap with shutdown().
bool SfpTransport::start() {
    if (thread_.joinable()) {
        if (!run_->is_done()) {
            logger().warning("[SfpTransport] Start called, but receiver is already running.");
            return true;
        }
        thread_.join();  // ended on a socket error; its socket is replaced below
    }
    {
        std::lock_guard lock(shared_->socket_mutex);
        // The old socket is closed before a new one is created, so that it does not hold the port
        // the new one binds to.
        if (shared_->socket) close_udp_socket(*shared_->socket);
        shared_->socket.reset();
    }

    // A link that could never accept a datagram must not report itself open.
    if (!shared_->config.accept_any_sender && !shared_->radar_address) {
        logger().critical("[SfpTransport] Radar host '{}' does not resolve to an IPv4 address. Cannot start.",
                          shared_->config.radar_host);
        return false;
    }
    auto created = create_udp_socket(shared_->config.host, shared_->config.port);
    if (!created) {
        logger().critical("[SfpTransport] Failed to create and bind socket. Cannot start.");
        return false;
    }
    auto socket = std::make_shared<UdpSocket>(std::move(*created));
    auto run = std::make_shared<Run>();
    run->socket = socket;
    {
        // In place before the thread runs, so its first acknowledgement finds the socket.
        std::lock_guard lock(shared_->socket_mutex);
        shared_->socket = socket;
    }
    try {
        // The lambda captures the two shared pointers and not `this`, so a detached thread stays
        // valid after the transport is destroyed.
        thread_ = std::thread([shared = shared_, run] {
            name_this_thread();
            receive_loop(*shared, *run);
        });
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::CRITICAL, error, "[SfpTransport] Failed to start the receive thread.");
        std::lock_guard lock(shared_->socket_mutex);
        // Takes back the socket published above, so that is_open() does not report a link without
        // a receiver.
        shared_->socket.reset();
        close_udp_socket(*socket);
        return false;
    }
    run_ = std::move(run);
    return true;
}

void SfpTransport::shutdown() {
    // Set before the socket is closed, so the receive error this causes is taken as a normal end
    // and not logged.
    if (run_) run_->stop.store(true);
    // Closing first wakes a receive blocked on the socket at once, so the loop sees the stop signal
    // without waiting out its receive time-out. The descriptor itself lives until the thread lets go.
    std::shared_ptr<UdpSocket> socket;
    {
        std::lock_guard lock(shared_->socket_mutex);
        // Taken out under the lock, so is_open() turns false and new sends are refused before the
        // socket is closed.
        socket = std::exchange(shared_->socket, nullptr);
    }
    if (socket) close_udp_socket(*socket);

    if (thread_.joinable()) {
        // A thread that joins itself would deadlock.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // called from a handler on the receive thread: it ends after this datagram
        } else {
            bool ended = false;
            {
                std::unique_lock lock(run_->done_mutex);
                // std::thread::join has no time limit, so the wait is on the done flag instead;
                // once it is set, join() has only the thread's last steps to wait for.
                ended = run_->done_changed.wait_for(lock, std::chrono::duration<double>(SFP_TRANSPORT_JOIN_TIMEOUT_S),
                                                    [this] { return run_->done; });
            }
            if (ended) {
                thread_.join();
            } else {
                logger().warning("[SfpTransport] Receiver thread did not join cleanly.");
                // A handler still at work goes on after shutdown() has returned, so what it uses
                // must stay alive until it finishes.
                thread_.detach();
            }
        }
    }
    logger().info("[SfpTransport] Shutdown complete.");
}

bool SfpTransport::send_script_command(std::string_view command, const UdpEndpoint& destination, std::uint8_t flow) {
    const auto socket = shared_->open_socket();
    if (!socket) {
        logger().error("[SfpTransport] Send Cannot send: socket is not open.");
        return false;
    }
    try {
        // Normalized here too, so that the length check counts the added newline and the log shows
        // the text as sent.
        const std::string text = normalize_script_command(command);
        if (text.size() > MAX_SCRIPT_PAYLOAD_SIZE) {
            logger().error("[SfpTransport] Send Command is too long ({} bytes). Max is {}.", text.size(),
                           MAX_SCRIPT_PAYLOAD_SIZE);
            return false;
        }
        // Ids run from 0 to 255 and then repeat: the 257th command gets 0 again. A command refused
        // for its length uses up no id.
        const auto tid = static_cast<std::uint8_t>(shared_->transaction_counter.fetch_add(1) % 256U);
        const auto datagram = build_script_command_datagram(text, flow, tid);
        if (!datagram || !udp_send_to(*socket, *datagram, destination)) {
            logger().error("[SfpTransport] Send Failed to send script command.");
            return false;
        }
        logger().debug("[SfpTransport] Send Sent command to {} (TID: {}): {:?}", destination, tid, text);
        return true;
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "[SfpTransport] Send Failed to send script command.");
        return false;
    }
}

// Sends the bytes as given: no header is added, no length is checked and no transaction id is
// drawn.
bool SfpTransport::send_raw_packet(std::span<const std::uint8_t> datagram, const UdpEndpoint& destination) {
    const auto socket = shared_->open_socket();
    if (!socket) {
        logger().error("[SfpTransport] SendRaw Cannot send: socket is not open.");
        return false;
    }
    if (!udp_send_to(*socket, datagram, destination)) {
        logger().error("[SfpTransport] SendRaw Failed to send raw packet to {}.", destination);
        return false;
    }
    return true;
}

// Tells only whether the socket is open. After a receive error the loop may have ended while the
// socket still is, which is what is_receiving() shows.
bool SfpTransport::is_open() const {
    return shared_->open_socket() != nullptr;
}

bool SfpTransport::is_receiving() const {
    return thread_.joinable() && run_ && !run_->is_done();
}

std::optional<UdpEndpoint> SfpTransport::local_endpoint() const {
    const auto socket = shared_->open_socket();
    if (!socket) return std::nullopt;
    return socket->local_endpoint();
}

// Counts over the life of the transport; start() and shutdown() do not reset it.
std::uint64_t SfpTransport::foreign_datagrams_dropped() const {
    return shared_->foreign_dropped.load(std::memory_order_relaxed);
}

void SfpTransport::handle_received(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
    shared_->handle_received(datagram, sender);
}

// Enters after the sender check and the raw callback, so neither applies to a datagram passed in
// here.
void SfpTransport::process_datagram(std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
    shared_->process_datagram(datagram, sender);
}

}  // namespace rts
